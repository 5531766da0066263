// How a save treats the file and what lies around it: the way it takes (a new file renamed over
// the old one, or the old one overwritten), what the file keeps, what is left after a failure or
// a kill, the backup, long names and names that are not text.
#include "JPEG_Utils.h"
#include "errors.h"
#include "file_system.h"
#include "fixtures.h"
#include "save_comment.h"
#include "temporary_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace fixtures;

// A second user and its group, for the cases that root plays through setpriv.
constexpr uid_t kOtherUser = 4242;
// Both ids are also written out as text in the setpriv arguments, and the user's in the setfacl
// ones, so a change here has to be made there too.
constexpr gid_t kOtherGroup = 4243;

// A photo as a save writes it: the comment behind its application segments.
std::string Photo(const std::string& comment, const std::string& applicationSegments = {}) {
  return Soi() + App0() + applicationSegments + Com(comment) + Dqt() + ScanAndEnd();
}

// lstat looks at the name itself, so a photo replaced by a symbolic link would show as one. A
// failed call is reported and leaves the zeroed struct.
struct stat Status(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Linux lists ACLs among these attributes, for example as system.posix_acl_access, so comparing
// two of these maps compares the ACLs too.
std::map<std::string, std::string> Attributes(const std::string& path) {
  std::map<std::string, std::string> attributes;
  char names[4096];
  // A failure gives -1, which the loop treats as a list of length 0, so the map stays empty.
  const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
  // The names, each ended by a NUL.
  for (const char* name = names; name < names + std::max<ssize_t>(size, 0);
       name += std::strlen(name) + 1) {
    // There is room for 4096 bytes; a longer value makes lgetxattr fail and is recorded as empty.
    std::string value(4096, '\0');
    const ssize_t length = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    value.resize(static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    attributes[name] = value;
  }
  return attributes;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void MakeFolders(const std::string& path) {
  // create_directories also returns false for a folder that already exists, so path has to be new.
  // A failed assertion leaves just this helper, and the calling test goes on.
  ASSERT_TRUE(std::filesystem::create_directories(path));
}

bool IsRoot() { return ::geteuid() == 0; }

// Gives each test a temporary folder with a state folder inside it. XDG_STATE_HOME points to the
// latter and is inherited by the programs that a test starts, so saves in this process and in a
// child keep away from the user's own state.
class RewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Open to the second user, who has to reach what the cases make inside.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    state_ = dir_.filePath("state");
    MakeFolders(state_);
    ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }

  // A fresh folder of its own for each case, holding photo.jpg with the comment "old".
  std::string makeFolder(const std::string& name) {
    const std::string folder = dir_.filePath(name);
    EXPECT_TRUE(std::filesystem::create_directories(folder));
    WriteFile(folder + "/photo.jpg", Photo("old"));
    return folder;
  }
  // What lies in the recovery folder below the test's state folder. The tests expect nothing there
  // once their saves have ended.
  std::vector<std::string> recoveryCopies() const {
    return FolderEntries(state_ + "/vellumin/recovery");
  }

  TemporaryFolder dir_;
  std::string state_;
};

TEST_F(RewriteTest, ANewFileReplacesTheOldOnlyWhenItCarriesEverything) {
  // Each case prepares photo.jpg in its folder; false when this system cannot show the case.
  const struct {
    const char* name;
    std::function<bool(const std::string& folder)> prepare;
    // Whether the photo becomes a new file, seen by a changed inode number, or is overwritten
    // under its old one.
    bool replaced;
  } cases[] = {
      {"a plain file", [](const std::string&) { return true; }, true},
      {"a user attribute",
       [](const std::string& folder) {
         return ::setxattr((folder + "/photo.jpg").c_str(), "user.tag", "holiday", 7, 0) == 0;
       },
       true},
      {"an access ACL",
       [](const std::string& folder) {
         if (!HasTool("setfacl")) return false;
         RunTool("setfacl", {"-m", "u:4242:rw", folder + "/photo.jpg"});
         return true;
       },
       true},
      {"a folder's default ACL, which the file lacks",
       [](const std::string& folder) {
         if (!HasTool("setfacl")) return false;
         // A file created in the folder from now on inherits an entry for user 4242, which
         // photo.jpg, made earlier, does not have. The new file must not keep it, or the
         // attributes before and after the save would differ.
         RunTool("setfacl", {"-d", "-m", "u:4242:r", folder});
         return true;
       },
       true},
      {"another user's file, saved by root",
       [](const std::string& folder) {
         // A file that root creates normally belongs to root, so the save has to hand the new one
         // over to this user and group for the owner checks below to hold.
         return IsRoot() && ::chown((folder + "/photo.jpg").c_str(), kOtherUser, kOtherGroup) == 0;
       },
       true},
      {"a second hard link",
       [](const std::string& folder) {
         // A rename would change photo.jpg alone and leave other.jpg with the old bytes, so this
         // file has to be overwritten in place.
         return ::link((folder + "/photo.jpg").c_str(), (folder + "/other.jpg").c_str()) == 0;
       },
       false},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::string folder = makeFolder(std::to_string(index++));
    const std::string photo = folder + "/photo.jpg";
    // Under the common umask of 022 a new file gets 0644, so a save that did not carry the mode
    // over would be noticed.
    ASSERT_EQ(::chmod(photo.c_str(), 0640), 0);
    if (!c.prepare(folder)) {
      std::cout << "not shown here: " << c.name << '\n';
      continue;
    }
    // Taken after prepare, so that the link, the ACL or the new owner belongs to the state that
    // the save has to keep.
    const std::vector<std::string> before = FolderEntries(folder);
    const struct stat old = Status(photo);
    const auto attributes = Attributes(photo);

    WriteJpegComment(photo, "new", false);

    const struct stat now = Status(photo);
    EXPECT_EQ(ReadFile(photo), Photo("new")) << c.name;
    // The old file still exists while the new one is written, so the two cannot share an inode
    // number.
    EXPECT_EQ(now.st_ino != old.st_ino, c.replaced) << c.name;
    EXPECT_EQ(now.st_uid, old.st_uid) << c.name;
    EXPECT_EQ(now.st_gid, old.st_gid) << c.name;
    EXPECT_EQ(now.st_mode, old.st_mode) << c.name;
    EXPECT_EQ(Attributes(photo), attributes) << c.name;
    EXPECT_EQ(FolderEntries(folder), before) << c.name;
    if (Contains(before, "other.jpg")) {
      EXPECT_EQ(ReadFile(folder + "/other.jpg"), Photo("new")) << c.name;
    }
  }
  EXPECT_TRUE(recoveryCopies().empty());
}

TEST_F(RewriteTest, ASecondUserSavesInPlaceWhatANewFileCouldNotCarry) {
  if (!IsRoot()) GTEST_SKIP() << "acting as a second user (setpriv) needs root";
  if (!HasTool("setpriv")) GTEST_SKIP() << "setpriv is not installed";
  // The child runs as the second user and could not write into a state folder that belongs to
  // root.
  ASSERT_EQ(::chown(state_.c_str(), kOtherUser, kOtherGroup), 0);
  // The user cannot give a new file to root, so the second row is written in place, which 0664
  // allows through the group. In the third row the folder takes no new name from the user, and the
  // photo is again overwritten. In the fourth the backup fails for the same reason, and the save
  // has to stop before it touches the photo.
  const struct {
    const char* name;
    uid_t folderOwner;
    uid_t fileOwner;
    mode_t fileMode;
    bool backup;
    int exitCode;
    bool replaced;
  } cases[] = {
      {"the user's file in the user's folder", kOtherUser, kOtherUser, 0644, false, 0, true},
      {"root's file that the user's group may write", kOtherUser, 0, 0664, false, 0, false},
      {"the user's file in a folder the user cannot write", 0, kOtherUser, 0644, false, 0, false},
      {"the same with a backup, which cannot be made", 0, kOtherUser, 0644, true, 1, false},
  };
  // Clearing the groups matters because the child would otherwise keep root's supplementary groups
  // and with them access that the second user should not have.
  const std::vector<std::string> asOtherUser = {"setpriv", "--reuid=4242", "--regid=4243",
                                                "--clear-groups"};
  int index = 0;
  for (const auto& c : cases) {
    const std::string folder = makeFolder(std::to_string(index++));
    const std::string photo = folder + "/photo.jpg";
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, kOtherGroup), 0);
    ASSERT_EQ(::chown(photo.c_str(), c.fileOwner, kOtherGroup), 0);
    ASSERT_EQ(::chmod(photo.c_str(), c.fileMode), 0);
    const struct stat old = Status(photo);
    std::vector<std::string> arguments = {"--comment", "new", photo};
    // Put at the front, so that --backup does not come between --comment and its text, where it
    // would make a usage error.
    if (c.backup) arguments.insert(arguments.begin(), "--backup");
    // Lies outside the case's folder, whose listing is compared below.
    const std::string output = dir_.filePath("output.txt");

    EXPECT_EQ(RunProgram(arguments, asOtherUser, output), c.exitCode) << c.name;

    const struct stat now = Status(photo);
    EXPECT_EQ(ReadFile(photo), Photo(c.exitCode == 0 ? "new" : "old")) << c.name;
    EXPECT_EQ(now.st_ino != old.st_ino, c.replaced) << c.name;
    EXPECT_EQ(now.st_uid, old.st_uid) << c.name;
    EXPECT_EQ(now.st_gid, old.st_gid) << c.name;
    EXPECT_EQ(now.st_mode, old.st_mode) << c.name;
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"photo.jpg"}) << c.name;
    if (c.exitCode != 0) {
      EXPECT_NE(ReadFile(output).find("photo.jpg.bak"), std::string::npos) << ReadFile(output);
    }
  }
  EXPECT_TRUE(recoveryCopies().empty());
}

