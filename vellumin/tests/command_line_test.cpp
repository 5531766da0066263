/*
 * Checks the command line from three sides: what ParseCommandLine makes of the arguments, what
 * RunBatch does to one photo, and how the built program behaves as a process. The parser is tested
 * with a table of arguments and expected results. The fixture writes a fresh photo for each test
 * and runs commands inside the test process, so that exit code, messages and file bytes can be
 * compared exactly. The last tests start the program itself, because its need for a display and
 * the libraries it loads can be seen only from outside.
 */
#include "command_line.h"
#include "JPEG_Utils.h"
#include "file_system.h"
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace fixtures;
using Kind = Invocation::Kind;

TEST(ParseCommandLine, BatchCommandsAndTheirOptions) {
  // The flags default to false, so a case names just those it expects to be set, and the
  // comparison also catches one set by mistake.
  struct Flags {
    bool backup = false, keepDate = false, readOnly = false, recursive = false, json = false;
  };
  // A usage error is expected to leave the paths empty. The window takes the first of several
  // files. A toolkit option such as -platform takes the next word as its value, so "offscreen" is
  // no file name, and without a next word it is an error; beside a batch command it is refused.
  // After "--" even "-r" is a path.
  const struct {
    std::vector<std::string> args;
    Kind kind;
    std::vector<FilePath> paths;
    Flags flags;
  } cases[] = {
      {{}, Kind::kWindow, {}, {}},
      {{"photo.jpg", "second.jpg"}, Kind::kWindow, {"photo.jpg"}, {}},
      {{"--", "-photo.jpg"}, Kind::kWindow, {"-photo.jpg"}, {}},
      {{"-"}, Kind::kWindow, {"-"}, {}},
      {{"-platform", "offscreen", "-style=fusion", "--reverse", "photo.jpg"},
       Kind::kWindow,
       {"photo.jpg"},
       {}},
      {{"--frob", "photo.jpg"}, Kind::kUsageError, {}, {}},
      {{"-frob", "photo.jpg"}, Kind::kUsageError, {}, {}},
      {{"photo.jpg", "-platform"}, Kind::kUsageError, {}, {}},
      {{"-reverse=1", "photo.jpg"}, Kind::kUsageError, {}, {}},
      {{"--print", "-platform", "offscreen", "a.jpg"}, Kind::kUsageError, {}, {}},
      {{"--print", "a.jpg"}, Kind::kPrint, {"a.jpg"}, {}},
      {{"--comment", "text", "a.jpg"}, Kind::kSaveComment, {"a.jpg"}, {}},
      {{"--backup", "--comment", "t", "--keep-date", "a.jpg", "--readonly"},
       Kind::kSaveComment,
       {"a.jpg"},
       {.backup = true, .keepDate = true, .readOnly = true}},
      {{"--comment-file", "-", "--", "--odd.jpg"}, Kind::kSaveComment, {"--odd.jpg"}, {}},
      {{"--help"}, Kind::kHelp, {}, {}},
      {{"--print"}, Kind::kUsageError, {}, {}},
      {{"--comment"}, Kind::kUsageError, {}, {}},
      {{"--print", "--comment", "t", "a.jpg"}, Kind::kUsageError, {}, {}},
      {{"--comment", "a", "--comment", "b", "a.jpg"}, Kind::kUsageError, {}, {}},
      {{"--print", "--backup", "a.jpg"}, Kind::kUsageError, {}, {}},
      {{"--backup", "a.jpg"}, Kind::kUsageError, {}, {}},
      {{"--print", "--bogus", "a.jpg"}, Kind::kUsageError, {}, {}},
      // A value that looks like an option is taken for one; "=" gives it as a value.
      {{"--comment", "--backup", "a.jpg"}, Kind::kUsageError, {}, {}},
      {{"--comment-file", "-x", "a.jpg"}, Kind::kUsageError, {}, {}},
      {{"--comment=--backup", "--", "-a.jpg"}, Kind::kSaveComment, {"-a.jpg"}, {}},
      {{"--print", "a.jpg", "folder", "b.jpg"}, Kind::kPrint, {"a.jpg", "folder", "b.jpg"}, {}},
      {{"--print", "-r", "--json", "folder"},
       Kind::kPrint,
       {"folder"},
       {.recursive = true, .json = true}},
      {{"--recursive", "--print", "folder"}, Kind::kPrint, {"folder"}, {.recursive = true}},
      {{"--comment-file", "-", "--", "--odd.jpg", "-r"},
       Kind::kSaveComment,
       {"--odd.jpg", "-r"},
       {}},
      {{"-r", "folder"}, Kind::kUsageError, {}, {}},
      {{"--json"}, Kind::kUsageError, {}, {}},
  };
  for (const auto& c : cases) {
    const Invocation invocation = ParseCommandLine(c.args);
    const std::string name = Join(c.args, " ");
    EXPECT_EQ(invocation.kind, c.kind) << name;
    EXPECT_EQ(invocation.paths, c.paths) << name;
    EXPECT_EQ(invocation.options.backup, c.flags.backup) << name;
    EXPECT_EQ(invocation.options.keepDate, c.flags.keepDate) << name;
    EXPECT_EQ(invocation.options.readOnly, c.flags.readOnly) << name;
    EXPECT_EQ(invocation.recursive, c.flags.recursive) << name;
    EXPECT_EQ(invocation.json, c.flags.json) << name;
  }
  EXPECT_TRUE(ParseCommandLine({"--toggle-shell-verb"}).toggleShellVerb);
  // An empty text is still a comment to save, which is why the value is optional: "given but
  // empty" must differ from "not given".
  EXPECT_EQ(ParseCommandLine({"--comment", "", "a.jpg"}).commentText,
            std::optional<std::string>(""));
  EXPECT_EQ(ParseCommandLine({"--comment=", "a.jpg"}).commentText, std::optional<std::string>(""));
  // The value begins after the first "=", and a later one belongs to it: "--comment=-x=y" gives
  // "-x=y".
  EXPECT_EQ(ParseCommandLine({"--comment=-x=y", "a.jpg"}).commentText,
            std::optional<std::string>("-x=y"));
  EXPECT_EQ(ParseCommandLine({"--comment-file=-x", "a.jpg"}).commentFile,
            std::optional<FilePath>("-x"));
  // The toolkit's arguments are handed on in their order, the separate value "offscreen" included,
  // and the file name is left out.
  EXPECT_EQ(ParseCommandLine({"-platform", "offscreen", "-style=fusion", "--reverse", "a.jpg"})
                .toolkitArgs,
            (std::vector<std::string>{"-platform", "offscreen", "-style=fusion", "--reverse"}));
  const Invocation looksLikeAnOption = ParseCommandLine({"--comment", "--backup", "a.jpg"});
  EXPECT_EQ(looksLikeAnOption.error,
            "--comment is followed by --backup, which looks like an option; for a value that "
            "starts with \"-\", write --comment=--backup");
  EXPECT_EQ(ParseCommandLine({"--frob", "a.jpg"}).error, "unknown option --frob");
}

