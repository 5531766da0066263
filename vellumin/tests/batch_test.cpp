/*
 * Checks commands that work on many files and folders: which files they reach, in what order
 * results come out, and how output, JSON and errors name each file. The fixture writes small JPEG
 * files into a temporary folder, sends arguments through ParseCommandLine into RunBatch, and keeps
 * what was written to the two output streams. Tests then compare exit code, streams and the bytes
 * on disk. A run empties both streams first, so its output must be checked before the next run.
 * RunOrdered, ListFolderFiles and BatchReport are also called directly. Exit codes seen here are 0
 * for success, 1 when a file failed and 2 for a wrong command line.
 */
#include "JPEG_Utils.h"
#include "batch_report.h"
#include "command_line.h"
#include "file_path.h"
#include "file_system.h"
#include "fixtures.h"
#include "folder_files.h"
#include "ordered_jobs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace fixtures;

TEST(OrderedJobs, DeliversEveryResultInOrderAndStaysFewJobsAhead) {
  // The cases cover no job at all, fewer jobs than threads, many jobs, and many jobs on a single
  // thread.
  for (const auto& [count, threads] :
       {std::pair<std::size_t, unsigned>{0, 6}, {1, 6}, {500, 6}, {500, 1}}) {
    // Both are atomic because jobs read and set them on worker threads while deliveries go on. The
    // plain vector below is touched by the delivering callback alone, so the test relies on
    // deliveries not overlapping.
    std::atomic<std::size_t> delivered = 0;
    std::atomic<bool> tooFarAhead = false;
    std::vector<std::size_t> order;
    RunOrdered<std::size_t>(
        count, threads,
        [&](std::size_t i) {
          // A job may start less than four jobs per thread ahead of the deliveries: with 6 threads
          // and nothing delivered yet, job 23 may run but job 24 may not. This bounds how many
          // finished results can pile up.
          if (i >= delivered + std::size_t{4} * threads) tooFarAhead = true;
          std::size_t work = i;
          // The work is uneven on purpose: job 6 takes 12000 rounds and job 7 none, so later jobs
          // tend to finish before earlier ones and the order of delivery is really put to the
          // test.
          for (std::size_t k = 0; k < (i % 7) * 2000; ++k) work = work * 31 + k;
          return i * 3 + (work & 0);
        },
        [&](std::size_t i, std::size_t& result) {
          EXPECT_EQ(result, i * 3);
          order.push_back(i);
          // Raised last, so that a result counts as delivered only once it has been taken.
          ++delivered;
        });
    // An assertion, because the loop below would read past the end of a shorter list.
    ASSERT_EQ(order.size(), count) << threads;
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(tooFarAhead) << count << " on " << threads;
  }
  EXPECT_EQ(JobThreads(1), 1U);
  // For many jobs the number of threads is checked as a range, not as one value; a single job gets
  // exactly one thread.
  EXPECT_GE(JobThreads(1000), 1U);
  EXPECT_LE(JobThreads(1000), 32U);
}

class FolderTest : public ::testing::Test {
 protected:
  // The same name as arg() gives, but as a FilePath for calls and comparisons that take one. An
  // empty name gives the folder itself.
  FilePath path(const char* name) const { return dir_.filePath(name); }
  std::string arg(const char* name) const { return dir_.filePath(name); }
  // The comment's bytes go in as they are, without any conversion, so a test chooses the encoding
  // itself and separates lines with CR LF.
  void jpeg(const char* name, const std::string& comment) {
    WriteFile(dir_.filePath(name), Soi() + Com(comment) + App0() + ScanAndEnd());
  }
  // Runs a command as the program would, from parsing to exit code, with an empty standard input.
  // Wrong arguments therefore come back as exit code 2 rather than as an exception.
  int run(const std::vector<std::string>& args) {
    std::istringstream in;
    out_.str({});
    err_.str({});
    return RunBatch(ParseCommandLine(args), in, out_, err_);
  }
  // Reads the stored bytes back without decoding them, so a check sees the encoding a save chose
  // as well as the text.
  std::string comment(const char* name) const {
    std::vector<std::string> lines;
    ReadJpegComment(dir_.filePath(name), lines);
    return JoinCommentLines(lines, "\r\n");
  }