TEST_F(RewriteTest, TheBackupKeepsTheDateAndOneThatCannotBeMadeStopsTheSave) {
  const std::string folder = makeFolder("photos");
  const std::string photo = folder + "/photo.jpg";
  // The nanoseconds are part of the check: a backup that kept only whole seconds would fail the
  // comparison.
  const FileTime taken = FileTime{978'307'200} * 1'000'000'000 + 123'456'789;  // 2001-01-01
  ASSERT_EQ(SetModificationTime(photo, taken), 0);
  ASSERT_TRUE(SetFileMode(photo, 0640));

  SaveJpegComment(photo, "new", {true, false, false});
  EXPECT_EQ(ReadFile(photo + ".bak"), Photo("old"));
  EXPECT_EQ(GetModificationTime(photo + ".bak"), taken);
  EXPECT_EQ(GetFileMode(photo + ".bak"), mode_t{0640});
  EXPECT_EQ(ReadFile(photo), Photo("new"));

  // The file-size limit makes the copy fail, as a full disk would: nothing is saved then.
  ASSERT_EQ(::unlink((photo + ".bak").c_str()), 0);
  // Exceeding the file-size limit raises SIGXFSZ, which by default ends the process. With the
  // signal ignored, the write fails with EFBIG and the save can report it.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  // The start marker, the comment and APP0 alone take 2 + 7 + 18 = 27 bytes, so the copy cannot be
  // completed within 16. The hard limit stays as it was, because an unprivileged process could not
  // raise it again.
  limited.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  try {
    SaveJpegComment(photo, "lost", {true, true, true});
    ADD_FAILURE() << "a save without its backup";
  } catch (const EFCreateError& error) {
    EXPECT_NE(error.text().find("photo.jpg.bak"), std::string::npos) << error.text();
  }
  // Lifted before the checks, since the limit holds for each file that this process writes.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(ReadFile(photo), Photo("new"));
  EXPECT_EQ(GetFileMode(photo), mode_t{0640});
  // A half-written backup must be gone too, or it could be mistaken for a good copy.
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"photo.jpg"});
}