class BatchTest : public ::testing::Test {
 protected:
  // The comment stands before the App0 segment here, so a test can tell whether a save moved it.
  // Its two lines are separated by CR LF, as files store them.
  void SetUp() override {
    photo_ = dir_.filePath("photo.jpg");
    WriteFile(photo_, Soi() + Com("old\r\ncomment") + App0() + Dqt() + ScanAndEnd());
  }
  // Both streams are emptied first, so they hold the output of the last run alone; input plays the
  // part of standard input.
  int run(const std::vector<std::string>& args, const std::string& input = {}) {
    std::istringstream in(input);
    out_.str({});
    err_.str({});
    return RunBatch(ParseCommandLine(args), in, out_, err_);
  }
  // Gives the stored bytes, not decoded text, so that the encoding a save used can be checked.
  std::string comment() const {
    std::vector<std::string> lines;
    ReadJpegComment(photo_, lines);
    return JoinCommentLines(lines, "\r\n");
  }

  TemporaryFolder dir_;
  std::string photo_;
  std::ostringstream out_, err_;
};

// The stored CR LF comes out as a plain LF, with one more after the last line.
TEST_F(BatchTest, PrintWritesTheLines) {
  EXPECT_EQ(run({"--print", photo_}), 0);
  EXPECT_EQ(out_.str(), "old\ncomment\n");
  WriteFile(photo_, Soi() + Com("caf\xE9") + App0());  // Windows-1252, shown as UTF-8
  EXPECT_EQ(run({"--print", photo_}), 0);
  EXPECT_EQ(out_.str(), "café\n");
}