  TemporaryFolder dir_;
  std::ostringstream out_, err_;
};

// The files hold just "x", which is no JPEG: the listing goes by the name test passed in and
// leaves the content to whoever opens the file.
TEST_F(FolderTest, AFolderListsItsJpegFilesByNameAndItsSubFoldersOnlyWhenRecursive) {
  ASSERT_TRUE(std::filesystem::create_directories(dir_.filePath("sub/deep")));
  for (const char* name : {"b.jpg", "a.JPG", "note.txt", "sub/c.jpg", "sub/deep/d.jpg"}) {
    WriteFile(dir_.filePath(name), "x");
  }
  // A link to a folder is not entered (a loop of links would never end), one to a file counts.
  ASSERT_EQ(symlink("..", arg("sub/loop").c_str()), 0);
  // A relative link target counts from the link's own folder, so this one leads to the b.jpg
  // beside it.
  ASSERT_EQ(symlink("b.jpg", arg("link.jpg").c_str()), 0);
  const auto jpeg = [](std::string_view name) {
    return name.ends_with(".jpg") || name.ends_with(".JPG");
  };

  EXPECT_EQ(ListFolderFiles(path(""), false, jpeg).files,
            (std::vector<FilePath>{path("a.JPG"), path("b.jpg"), path("link.jpg")}));
  const FolderFiles all = ListFolderFiles(path(""), true, jpeg);
  EXPECT_EQ(all.files, (std::vector<FilePath>{path("a.JPG"), path("b.jpg"), path("link.jpg"),
                                              path("sub/c.jpg"), path("sub/deep/d.jpg")}));
  EXPECT_TRUE(all.failures.empty());

  // A folder that cannot be read is recorded in the result instead of stopping the caller, which
  // can still work on what other folders gave.
  const FolderFiles missing = ListFolderFiles(path("missing"), true, jpeg);
  EXPECT_TRUE(missing.files.empty());
  ASSERT_EQ(missing.failures.size(), 1U);
  EXPECT_TRUE(missing.failures[0].reason.starts_with("Cannot read folder"));
}

// Splits headed output by its rule: a line "==> NAME <==" starts a file, each line behind a tab
// is one of its comment lines.
std::map<std::string, std::vector<std::string>> SplitHeaded(const std::string& output) {
  // A map, so a comparison checks which files appear with which lines, but not the order of the
  // files.
  std::map<std::string, std::vector<std::string>> files;
  std::string current;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("==> ") && line.ends_with(" <==")) {
      // Each marker is four characters long: "==> a.jpg <==" has 13, and the 5 from the fourth on
      // are the name.
      current = line.substr(4, line.size() - 8);
      // Makes the entry even when no line follows, so that a file without a comment shows up with
      // an empty list.
      files[current];
    } else if (line.starts_with('\t')) {
      // Drops just the one tab that the output added; a comment line that starts with a tab keeps
      // its own.
      files[current].push_back(line.substr(1));
    } else {
      EXPECT_TRUE(line.empty()) << line;
    }
  }
  return files;
}

// No single path given to the system may be longer than PATH_MAX, so the walk and the opening of
// the files must manage without handing over the whole path.
TEST_F(FolderTest, ATreeDeeperThanPathMaxIsWalkedToItsLastFile) {
  const std::string top = arg("tree");
  ASSERT_TRUE(std::filesystem::create_directory(top));
  DeepFolders deep(top);
  std::map<std::string, std::vector<std::string>> expected;
  for (std::size_t level = 0; level < deep.count(); ++level) {
    const std::string comment = "level " + std::to_string(level);
    deep.writeFile(level, "p.jpg", Soi() + Com(comment) + App0() + ScanAndEnd());
    expected[deep.path(level) + "/p.jpg"] = {comment};
  }
  // Guards the test itself: with a shallower tree it would pass without reaching the case it is
  // meant for.
  ASSERT_GT(deep.deepest().size(), std::size_t{PATH_MAX});

  EXPECT_EQ(run({"--print", "-r", top}), 0) << err_.str();
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(SplitHeaded(out_.str()), expected);
}