TEST_F(RewriteTest, AFullDiskLeavesTheFileAsItWas) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string disk = dir_.filePath("disk");
  MakeFolders(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // Set up right after the mount, so that a failed assertion further down still unmounts.
  // MNT_DETACH takes the disk out of the tree even while something on it is open.
  const AtScopeEnd unmount([&] { ::umount2(disk.c_str(), MNT_DETACH); });
  const std::string photo = disk + "/photo.jpg";
  std::string rest;
  // A segment's length field has 16 bits and ends at 65,535, so the 300,000 bytes are spread over
  // five segments.
  for (int i = 0; i < 5; ++i)
    rest += Segment(0xE1, std::string(60'000, static_cast<char>('a' + i)));
  const std::string original = Photo("old", rest);
  WriteFile(photo, original);
  // Fill the disk, and keep what is left below any new copy of the photo.
  const std::string filler = disk + "/filler";
  {
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    // Writes 4096 bytes at a time until a write fails or comes up short, which happens when the
    // disk is full.
    while (::write(fd, block.data(), block.size()) == ssize_t(block.size())) {
    }
    ::close(fd);
  }
  // Gives back 16 KiB, far too little for a second copy of more than 300,000 bytes.
  ASSERT_EQ(::truncate(filler.c_str(), Status(filler).st_size - 16 * 1024), 0);
  const std::vector<std::string> entries = {"filler", "photo.jpg"};

  EXPECT_THROW(WriteJpegComment(photo, "new", false), Exception);
  EXPECT_EQ(ReadFile(photo), original);
  EXPECT_EQ(FolderEntries(disk), entries);

  EXPECT_THROW(SaveJpegComment(photo, "new", {true, false, false}), EFCreateError);
  EXPECT_EQ(ReadFile(photo), original);
  EXPECT_EQ(FolderEntries(disk), entries);

  // With a second link the save goes in place, which needs room only for what grows...
  ASSERT_EQ(::link(photo.c_str(), (disk + "/other.jpg").c_str()), 0);
  // The new text is as long as the old one, 3 bytes, so the file does not grow at all.
  WriteJpegComment(photo, "new", false);
  EXPECT_EQ(ReadFile(disk + "/other.jpg"), Photo("new", rest));
  // ... and a growth that does not fit is refused before the first byte is overwritten.
  EXPECT_THROW(WriteJpegComment(photo, std::string(60'000, 'g'), false), Exception);
  // The refused text would have added 59,997 bytes, with about 16 KiB free.
  EXPECT_EQ(ReadFile(photo), Photo("new", rest));
  EXPECT_EQ(FolderEntries(disk), (std::vector<std::string>{"filler", "other.jpg", "photo.jpg"}));
  EXPECT_TRUE(recoveryCopies().empty());
}

TEST_F(RewriteTest, NamesOfUpTo255BytesAndPathsLongerThanPathMax) {
  const std::string folder = dir_.filePath("names");
  MakeFolders(folder);
  for (const std::size_t length : {248, 255}) {
    const std::string name = std::string(length - 4, 'n') + ".jpg";
    WriteFile(folder + '/' + name, Photo("old"));
    WriteJpegComment(folder + '/' + name, "new", false);
    EXPECT_EQ(ReadFile(folder + '/' + name), Photo("new")) << length;
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{name}) << length;
    ASSERT_EQ(::unlink((folder + '/' + name).c_str()), 0);
  }

  // A photo in folders deeper than PATH_MAX.
  DeepFolders deep(folder);
  deep.writeFile(deep.count() - 1, "photo.jpg", Photo("old"));
  const FilePath path = deep.deepest() + "/photo.jpg";
  ASSERT_GT(path.bytes().size(), std::size_t{PATH_MAX});

  SaveJpegComment(path, "deep", {false, true, false});
  std::vector<std::string> lines;
  ReadJpegComment(path, lines);
  EXPECT_EQ(lines, std::vector<std::string>{"deep"});
}

TEST_F(RewriteTest, NamesThatAreNotTextReachTheFileTheyName) {
  const std::string folder = dir_.filePath("bytes");
  MakeFolders(folder);
  // The bytes FF and FE occur nowhere in valid UTF-8, so this name cannot pass through a text
  // conversion unchanged.
  const std::string name = folder + "/bad\xFF\xFEname.jpg";
  // What a lossy decoding makes of it: U+FFFD twice.
  const std::string twin = folder + "/bad\xEF\xBF\xBD\xEF\xBF\xBDname.jpg";
  const std::string note = folder + "/note\xFF.txt";
  WriteFile(name, Photo("mine"));
  WriteFile(twin, Photo("twin"));
  const std::string output = dir_.filePath("output.txt");

  EXPECT_EQ(RunProgram({"--comment", "new", name}), 0);
  EXPECT_EQ(ReadFile(name), Photo("new"));
  // Had the name been decoded on its way through the program, the save would have landed in this
  // file.
  EXPECT_EQ(ReadFile(twin), Photo("twin"));
  EXPECT_EQ(RunProgram({"--print", name}, {}, output), 0);
  EXPECT_EQ(ReadFile(output), "new\n");

  // With the twin gone, a save that went to the decoded name could no longer find a file there,
  // and one that created it would be caught by the access check below.
  ASSERT_EQ(::unlink(twin.c_str()), 0);
  EXPECT_EQ(RunProgram({"--comment", "alone", "--backup", name}), 0);
  EXPECT_EQ(ReadFile(name), Photo("alone"));
  EXPECT_EQ(ReadFile(name + ".bak"), Photo("new"));
  EXPECT_EQ(::access(twin.c_str(), F_OK), -1);

  WriteFile(note, "from the note");
  EXPECT_EQ(RunProgram({"--comment-file", note, name}), 0);
  EXPECT_EQ(ReadFile(name), Photo("from the note"));
}

TEST_F(RewriteTest, AKilledRewriteLeavesTheOldFileOrTheNewAndNothingElse) {
  const std::string folder = dir_.filePath("photos");
  MakeFolders(folder);
  const std::string photo = folder + "/photo.jpg";
  // Large, so that a rewrite takes long enough to be hit in the middle.
  const std::string rest =
      Segment(0xDA, Bytes({1, 1, 0, 0, 0x3F, 0})) + std::string(32 << 20, '\x5A');
  const std::map<std::string, std::string> versions = {
      {"A", Soi() + App0() + Com("A") + rest + Eoi()},
      {"B", Soi() + App0() + Com("B") + rest + Eoi()}};
  WriteFile(photo, versions.at("A"));
  // Read-only, and kept so: the save makes it writable only while it rewrites it.
  ASSERT_EQ(::chmod(photo.c_str(), 0444), 0);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram({"--comment", "B", "--readonly", photo}), 0);
  const auto runMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - started)
                                   .count();
  std::string current = "B";

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> moment(0, runMicroseconds * 6 / 5);
  const int stops[] = {SIGKILL, SIGINT, SIGTERM};
  int becameNew = 0, staleSeen = 0;
  for (int i = 0; i < 24; ++i) {
    const std::string next = current == "A" ? "B" : "A";
    const int signal = stops[i % 3];
    const pid_t pid = StartProgram({"--comment", next, "--readonly", photo});
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(moment(random)));
    ::kill(pid, signal);
    WaitForProgram(pid);

    const std::string content = ReadFile(photo);
    ASSERT_TRUE(content == versions.at(current) || content == versions.at(next))
        << "kill " << i << " (signal " << signal << ", seed " << seed << ")";
    struct stat status {};
    ASSERT_EQ(::stat(photo.c_str(), &status), 0);
    // Only a kill that nothing can defer can catch the file writable; the next round starts
    // from a read-only file again.
    if (signal != SIGKILL) {
      EXPECT_EQ(status.st_mode & 0777, 0444u) << "kill " << i;
    } else {
      ASSERT_EQ(::chmod(photo.c_str(), 0444), 0);
    }
    if (content == versions.at(next)) {
      current = next;
      ++becameNew;
    }
    for (const std::string& entry : FolderEntries(folder)) {
      if (entry == "photo.jpg") continue;
      // Only a kill that nothing can defer, between naming the new file and renaming it, leaves
      // a temporary; the next run removes it.
      EXPECT_EQ(signal, SIGKILL) << entry;
      EXPECT_TRUE(IsTemporaryFileName(entry)) << entry;
      ++staleSeen;
    }
  }
  std::cout << "kills that found the new file: " << becameNew
            << ", stale temporaries seen: " << staleSeen << '\n';
  ASSERT_EQ(RunProgram({"--comment", "C", photo}), 0);
  EXPECT_EQ(ReadFile(photo), Soi() + App0() + Com("C") + rest + Eoi());
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"photo.jpg"});
  EXPECT_TRUE(recoveryCopies().empty());
}