TEST_F(BatchTest, CommentSavesWithTheWindowsSaveSemantics) {
  const std::string original = ReadFile(photo_);
  // File times count nanoseconds, hence the second factor for a date given in seconds.
  const FileTime old = FileTime{1'000'000'000} * 1'000'000'000;
  SetModificationTime(photo_, old);
  EXPECT_EQ(run({"--comment", "new\nlines", "--backup", "--keep-date", "--readonly", photo_}), 0)
      << err_.str();
  EXPECT_EQ(comment(), "new\r\nlines");
  // Skips the 2 bytes of the start marker and the App0 segment: the save has put the comment
  // behind App0, though it stood before it. The segment is 14 bytes long, 2 for its marker, 2 for
  // its length and 10 for the text with its CR LF.
  EXPECT_EQ(ReadFile(photo_).substr(2 + App0().size(), 14), Com("new\r\nlines"));
  EXPECT_EQ(GetModificationTime(photo_), old);
  EXPECT_TRUE(IsReadOnlyMode(*GetFileMode(photo_)));
  EXPECT_EQ(ReadFile(photo_ + ".bak"), original);

  // Without --readonly the file becomes writable again; without --keep-date it gets a new date.
  EXPECT_EQ(run({"--comment", "", photo_}), 0) << err_.str();
  // This save meets the read-only file that the first one left, and must make it writable before
  // it can write.
  EXPECT_EQ(comment(), "");
  EXPECT_FALSE(IsReadOnlyMode(*GetFileMode(photo_)));
  EXPECT_GT(GetModificationTime(photo_), old);
}

TEST_F(BatchTest, ATextTheFilesCodePageCannotHoldIsSavedInUtf8) {
  WriteFile(photo_, Soi() + Com("caf\xE9") + App0());  // Windows-1252
  EXPECT_EQ(run({"--comment", "déjà vu", photo_}), 0) << err_.str();
  // The file's present comment decides the encoding: é and à exist in Windows-1252, so they are
  // stored as one byte each.
  EXPECT_EQ(comment(), "d\xE9j\xE0 vu");
  EXPECT_EQ(run({"--comment", "日本 😀", photo_}), 0) << err_.str();
  // Windows-1252 has none of these characters, so the whole comment changes to UTF-8 instead of
  // losing them.
  EXPECT_EQ(comment(), "日本 😀");
  EXPECT_EQ(run({"--print", photo_}), 0);
  EXPECT_EQ(out_.str(), "日本 😀\n");
}

TEST_F(BatchTest, CommentFileAndStandardInput) {
  // The line break that ends the file is not part of the comment, or the saved text would gain an
  // empty last line.
  WriteFile(dir_.filePath("note.txt"), "from a file\n");
  EXPECT_EQ(run({"--comment-file", dir_.filePath("note.txt"), photo_}), 0);
  EXPECT_EQ(comment(), "from a file");
  EXPECT_EQ(run({"--comment-file", "-", photo_}, "from\nstdin\n"), 0);
  // The inner LF is stored as CR LF and the final one is dropped.
  EXPECT_EQ(comment(), "from\r\nstdin");
}

TEST_F(BatchTest, PrintOfAFileThatIsNoSoundJpegFailsNamingTheFileAndTheFault) {
  // In the last case the start marker takes 2 bytes and App0 18, so the bad segment begins at byte
  // 20. Its length field says 256, but just three bytes of text follow.
  const struct {
    std::string content;
    const char* fault;
  } cases[] = {
      {"", "is empty, not a JPEG file."},
      {"GIF89a....", "is not a JPEG file: it does not begin with the JPEG start marker FF D8."},
      {Soi() + App0() + Bytes({0xFF, 0xFE, 0x01, 0x00}) + "abc",
       "is damaged: the segment at byte 20 runs past the end of the file."},
  };
  for (const auto& c : cases) {
    WriteFile(photo_, c.content);
    EXPECT_EQ(run({"--print", photo_}), 1) << c.fault;
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "vellumin: \"" + photo_ + "\" " + c.fault + "\n");
    // A save meets the same fault while it reads the file, before it writes anything, so the
    // damaged content stays as it was.
    EXPECT_EQ(run({"--comment", "new", photo_}), 1) << c.fault;
    EXPECT_EQ(ReadFile(photo_), c.content);
  }
}