TEST_F(FolderTest, SeveralFilesAreHeadedSoThatTheOutputSplitsBackWhateverTheyHold) {
  jpeg("plain.jpg", "one line");
  // Holds what could break the splitting: a line that looks like a header, one that starts with a
  // tab, and an empty one.
  jpeg("tricky.jpg", "==> fake.jpg <==\r\n\tindented\r\n\r\nafter an empty line");
  // Unescaped, the line break in this name would cut its header in two.
  jpeg("new\nline\\name.jpg", "x");
  WriteFile(dir_.filePath("none.jpg"), Soi() + App0() + ScanAndEnd());

  EXPECT_EQ(run({"--print", arg("plain.jpg"), arg("tricky.jpg"), arg("new\nline\\name.jpg"),
                 arg("none.jpg")}),
            0)
      << err_.str();
  const std::map<std::string, std::vector<std::string>> expected = {
      {BatchReport::EscapedName(arg("plain.jpg")), {"one line"}},
      {BatchReport::EscapedName(arg("tricky.jpg")),
       {"==> fake.jpg <==", "\tindented", "", "after an empty line"}},
      {BatchReport::EscapedName(arg("new\nline\\name.jpg")), {"x"}},
      {BatchReport::EscapedName(arg("none.jpg")), {}},
  };
  EXPECT_EQ(SplitHeaded(out_.str()), expected);
  // The backslash is doubled so that the escaped form stays unambiguous: a real line break gives
  // \n, while a backslash followed by the letter n gives \\n.
  EXPECT_TRUE(BatchReport::EscapedName("new\nline\\name\t\x01\x7F.jpg") ==
              "new\\nline\\\\name\\t\\x01\\x7f.jpg");

  // One file as it was given prints as it always has; a folder is headed even with one file.
  EXPECT_EQ(run({"--print", arg("plain.jpg")}), 0);
  EXPECT_EQ(out_.str(), "one line\n");
  ASSERT_TRUE(std::filesystem::create_directory(dir_.filePath("one")));
  // The file ends after its second segment, without any picture data; reading the comment does not
  // need more.
  WriteFile(dir_.filePath("one/only.jpg"), Soi() + Com("only") + App0());
  EXPECT_EQ(run({"--print", arg("one")}), 0);
  EXPECT_EQ(out_.str(), "==> " + arg("one/only.jpg") + " <==\n\tonly\n");
}