// The recovery copy in the folder that has a name and a record of its file, if any: a save
// overwrites its file from that moment on until it removes the copy.
std::string RecordedCopy(const std::string& recovery) {
  for (const std::string& entry : FolderEntries(recovery)) {
    if (IsTemporaryFileName(entry) || entry.ends_with(".original")) continue;
    const std::string path = recovery + '/' + entry;
    if (::getxattr(path.c_str(), "user.vellumin.original", nullptr, 0) >= 0 ||
        ::access((path + ".original").c_str(), F_OK) == 0) {
      return entry;
    }
  }
  return {};
}

bool IsRunning(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// kill -9 in the middle of an in-place save (of a file with a hard link) leaves the old content
// in the recovery folder; the next run names the copy and the file it came from, and the restore
// it gives puts the old bytes and date back into that file. Also where the recovery folder takes
// no user attributes (ramfs), so that the record is a file beside the copy.
TEST_F(RewriteTest, AKilledInPlaceSaveLeavesACopyThatTheNextRunNamesAndThatPutsTheFileBack) {
  const struct {
    const char* name;
    bool withoutAttributes;
  } cases[] = {
      {"a recovery folder with user attributes", false},
      {"a recovery folder without user attributes (ramfs)", true},
  };
  // Large, so that the rewrite takes long enough to be hit in the middle.
  const std::string old = Soi() + App0() + Com("old") +
                          Segment(0xDA, Bytes({1, 1, 0, 0, 0x3F, 0})) +
                          std::string(32 << 20, '\x5A') + Eoi();
  const timespec oldDate[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  int index = 0;
  for (const auto& c : cases) {
    const std::string state = dir_.filePath("kill-state" + std::to_string(index));
    MakeFolders(state);
    if (c.withoutAttributes && ::mount("none", state.c_str(), "ramfs", 0, nullptr) != 0) {
      std::cout << "skipped (needs a ramfs mount, as root): " << c.name << '\n';
      continue;
    }
    const AtScopeEnd unmount([&] {
      if (c.withoutAttributes) ::umount2(state.c_str(), MNT_DETACH);
    });
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::string recovery = state + "/vellumin/recovery";
    const std::string folder =
        std::filesystem::canonical(makeFolder("kill" + std::to_string(index++)));
    const std::string photo = folder + "/photo.jpg";
    const std::string twin = folder + "/twin.jpg";
    ASSERT_EQ(::link(photo.c_str(), twin.c_str()), 0);
    const ino_t inode = Status(photo).st_ino;

    std::string copy;
    for (int attempt = 0; attempt < 10 && copy.empty(); ++attempt) {
      WriteFile(photo, old);
      ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), oldDate, 0), 0);
      const pid_t pid = StartProgram({"--comment", "new", photo});
      ASSERT_GT(pid, 0);
      while (copy.empty() && IsRunning(pid)) {
        copy = RecordedCopy(recovery);
        if (copy.empty()) ::usleep(50);
      }
      if (!copy.empty()) ::kill(pid, SIGKILL);
      WaitForProgram(pid);
    }
    ASSERT_FALSE(copy.empty()) << c.name << ": no save was caught in the middle";
    const std::string copyPath = recovery + '/' + copy;
    EXPECT_EQ(ReadFile(copyPath), old) << c.name;
    EXPECT_EQ(Status(photo).st_ino, inode) << c.name;

    const std::string output = dir_.filePath("output");
    EXPECT_EQ(RunProgram({"--print", twin}, {}, output), 0) << c.name;
    const std::string said = ReadFile(output);
    EXPECT_NE(said.find("left a recovery copy"), std::string::npos) << said;
    EXPECT_NE(said.find("  \"" + copyPath + "\" holds the old content of \"" + photo + "\"\n"),
              std::string::npos)
        << said;
    const std::string restore = "cp --preserve=timestamps COPY FILE && rm COPY";
    ASSERT_NE(said.find(restore), std::string::npos) << said;

    const pid_t restoring = fixtures::Start(
        {"sh", "-c", "cp --preserve=timestamps \"$1\" \"$2\" && rm \"$1\"", "sh", copyPath, photo});
    ASSERT_EQ(WaitForProgram(restoring), 0) << c.name;
    EXPECT_EQ(ReadFile(photo), old) << c.name;
    EXPECT_EQ(ReadFile(twin), old) << c.name;
    EXPECT_EQ(Status(photo).st_ino, inode) << c.name;
    EXPECT_EQ(Status(photo).st_mtim.tv_sec, oldDate[1].tv_sec) << c.name;

    // Put back, it is no longer reported, and nothing of it is left.
    EXPECT_EQ(RunProgram({"--print", twin}, {}, output), 0) << c.name;
    EXPECT_EQ(ReadFile(output), "old\n") << c.name;
    EXPECT_TRUE(FolderEntries(recovery).empty()) << Join(FolderEntries(recovery), ", ");
  }
  ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
}