// What is not a regular file is refused at once, unread: a FIFO would block a read forever, a
// device would read as something it is not.
TEST_F(BatchTest, AFileThatIsNoRegularFileIsRefusedWithoutBlocking) {
  const std::string fifo = dir_.filePath("fifo.jpg");
  // Nothing ever opens the other end of this FIFO, so a plain blocking open for reading would hang
  // the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string device = dir_.filePath("zero.jpg");
  // The link has a photo's name but leads to a device; the message must speak of what it leads to.
  ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
  const struct {
    std::string path;
    const char* kind;
  } cases[] = {{fifo, "a FIFO"}, {device, "a device"}};
  for (const auto& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--print", c.path}, {"--comment", "new", c.path}}) {
      EXPECT_EQ(run(args), 1) << c.kind;
      EXPECT_EQ(err_.str(), "vellumin: Cannot open file \"" + c.path + "\". It is " + c.kind +
                                ", not a photo; nothing was read.\n");
    }
  }
}

// Bytes between two segments that begin none are read past as libjpeg does, with a warning that
// says where; a save keeps them where they are.
TEST_F(BatchTest, StrayBytesBetweenSegmentsAreReadPastWithAWarningAndKept) {
  const std::string stray = Bytes({0x00, 0x47});
  // The start marker, App0 and the comment take 2, 18 and 7 bytes, so the stray bytes begin at
  // byte 27, as the warning says.
  WriteFile(photo_, Soi() + App0() + Com("old") + stray + Dqt() + ScanAndEnd());
  const std::string warning = "vellumin: warning: \"" + photo_ +
                              "\": 2 stray bytes at byte 27, between two segments, were read "
                              "past; a save keeps them.\n";
  EXPECT_EQ(run({"--print", photo_}), 0);
  EXPECT_EQ(out_.str(), "old\n");
  EXPECT_EQ(err_.str(), warning);
  EXPECT_EQ(run({"--comment", "new", photo_}), 0);
  EXPECT_EQ(err_.str(), warning);
  // The two bytes still stand between the comment and the next segment.
  EXPECT_EQ(ReadFile(photo_), Soi() + App0() + Com("new") + stray + Dqt() + ScanAndEnd());
}