TEST_F(FolderTest, AFailingFileIsReportedByNameAndTheRestGoOn) {
  jpeg("first.jpg", "old");
  jpeg("last.jpg", "old");
  WriteFile(dir_.filePath("damaged.jpg"), "not a JPEG at all");
  const std::string damaged = ReadFile(dir_.filePath("damaged.jpg"));

  // The two failing files stand between the good ones, so last.jpg shows that the run goes on
  // after a failure. The exit code is 1 although two saves worked.
  EXPECT_EQ(run({"--comment", "new", arg("first.jpg"), arg("missing.jpg"), arg("damaged.jpg"),
                 arg("last.jpg")}),
            1);
  EXPECT_EQ(comment("first.jpg"), "new");
  EXPECT_EQ(comment("last.jpg"), "new");
  EXPECT_EQ(ReadFile(dir_.filePath("damaged.jpg")), damaged);
  for (const char* name : {"missing.jpg", "damaged.jpg"}) {
    EXPECT_NE(err_.str().find(dir_.filePath(name)), std::string::npos) << name;
  }
  EXPECT_EQ(out_.str(), "");

  EXPECT_EQ(run({"--print", arg("first.jpg"), arg("last.jpg")}), 0);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(FolderTest, JsonGivesEveryFileItsCommentOrItsError) {
  jpeg("a.jpg", "two\r\nlines");
  jpeg("b.jpg", "caf\xE9");  // Windows-1252
  // Printing must come first, because the saving pass replaces the comments that it expects.
  for (const std::string command : {"--print", "--comment"}) {
    std::vector<std::string> args = {command};
    if (command == "--comment") args.push_back("saved\nhere");
    args.insert(args.end(), {"--json", arg("a.jpg"), arg("missing.jpg"), arg("b.jpg")});
    EXPECT_EQ(run(args), 1);
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(out_.str()), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << out_.str();
    const QJsonArray entries = document.array();
    ASSERT_EQ(entries.size(), 3);
    const bool print = command == "--print";
    EXPECT_EQ(entries[0].toObject()["file"].toString().toStdString(), dir_.filePath("a.jpg"));
    // In JSON a line break is a bare LF, although the file stores CR LF. After a save the entry
    // gives the comment just saved.
    EXPECT_EQ(entries[0].toObject()["comment"].toString(), print ? "two\nlines" : "saved\nhere");
    EXPECT_EQ(entries[1].toObject()["file"].toString().toStdString(), dir_.filePath("missing.jpg"));
    EXPECT_TRUE(entries[1].toObject()["error"].toString().contains("Cannot open file"));
    EXPECT_EQ(entries[2].toObject()["comment"].toString(), print ? "café" : "saved\nhere");
  }
  EXPECT_EQ(run({"--print", "--json", arg("missing-folder/")}), 1);
}

// A comment's control characters would act on the terminal: printed plain or headed they are
// escaped, byte by byte, unless --raw asks for them as they are.
TEST_F(FolderTest, ControlCharactersOfACommentPrintEscapedUnlessRaw) {
  // The string with \x9B is written in two pieces because a hex escape would otherwise swallow the
  // digits 31. U+009B is C2 9B in UTF-8, and both bytes are escaped, while the é and the single
  // backslash stay as they are, unlike a backslash in a name.
  const struct {
    std::string comment;
    std::string shown;
  } cases[] = {
      {"title\x1B]0;owned\x07 bell", "title\\x1b]0;owned\\x07 bell"},
      {"tab\tstays", "tab\tstays"},
      {"delete\x7F", "delete\\x7f"},
      {"C1 \xC2\x9B"
       "31m red",
       "C1 \\xc2\\x9b31m red"},
      {"caf\xC3\xA9 and \\ stay", "caf\xC3\xA9 and \\ stay"},
  };
  for (const auto& c : cases) {
    jpeg("photo.jpg", c.comment);
    EXPECT_EQ(run({"--print", arg("photo.jpg")}), 0);
    EXPECT_EQ(out_.str(), c.shown + '\n');
    // The name given twice and the folder that holds it add up to one entry, but it is headed.
    EXPECT_EQ(run({"--print", arg("photo.jpg"), arg("photo.jpg"), arg("")}), 0);
    EXPECT_EQ(out_.str(), "==> " + arg("photo.jpg") + " <==\n\t" + c.shown + '\n');
    EXPECT_EQ(run({"--print", "--raw", arg("photo.jpg")}), 0);
    EXPECT_EQ(out_.str(), c.comment + '\n');
  }
  // JSON has its own escaping and a save prints no comment, so --raw with either is a usage error.
  EXPECT_EQ(run({"--print", "--raw", "--json", arg("photo.jpg")}), 2);
  EXPECT_EQ(run({"--comment", "x", "--raw", arg("photo.jpg")}), 2);
}

// A name that is not UTF-8 has no JSON string: "file" shows it escaped as a header does, and
// "file_bytes" holds its bytes, so that two such names stay apart and each can be reached.
TEST_F(FolderTest, JsonNamesThatAreNotUtf8KeepTheirBytes) {
  // The bytes FF and FE occur nowhere in valid UTF-8.
  jpeg("n\xFF.jpg", "ff");
  jpeg("n\xFE.jpg", "fe");
  jpeg("caf\xC3\xA9.jpg", "text");
  EXPECT_EQ(run({"--print", "--json", arg("n\xFF.jpg"), arg("n\xFE.jpg"), arg("caf\xC3\xA9.jpg")}),
            0);
  const auto hex = [](const std::string& bytes) {
    std::string digits;
    for (const char c : bytes) {
      static const char kDigits[] = "0123456789abcdef";
      // The cast matters where char is signed: byte FF would be -1, and shifting it would give an
      // index before the table. With it, "n" and FF become "6eff".
      digits += kDigits[static_cast<unsigned char>(c) >> 4];
      digits += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return digits;
  };
  // Compared as text, so the order of the keys and the line breaks count too. The name in UTF-8
  // gets no "file_bytes".
  EXPECT_EQ(out_.str(),
            "[\n{\"comment\":\"ff\",\"file\":\"" + arg("n\\\\xff.jpg") + "\",\"file_bytes\":\"" +
                hex(arg("n\xFF.jpg")) + "\"},\n{\"comment\":\"fe\",\"file\":\"" +
                arg("n\\\\xfe.jpg") + "\",\"file_bytes\":\"" + hex(arg("n\xFE.jpg")) +
                "\"},\n{\"comment\":\"text\",\"file\":\"" + arg("caf\xC3\xA9.jpg") + "\"}\n]\n");
  EXPECT_TRUE(BatchReport::EscapedName("n\xFF\xC2\x9B.jpg") == "n\\xff\\xc2\\x9b.jpg");
}

// As jhead does, a file whose comment already is the one asked for is left as it is, unless
// --rewrite asks for the rewrite.
TEST_F(FolderTest, AFileWhoseCommentIsAlreadyTheOneAskedForIsLeftAlone) {
  jpeg("photo.jpg", "same\r\nlines");
  const std::string original = ReadFile(arg("photo.jpg"));
  struct stat before {};
  ASSERT_EQ(::stat(arg("photo.jpg").c_str(), &before), 0);
  // The arguments have LF where the file has CR LF; they still count as the same comment. No
  // rewrite happens, so --backup makes no copy either.
  EXPECT_EQ(run({"--comment", "same\nlines", "--backup", arg("photo.jpg")}), 0) << err_.str();
  struct stat after {};
  ASSERT_EQ(::stat(arg("photo.jpg").c_str(), &after), 0);
  // A rewrite puts a new file in the old one's place, which changes the inode number; an equal
  // number shows that the file was not replaced.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(arg("photo.jpg")), original);
  EXPECT_FALSE(std::filesystem::exists(arg("photo.jpg.bak")));

  EXPECT_EQ(run({"--comment", "same\nlines", "--rewrite", arg("photo.jpg")}), 0) << err_.str();
  ASSERT_EQ(::stat(arg("photo.jpg").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(comment("photo.jpg"), "same\r\nlines");
}

TEST_F(FolderTest, EveryFileOfAParallelSaveKeepsItsOwnDateBackupAndState) {
  constexpr int kFiles = 64;
  std::map<std::string, std::string> originals;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    // The padding with zeros makes the map's order of names the order of the numbers, which the
    // checking loop relies on when it counts i along.
    std::snprintf(name, sizeof name, "photo%03d.jpg", i);
    const std::string path = dir_.filePath(name);
    WriteFile(path, Soi() + Com("old " + std::to_string(i)) + App0() + ScanAndEnd());
    // Times are in nanoseconds, and each file's lies one day after the one before: file 2 gets
    // 1,000,172,800 seconds. A date, comment or backup swapped between threads would show.
    SetModificationTime(path, (FileTime{1'000'000'000} + FileTime{i} * 86'400) * 1'000'000'000);
    originals[path] = ReadFile(path);
  }
  EXPECT_EQ(run({"--comment", "new", "--keep-date", "--backup", "--readonly", arg("")}), 0)
      << err_.str();
  int i = 0;
  for (const auto& [name, original] : originals) {
    std::vector<std::string> lines;
    ReadJpegComment(name, lines);
    EXPECT_EQ(lines, std::vector<std::string>{"new"}) << name;
    EXPECT_EQ(GetModificationTime(name),
              (FileTime{1'000'000'000} + FileTime{i} * 86'400) * 1'000'000'000)
        << name;
    EXPECT_TRUE(IsReadOnlyMode(*GetFileMode(name))) << name;
    EXPECT_EQ(ReadFile(name + ".bak"), original) << name;
    ++i;
  }
}

// Every name given appears, also two that lead to one file; a name given twice, and a folder's
// file that a name or an earlier folder reached, once.
TEST_F(FolderTest, EveryNameGivenIsListedAndAFolderAddsNoFileTwice) {
  jpeg("a.jpg", "once");
  ASSERT_EQ(symlink("a.jpg", arg("link.jpg").c_str()), 0);
  ASSERT_EQ(link(arg("a.jpg").c_str(), arg("hard.jpg").c_str()), 0);
  // The folder's hard.jpg does not appear, as it is the file that a.jpg already names.
  EXPECT_EQ(run({"--print", arg("a.jpg"), arg("link.jpg"), arg(""), arg("a.jpg")}), 0);
  EXPECT_EQ(out_.str(),
            "==> " + arg("a.jpg") + " <==\n\tonce\n==> " + arg("link.jpg") + " <==\n\tonce\n");
  EXPECT_EQ(run({"--print", "--json", arg("a.jpg"), arg("hard.jpg")}), 0);
  EXPECT_EQ(out_.str(), "[\n{\"comment\":\"once\",\"file\":\"" + arg("a.jpg") +
                            "\"},\n{\"comment\":\"once\",\"file\":\"" + arg("hard.jpg") +
                            "\"}\n]\n");
  // The folder's a.jpg and link.jpg are the file that hard.jpg names.
  EXPECT_EQ(run({"--print", arg(""), arg("hard.jpg")}), 0);
  // A name given outright wins over the folder even when the folder comes first.
  EXPECT_EQ(out_.str(), "==> " + arg("hard.jpg") + " <==\n\tonce\n");
}

TEST(BatchReport, ProgressShowsOnlyWhenAskedAndLeavesNoTrace) {
  std::ostringstream out, err;
  BatchReport quiet(BatchReport::Form::kHeaded, out, err);
  // Without showProgress an advance writes nothing.
  quiet.advance(1, FilePath("b.jpg"));
  quiet.finish();
  EXPECT_EQ(err.str(), "");

  BatchReport report(BatchReport::Form::kHeaded, out, err);
  report.showProgress(3, std::chrono::milliseconds(0), false);
  report.advance(1, FilePath("b.jpg"));
  EXPECT_EQ(err.str(), "\r[1/3] b.jpg\033[K");
  report.failure(FilePath("b.jpg"), "b.jpg: broken");
  // The progress line is wiped before the message, so that the message starts on an empty line of
  // the terminal.
  EXPECT_EQ(err.str(), "\r[1/3] b.jpg\033[K\r\033[Kvellumin: b.jpg: broken\n");
  err.str({});
  report.advance(3, FilePath());  // drawn again only after a tenth of a second
  report.finish();
  // Both results are right, depending on the time passed: nothing was drawn and nothing had to be
  // wiped, or the line was drawn and then wiped.
  EXPECT_TRUE(err.str().empty() || err.str().ends_with("\r\033[K")) << err.str();
}

}  // namespace