// Saves started at once: each waits for the one before, so the file is always one save's whole
// result, through hard links and as another user too (in place), and on the rename path.
TEST_F(RewriteTest, SavesOfOneFileAtOnceFollowEachOtherAndNeverMix) {
  const struct {
    const char* name;
    int processes;
    bool hardLink;
    bool otherUser;
  } cases[] = {
      {"two saves on the rename path", 2, false, false},
      {"three saves on the rename path", 3, false, false},
      {"two saves through two hard links", 2, true, false},
      {"three saves through two hard links", 3, true, false},
      {"two saves of another user's file", 2, false, true},
      {"three saves of another user's file", 3, false, true},
  };
  const bool canActAsOtherUser = IsRoot() && HasTool("setpriv");
  // The second user's own recovery folder.
  const std::string otherState = dir_.filePath("other-state");
  MakeFolders(otherState);
  ASSERT_EQ(::chown(otherState.c_str(), kOtherUser, kOtherGroup), 0);
  // Large, so that each rewrite takes long enough for the others to meet it.
  std::string rest;
  for (int i = 0; i < 24; ++i) rest += Segment(0xE2, std::string(60'000, char('a' + i)));
  constexpr int kRounds = 25;
  int index = 0;
  for (const auto& c : cases) {
    if (c.otherUser && !canActAsOtherUser) {
      std::cout << "skipped (needs root and setpriv): " << c.name << '\n';
      continue;
    }
    const std::string folder = dir_.filePath("saves" + std::to_string(index++));
    MakeFolders(folder);
    const std::string photo = folder + "/photo.jpg";
    WriteFile(photo, Photo("old", rest));
    std::vector<std::string> names = {photo};
    if (c.hardLink) {
      names.push_back(folder + "/link.jpg");
      ASSERT_EQ(::link(photo.c_str(), names.back().c_str()), 0);
    }
    std::vector<std::string> prefix;
    if (c.otherUser) {
      // Root's file that the user's group may write, in a folder the user cannot write.
      ASSERT_EQ(::chown(photo.c_str(), 0, kOtherGroup), 0);
      ASSERT_EQ(::chmod(photo.c_str(), 0664), 0);
      prefix = {"env",          "XDG_STATE_HOME=" + otherState,
                "setpriv",      "--reuid=4242",
                "--regid=4243", "--clear-groups"};
    }
    const std::string scratch = dir_.filePath("scratch.jpg");
    for (int round = 0; round < kRounds; ++round) {
      // Of different lengths, so that two interleaved writes cannot give one whole file.
      std::vector<std::string> comments;
      std::vector<std::string> wholeResults;
      const std::string before = ReadFile(photo);
      for (int p = 0; p < c.processes; ++p) {
        comments.push_back(std::string(std::size_t(1 + p * 700 + round), char('A' + p)) +
                           std::to_string(round));
        WriteFile(scratch, before);
        WriteJpegComment(scratch, comments.back(), false);
        wholeResults.push_back(ReadFile(scratch));
      }
      std::vector<pid_t> saves;
      for (int p = 0; p < c.processes; ++p) {
        saves.push_back(StartProgram({"--comment", comments[p], names[p % names.size()]}, prefix));
      }
      for (const pid_t pid : saves) ASSERT_EQ(WaitForProgram(pid), 0) << c.name;
      const std::string content = ReadFile(photo);
      ASSERT_NE(std::find(wholeResults.begin(), wholeResults.end(), content), wholeResults.end())
          << c.name << ", round " << round;
      for (const std::string& name : names) ASSERT_EQ(ReadFile(name), content) << c.name;
    }
    std::vector<std::string> expected = {"photo.jpg"};
    if (c.hardLink) expected.insert(expected.begin(), "link.jpg");
    EXPECT_EQ(FolderEntries(folder), expected) << c.name;
  }
  EXPECT_TRUE(recoveryCopies().empty());
  EXPECT_TRUE(FolderEntries(otherState + "/vellumin/recovery").empty());
}

// The file-size limit (ulimit -f) refuses a rewrite that it would cut, before the first byte, on
// either path and for the recovery copy of the in-place one; the program says so and ends with 1.
TEST_F(RewriteTest, AFileSizeLimitRefusesTheSaveAndLeavesTheFileWhole) {
  if (!HasTool("prlimit")) GTEST_SKIP() << "prlimit is not installed";
  const std::string rest = Segment(0xE1, std::string(20'000, 'x'));
  const std::string longer(8'000, 'L');
  const struct {
    const char* name;
    bool hardLink;
    std::string oldComment;
    std::string newComment;
    int exitCode;
  } cases[] = {
      {"a new file longer than the limit", false, "old", longer, 1},
      {"an in-place rewrite longer than the limit", true, "old", longer, 1},
      {"a recovery copy longer than the limit", true, longer, "short", 1},
      {"a new file within the limit, the old one beyond it", false, longer, "short", 0},
  };
  const std::size_t limit = Photo("old", rest).size() + 1'000;
  int index = 0;
  for (const auto& c : cases) {
    const std::string folder = dir_.filePath("limit" + std::to_string(index++));
    MakeFolders(folder);
    const std::string photo = folder + "/photo.jpg";
    const std::string original = Photo(c.oldComment, rest);
    WriteFile(photo, original);
    if (c.hardLink) {
      ASSERT_EQ(::link(photo.c_str(), (folder + "/link.jpg").c_str()), 0);
    }
    const std::vector<std::string> before = FolderEntries(folder);
    const std::string output = dir_.filePath("output.txt");

    EXPECT_EQ(RunProgram({"--comment", c.newComment, photo},
                         {"prlimit", "--fsize=" + std::to_string(limit)}, output),
              c.exitCode)
        << c.name;

    const std::string message = ReadFile(output);
    if (c.exitCode == 0) {
      EXPECT_EQ(ReadFile(photo), Photo(c.newComment, rest)) << c.name;
    } else {
      EXPECT_EQ(ReadFile(photo), original) << c.name;
      EXPECT_NE(message.find(photo), std::string::npos) << message;
      EXPECT_NE(message.find("ulimit -f"), std::string::npos) << message;
    }
    EXPECT_EQ(FolderEntries(folder), before) << c.name;
    EXPECT_TRUE(recoveryCopies().empty()) << c.name;
  }
}

}  // namespace