// A backup that cannot be made stops the save, naming the backup: also where the name is taken by
// a folder or by a link that leads nowhere.
// A name is the user's to choose, control characters too: what standard error says of it is
// escaped as a comment's lines are, so that a name cannot retitle or clear the terminal.
TEST_F(BatchTest, MessagesEscapeTheControlCharactersOfNames) {
  // These are working terminal sequences: the first sets the window title and ends with the bell
  // byte 07, the second clears the screen.
  const std::string name = dir_.filePath("x\x1b]0;owned\x07\x1b[2J.jpg");
  const std::string shown = dir_.filePath("x\\x1b]0;owned\\x07\\x1b[2J.jpg");
  // The stray bytes are there to raise a warning, which makes a successful run name the file on
  // standard error.
  WriteFile(name, Soi() + App0() + Com("old") + Bytes({0x00, 0x47}) + Dqt() + ScanAndEnd());
  const std::string missing = dir_.filePath("gone\x1b[2J.txt");
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  } cases[] = {
      {"a warning", {"--print", name}, 0, "vellumin: warning: \"" + shown + "\": 2 stray bytes"},
      {"a failure", {"--print", name + ".jpg"}, 1, "Cannot open file \"" + shown + ".jpg\""},
      {"the comment's source",
       {"--comment-file", missing, name},
       1,
       "vellumin: Cannot open file \"" + dir_.filePath("gone\\x1b[2J.txt") + "\""},
      {"a usage error",
       {"--print", "--frob\x1b[2J"},
       2,
       "vellumin: unknown option --frob\\x1b[2J\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.args), c.exitCode) << c.what;
    // Searched for rather than compared whole, because more text can follow, such as the usage
    // after a wrong option.
    EXPECT_NE(err_.str().find(c.says), std::string::npos) << c.what << ": " << err_.str();
    // Holds for the entire output, so an unescaped name in some other part of it would fail too.
    EXPECT_EQ(err_.str().find_first_of("\x1b\x07"), std::string::npos) << c.what;
  }
}

// A save holds its lock while the file is half written; --print waits for it and reads the
// whole result instead of a damaged file.
TEST_F(BatchTest, PrintWaitsForASaveUnderWay) {
  const std::string whole = Soi() + App0() + Com("saved") + Dqt() + ScanAndEnd();
  // The lock is held through a descriptor of the test's own. flock() grants an exclusive lock also
  // on one opened for reading.
  const int save = ::open(photo_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(save, 0);
  ASSERT_EQ(::flock(save, LOCK_EX), 0);
  // Twelve bytes end in the middle of App0, so a reader that did not wait would report a damaged
  // file.
  WriteFile(photo_, whole.substr(0, 12));
  int exitCode = -1;
  // The run writes exitCode and the fixture's streams on its own thread; the test must not look at
  // them before join().
  std::thread print([&] { exitCode = run({"--print", photo_}); });
  // Time for the print to meet the half-written file, if it did not wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The whole content must be in place before the lock is released, or the waiting print could
  // still read the half.
  WriteFile(photo_, whole);
  ASSERT_EQ(::flock(save, LOCK_UN), 0);
  print.join();
  ::close(save);
  EXPECT_EQ(exitCode, 0) << err_.str();
  EXPECT_EQ(out_.str(), "saved\n");
}

TEST_F(BatchTest, ABackupNameTakenByAFolderOrADanglingLinkStopsTheSave) {
  const std::string original = ReadFile(photo_);
  const std::string backup = photo_ + ".bak";
  const struct {
    // Both obstacles take the same backup name, so each is made just before its run and removed
    // after it.
    const char* name;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"a folder", [&] { ASSERT_EQ(::mkdir(backup.c_str(), 0755), 0); }, "It is a folder."},
      {"a dangling link",
       [&] { ASSERT_EQ(::symlink(dir_.filePath("nowhere").c_str(), backup.c_str()), 0); },
       "It is a link that leads nowhere."},
  };
  for (const auto& c : cases) {
    c.make();
    EXPECT_EQ(run({"--comment", "new", "--backup", photo_}), 1) << c.name;
    EXPECT_EQ(err_.str(), "vellumin: Cannot create file \"" + backup + "\". " + c.reason + "\n")
        << c.name;
    // The backup is tried before the photo is touched, so a failure leaves the photo's bytes
    // unchanged.
    EXPECT_EQ(ReadFile(photo_), original) << c.name;
    // Removes the empty folder or the link itself; remove() does not follow a link.
    std::filesystem::remove(backup);
  }
}

TEST_F(BatchTest, ACommentSourceIsReadOnlyAsFarAsACommentHolds) {
  const std::string original = ReadFile(photo_);
  // One byte over the limit, the smallest size that must be refused.
  WriteFile(dir_.filePath("huge.txt"), std::string(kMaxCommentBytes + 1, 'h'));
  const std::string endless(kMaxCommentBytes + 100, 's');
  const struct {
    std::string path;
    std::string input;
    std::string source;
  } cases[] = {
      {"/dev/zero", {}, "\"/dev/zero\""},
      {dir_.filePath("huge.txt"), {}, '"' + dir_.filePath("huge.txt") + '"'},
      {"-", endless, "Standard input"},
  };
  for (const auto& c : cases) {
    // /dev/zero has no end, so this run returns only because reading stops once the limit is
    // passed. Unlike a photo, a comment source may be a device.
    EXPECT_EQ(run({"--comment-file", c.path, photo_}, c.input), 1) << c.source;
    EXPECT_EQ(err_.str(),
              "vellumin: " + c.source + " holds more than " + std::to_string(kMaxCommentBytes) +
                  " bytes, more than vellumin stores as a comment. Nothing was saved.\n");
    EXPECT_EQ(ReadFile(photo_), original);
  }
  // The most that a comment holds is taken.
  WriteFile(dir_.filePath("huge.txt"), std::string(kMaxCommentBytes, 'h'));
  EXPECT_EQ(run({"--comment-file", dir_.filePath("huge.txt"), photo_}), 0) << err_.str();
  EXPECT_EQ(comment(), std::string(kMaxCommentBytes, 'h'));
}

TEST_F(BatchTest, FailuresAndUsage) {
  EXPECT_EQ(run({"--print", dir_.filePath("missing.jpg")}), 1);
  EXPECT_NE(err_.str().find("Cannot open file"), std::string::npos);
  // A text given as an argument has the same limit as one read from a file, but its length is
  // known, so the message can state it.
  EXPECT_EQ(run({"--comment", std::string(kMaxCommentBytes + 1, 'x'), photo_}), 1);
  EXPECT_EQ(err_.str(), "vellumin: The comment for \"" + photo_ +
                            "\" is too long: " + std::to_string(kMaxCommentBytes + 1) +
                            " bytes, but vellumin stores at most " +
                            std::to_string(kMaxCommentBytes) + " bytes. Nothing was saved.\n");
  EXPECT_EQ(comment(), "old\r\ncomment");
  // A command without a file is a usage error: exit code 2, with the usage on standard error.
  EXPECT_EQ(run({"--print"}), 2);
  EXPECT_NE(err_.str().find("Usage"), std::string::npos);

  // A comment that cannot be written out (a full disk, a closed pipe) is a failure too.
  std::istringstream in;
  // A stream without a buffer is in a failed state from the start, so whatever is written to it is
  // lost, as on a full disk.
  std::ostream broken(nullptr);
  EXPECT_EQ(RunBatch(ParseCommandLine({"--print", photo_}), in, broken, err_), 1);
  // err_ was not emptied for this direct call and still holds the usage text, hence the search.
  EXPECT_NE(err_.str().find("cannot write to standard output"), std::string::npos);
}

TEST_F(BatchTest, TheProgramNeedsNoDisplay) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // QT_QPA_PLATFORM goes too, since it could pick a platform that needs no display and hide a
  // dependence on one.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(name);
  }
  process.setProcessEnvironment(environment);
  const QString photo = QString::fromStdString(photo_);
  process.start(VELLUMIN_PROGRAM, {"--print", photo});
  // Gives the program 30 seconds; the assertion ends the test there, as a process still running
  // has no exit code to check.
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  EXPECT_EQ(process.readAllStandardOutput(), "old\ncomment\n");

  process.start(VELLUMIN_PROGRAM, {"--comment", "via the program", "--keep-date", photo});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 0);
  // The program wrote the file, and the test's own process reads it back.
  EXPECT_EQ(comment(), "via the program");

  process.start(VELLUMIN_PROGRAM, {"--print", "--bogus", photo});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 2);
}

// Without a display, what needs one says so and fails; a usage error is one before any window.
TEST_F(BatchTest, WhatNeedsADisplaySaysSoWithoutOne) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(name);
  }
  // Points the user's data folder into the test's folder, so that the shell-verb run cannot change
  // the real one. The check at the end shows that it was not even created.
  environment.insert("XDG_DATA_HOME", QString::fromStdString(dir_.filePath("data")));
  const QString photo = QString::fromStdString(photo_);
  const struct {
    QStringList args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{photo}, 1, "vellumin: the window needs a display, and none could be opened"},
      {{"--toggle-shell-verb"},
       1,
       "vellumin: --toggle-shell-verb (it shows its result in a message box) needs a display"},
      {{"--frob", photo}, 2, "vellumin: unknown option --frob\nUsage:"},
      {{"--comment", "--backup", photo}, 2, "vellumin: --comment is followed by --backup"},
  };
  for (const auto& c : cases) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(VELLUMIN_PROGRAM, c.args);
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    // An abort inside the toolkit would count as a crash here, whatever the exit code; the program
    // has to end by itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.message;
    EXPECT_EQ(process.exitCode(), c.exitCode) << error.toStdString();
    EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
  }
  // The runs that named the photo failed before anything was saved to it.
  EXPECT_EQ(comment(), "old\r\ncomment");
  EXPECT_FALSE(std::filesystem::exists(dir_.filePath("data")));
}

// The dynamic loader's record of the libraries a run of the program loads.
QString LoadedLibraries(const QStringList& args, const QProcessEnvironment& base) {
  QTemporaryDir log;
  QProcessEnvironment environment = base;
  // Tells the dynamic loader to log each file it loads. It writes to the given name with the
  // process number added, so the log's name is not known beforehand and the folder is read whole.
  environment.insert("LD_DEBUG", "files");
  environment.insert("LD_DEBUG_OUTPUT", log.filePath("ld"));
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(VELLUMIN_PROGRAM, args);
  // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in functions
  // that return void.
  EXPECT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  QString libraries;
  for (const QString& name : QDir(log.path()).entryList(QDir::Files)) {
    QFile file(log.filePath(name));
    if (file.open(QIODevice::ReadOnly)) libraries += QString::fromLocal8Bit(file.readAll());
  }
  return libraries;
}

// A command needs no Qt at all, which is what makes its start as fast as a C program's.
TEST_F(BatchTest, ACommandLoadsNoQtLibraryAndTheWindowItsModule) {
  const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QString photo = QString::fromStdString(photo_);
  for (const QStringList& args :
       {QStringList{"--print", photo}, QStringList{"--comment", "x", "--backup", photo},
        QStringList{"--help"}}) {
    const QString libraries = LoadedLibraries(args, environment);
    // The C library must show up in any run; without this check an empty log would pass as proof
    // that no Qt library was loaded.
    EXPECT_TRUE(libraries.contains("libc.so")) << args.join(' ').toStdString();
    // The window's module is on the list too, as it brings the Qt libraries with it.
    for (const char* qt :
         {"libQt6Core.so", "libQt6Gui.so", "libQt6Widgets.so", "vellumin-window.so"}) {
      EXPECT_FALSE(libraries.contains(qt)) << args.join(' ').toStdString() << ": " << qt;
    }
  }

  QProcessEnvironment window = environment;
  // The offscreen platform draws without a display, so the window can open wherever the tests run.
  window.insert("QT_QPA_PLATFORM", "offscreen");
  // Ends the program with status 0 after the first paint, which LoadedLibraries expects; otherwise
  // the window would stay open until the wait runs out.
  window.insert("VELLUMIN_QUIT_AFTER_FIRST_PAINT", "1");
  const QString libraries = LoadedLibraries({photo}, window);
  EXPECT_TRUE(libraries.contains("vellumin-window.so"));
  EXPECT_TRUE(libraries.contains("libQt6Widgets.so"));
}

}  // namespace
