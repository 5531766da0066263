// How a save treats the file and what lies around it: the way it takes (a new file renamed over
// the old one, or the old one overwritten), what the file keeps, what is left after a failure or
// a kill, the backup, long names and names that are not text.
#include "JPEG_Utils.h"
#include "errors.h"
#include "file_system.h"
#include "fixtures.h"
#include "save_comment.h"
#include "temporary_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <random>

namespace {

using namespace fixtures;

// A second user and its group, for the cases that root plays through setpriv.
constexpr uid_t kOtherUser = 4242;
constexpr gid_t kOtherGroup = 4243;

QByteArray Photo(const QByteArray& comment, const QByteArray& rest = App0() + Dqt()) {
  return Soi() + Com(comment) + rest + ScanAndEnd();
}

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

struct stat Status(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(Native(path).constData(), &info), 0) << path.toStdString();
  return info;
}

std::map<QByteArray, QByteArray> Attributes(const QString& path) {
  const QByteArray native = Native(path);
  std::map<QByteArray, QByteArray> attributes;
  QByteArray names(4096, '\0');
  const ssize_t size = ::llistxattr(native.constData(), names.data(), names.size());
  if (size <= 0) return attributes;
  names.truncate(size);
  for (const QByteArray& name : names.split('\0')) {
    if (name.isEmpty()) continue;
    QByteArray value(4096, '\0');
    const ssize_t length = ::lgetxattr(native.constData(), name.constData(), value.data(),
                                       static_cast<std::size_t>(value.size()));
    value.truncate(std::max<ssize_t>(length, 0));
    attributes[name] = value;
  }
  return attributes;
}

QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                QDir::NoDotAndDotDot);
}

bool IsRoot() { return ::geteuid() == 0; }

class RewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Open to the second user, who has to reach what the cases make inside.
    ASSERT_EQ(::chmod(Native(dir_.path()).constData(), 0755), 0);
    state_ = dir_.filePath("state");
    ASSERT_TRUE(QDir().mkpath(state_));
    qputenv("XDG_STATE_HOME", Native(state_));
  }
  void TearDown() override { qunsetenv("XDG_STATE_HOME"); }

  // A fresh folder of its own for each case, holding photo.jpg with the comment "old".
  QString makeFolder(const QString& name) {
    const QString folder = dir_.filePath(name);
    EXPECT_TRUE(QDir().mkpath(folder));
    WriteFile(folder + "/photo.jpg", Photo("old"));
    return folder;
  }
  QStringList recoveryCopies() const { return Entries(state_ + "/vellumin/recovery"); }

  QTemporaryDir dir_;
  QString state_;
};

TEST_F(RewriteTest, ANewFileReplacesTheOldOnlyWhenItCarriesEverything) {
  // Each case prepares photo.jpg in its folder; false when this system cannot show the case.
  const struct {
    const char* name;
    std::function<bool(const QString& folder)> prepare;
    bool replaced;
  } cases[] = {
      {"a plain file", [](const QString&) { return true; }, true},
      {"a user attribute",
       [](const QString& folder) {
         return ::setxattr(Native(folder + "/photo.jpg").constData(), "user.tag", "holiday", 7,
                           0) == 0;
       },
       true},
      {"an access ACL",
       [](const QString& folder) {
         if (!HasTool("setfacl")) return false;
         RunTool("setfacl", {"-m", "u:4242:rw", folder + "/photo.jpg"});
         return true;
       },
       true},
      {"a folder's default ACL, which the file lacks",
       [](const QString& folder) {
         if (!HasTool("setfacl")) return false;
         RunTool("setfacl", {"-d", "-m", "u:4242:r", folder});
         return true;
       },
       true},
      {"another user's file, saved by root",
       [](const QString& folder) {
         return IsRoot() &&
                ::chown(Native(folder + "/photo.jpg").constData(), kOtherUser, kOtherGroup) == 0;
       },
       true},
      {"a second hard link",
       [](const QString& folder) {
         return ::link(Native(folder + "/photo.jpg").constData(),
                       Native(folder + "/other.jpg").constData()) == 0;
       },
       false},
  };
  int index = 0;
  for (const auto& c : cases) {
    const QString folder = makeFolder(QString::number(index++));
    const QString photo = folder + "/photo.jpg";
    ASSERT_EQ(::chmod(Native(photo).constData(), 0640), 0);
    if (!c.prepare(folder)) {
      std::cout << "not shown here: " << c.name << '\n';
      continue;
    }
    const QStringList before = Entries(folder);
    const struct stat old = Status(photo);
    const auto attributes = Attributes(photo);

    WriteJpegComment(photo, "new", false);

    const struct stat now = Status(photo);
    EXPECT_EQ(ReadFile(photo), Photo("new")) << c.name;
    EXPECT_EQ(now.st_ino != old.st_ino, c.replaced) << c.name;
    EXPECT_EQ(now.st_uid, old.st_uid) << c.name;
    EXPECT_EQ(now.st_gid, old.st_gid) << c.name;
    EXPECT_EQ(now.st_mode, old.st_mode) << c.name;
    EXPECT_EQ(Attributes(photo), attributes) << c.name;
    EXPECT_EQ(Entries(folder), before) << c.name;
    if (before.contains("other.jpg")) {
      EXPECT_EQ(ReadFile(folder + "/other.jpg"), Photo("new")) << c.name;
    }
  }
  EXPECT_TRUE(recoveryCopies().isEmpty());
}

TEST_F(RewriteTest, ASecondUserSavesInPlaceWhatANewFileCouldNotCarry) {
  if (!IsRoot()) GTEST_SKIP() << "acting as a second user (setpriv) needs root";
  if (!HasTool("setpriv")) GTEST_SKIP() << "setpriv is not installed";
  ASSERT_EQ(::chown(Native(state_).constData(), kOtherUser, kOtherGroup), 0);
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
  const QList<QByteArray> asOtherUser = {"setpriv", "--reuid=4242", "--regid=4243",
                                         "--clear-groups"};
  int index = 0;
  for (const auto& c : cases) {
    const QString folder = makeFolder(QString::number(index++));
    const QString photo = folder + "/photo.jpg";
    ASSERT_EQ(::chown(Native(folder).constData(), c.folderOwner, kOtherGroup), 0);
    ASSERT_EQ(::chown(Native(photo).constData(), c.fileOwner, kOtherGroup), 0);
    ASSERT_EQ(::chmod(Native(photo).constData(), c.fileMode), 0);
    const struct stat old = Status(photo);
    QList<QByteArray> arguments = {"--comment", "new", Native(photo)};
    if (c.backup) arguments.prepend("--backup");
    const QByteArray output = Native(dir_.filePath("output.txt"));

    EXPECT_EQ(RunProgram(arguments, asOtherUser, output), c.exitCode) << c.name;

    const struct stat now = Status(photo);
    EXPECT_EQ(ReadFile(photo), Photo(c.exitCode == 0 ? "new" : "old")) << c.name;
    EXPECT_EQ(now.st_ino != old.st_ino, c.replaced) << c.name;
    EXPECT_EQ(now.st_uid, old.st_uid) << c.name;
    EXPECT_EQ(now.st_gid, old.st_gid) << c.name;
    EXPECT_EQ(now.st_mode, old.st_mode) << c.name;
    EXPECT_EQ(Entries(folder), QStringList{"photo.jpg"}) << c.name;
    if (c.exitCode != 0) {
      EXPECT_TRUE(ReadFile(output).contains("photo.jpg.bak")) << ReadFile(output).toStdString();
    }
  }
  EXPECT_TRUE(recoveryCopies().isEmpty());
}

TEST_F(RewriteTest, TheBackupKeepsTheDateAndOneThatCannotBeMadeStopsTheSave) {
  const QString folder = makeFolder("photos");
  const QString photo = folder + "/photo.jpg";
  const FileTime taken = FileTime{978'307'200} * 1'000'000'000 + 123'456'789;  // 2001-01-01
  ASSERT_EQ(SetModificationTime(photo, taken), 0);
  ASSERT_TRUE(SetFileMode(photo, 0640));

  SaveJpegComment(photo, "new", {true, false, false});
  EXPECT_EQ(ReadFile(photo + ".bak"), Photo("old"));
  EXPECT_EQ(GetModificationTime(photo + ".bak"), taken);
  EXPECT_EQ(GetFileMode(photo + ".bak"), mode_t{0640});
  EXPECT_EQ(ReadFile(photo), Photo("new"));

  // The file-size limit makes the copy fail, as a full disk would: nothing is saved then.
  ASSERT_TRUE(QFile::remove(photo + ".bak"));
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  try {
    SaveJpegComment(photo, "lost", {true, true, true});
    ADD_FAILURE() << "a save without its backup";
  } catch (const EFCreateError& error) {
    EXPECT_TRUE(error.text().contains("photo.jpg.bak")) << error.text().toStdString();
  }
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(ReadFile(photo), Photo("new"));
  EXPECT_EQ(GetFileMode(photo), mode_t{0640});
  EXPECT_EQ(Entries(folder), QStringList{"photo.jpg"});
}

TEST_F(RewriteTest, AFullDiskLeavesTheFileAsItWas) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const QString disk = dir_.filePath("disk");
  ASSERT_TRUE(QDir().mkpath(disk));
  if (::mount("tmpfs", Native(disk).constData(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  const auto unmount = qScopeGuard([&] { ::umount2(Native(disk).constData(), MNT_DETACH); });
  const QString photo = disk + "/photo.jpg";
  QByteArray rest;
  for (int i = 0; i < 5; ++i) rest += Segment(0xE1, QByteArray(60'000, static_cast<char>('a' + i)));
  const QByteArray original = Photo("old", rest);
  WriteFile(photo, original);
  // Fill the disk, and keep what is left below any new copy of the photo.
  {
    QFile filler(disk + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
  }
  ASSERT_TRUE(QFile::resize(disk + "/filler", QFileInfo(disk + "/filler").size() - 16 * 1024));
  const QStringList entries = {"filler", "photo.jpg"};

  EXPECT_THROW(WriteJpegComment(photo, "new", false), Exception);
  EXPECT_EQ(ReadFile(photo), original);
  EXPECT_EQ(Entries(disk), entries);

  EXPECT_THROW(SaveJpegComment(photo, "new", {true, false, false}), EFCreateError);
  EXPECT_EQ(ReadFile(photo), original);
  EXPECT_EQ(Entries(disk), entries);

  // With a second link the save goes in place, which needs room only for what grows...
  ASSERT_EQ(::link(Native(photo).constData(), Native(disk + "/other.jpg").constData()), 0);
  WriteJpegComment(photo, "new", false);
  EXPECT_EQ(ReadFile(disk + "/other.jpg"), Photo("new", rest));
  // ... and a growth that does not fit is refused before the first byte is overwritten.
  EXPECT_THROW(WriteJpegComment(photo, QByteArray(60'000, 'g'), false), Exception);
  EXPECT_EQ(ReadFile(photo), Photo("new", rest));
  EXPECT_EQ(Entries(disk), (QStringList{"filler", "other.jpg", "photo.jpg"}));
  EXPECT_TRUE(recoveryCopies().isEmpty());
}

TEST_F(RewriteTest, NamesOfUpTo255BytesAndPathsLongerThanPathMax) {
  const QString folder = dir_.filePath("names");
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const int length : {248, 255}) {
    const QString name = QString(length - 4, 'n') + ".jpg";
    WriteFile(folder + '/' + name, Photo("old"));
    WriteJpegComment(folder + '/' + name, "new", false);
    EXPECT_EQ(ReadFile(folder + '/' + name), Photo("new")) << length;
    EXPECT_EQ(Entries(folder), QStringList{name}) << length;
    ASSERT_TRUE(QFile::remove(folder + '/' + name));
  }

  // Folders of 200-byte names, deeper than PATH_MAX, made and removed through their parents.
  QByteArray deep = Native(folder);
  std::vector<int> levels{::open(deep.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  const QByteArray part(200, 'd');
  while (deep.size() <= PATH_MAX) {
    ASSERT_EQ(::mkdirat(levels.back(), part.constData(), 0755), 0);
    levels.push_back(::openat(levels.back(), part.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    deep += '/' + part;
  }
  const auto removeLevels = qScopeGuard([&] {
    ::unlinkat(levels.back(), "photo.jpg", 0);
    for (std::size_t i = levels.size() - 1; i > 0; --i) {
      ::close(levels[i]);
      ::unlinkat(levels[i - 1], part.constData(), AT_REMOVEDIR);
    }
    ::close(levels.front());
  });
  {
    const int fd = ::openat(levels.back(), "photo.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    QFile file;
    file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    file.write(Photo("old"));
  }
  const FilePath path = FilePath::FromBytes(deep + "/photo.jpg");
  ASSERT_GT(path.bytes().size(), PATH_MAX);

  SaveJpegComment(path, "deep", {false, true, false});
  QList<QByteArray> lines;
  ReadJpegComment(path, lines);
  EXPECT_EQ(lines, QList<QByteArray>{"deep"});
}

TEST_F(RewriteTest, NamesThatAreNotTextReachTheFileTheyName) {
  const QByteArray folder = Native(dir_.filePath("bytes"));
  ASSERT_TRUE(QDir().mkpath(QFile::decodeName(folder)));
  const QByteArray name = folder + "/bad\xFF\xFEname.jpg";
  // What a lossy decoding makes of it: U+FFFD twice.
  const QByteArray twin = folder + "/bad\xEF\xBF\xBD\xEF\xBF\xBDname.jpg";
  // Removed here: QTemporaryDir would remove by the decoded name, which leads elsewhere.
  const QByteArray note = folder + "/note\xFF.txt";
  const auto remove = qScopeGuard([&] {
    for (const QByteArray& path : {name, name + ".bak", twin, note}) ::unlink(path.constData());
  });
  WriteBytes(name, Photo("mine"));
  WriteBytes(twin, Photo("twin"));
  const QByteArray output = Native(dir_.filePath("output.txt"));

  EXPECT_EQ(RunProgram({"--comment", "new", name}), 0);
  EXPECT_EQ(ReadBytes(name), Photo("new"));
  EXPECT_EQ(ReadBytes(twin), Photo("twin"));
  EXPECT_EQ(RunProgram({"--print", name}, {}, output), 0);
  EXPECT_EQ(ReadFile(QFile::decodeName(output)), "new\n");

  ASSERT_EQ(::unlink(twin.constData()), 0);
  EXPECT_EQ(RunProgram({"--comment", "alone", "--backup", name}), 0);
  EXPECT_EQ(ReadBytes(name), Photo("alone"));
  EXPECT_EQ(ReadBytes(name + ".bak"), Photo("new"));
  EXPECT_EQ(::access(twin.constData(), F_OK), -1);

  WriteBytes(note, "from the note");
  EXPECT_EQ(RunProgram({"--comment-file", note, name}), 0);
  EXPECT_EQ(ReadBytes(name), Photo("from the note"));
}

TEST_F(RewriteTest, AKilledRewriteLeavesTheOldFileOrTheNewAndNothingElse) {
  const QString folder = dir_.filePath("photos");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString photo = folder + "/photo.jpg";
  // Large, so that a rewrite takes long enough to be hit in the middle.
  const QByteArray rest =
      App0() + Segment(0xDA, Bytes({1, 1, 0, 0, 0x3F, 0})) + QByteArray(32 << 20, '\x5A');
  const std::map<QByteArray, QByteArray> versions = {{"A", Soi() + Com("A") + rest + Eoi()},
                                                     {"B", Soi() + Com("B") + rest + Eoi()}};
  WriteFile(photo, versions.at("A"));
  QElapsedTimer timer;
  timer.start();
  ASSERT_EQ(RunProgram({"--comment", "B", Native(photo)}), 0);
  const qint64 runMicroseconds = timer.nsecsElapsed() / 1000;
  QByteArray current = "B";

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<qint64> moment(0, runMicroseconds * 6 / 5);
  const int stops[] = {SIGKILL, SIGINT, SIGTERM};
  int becameNew = 0, staleSeen = 0;
  for (int i = 0; i < 24; ++i) {
    const QByteArray next = current == "A" ? "B" : "A";
    const int signal = stops[i % 3];
    const pid_t pid = StartProgram({"--comment", next, Native(photo)});
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(moment(random)));
    ::kill(pid, signal);
    WaitForProgram(pid);

    const QByteArray content = ReadFile(photo);
    ASSERT_TRUE(content == versions.at(current) || content == versions.at(next))
        << "kill " << i << " (signal " << signal << ", seed " << seed << ")";
    if (content == versions.at(next)) {
      current = next;
      ++becameNew;
    }
    for (const QString& entry : Entries(folder)) {
      if (entry == "photo.jpg") continue;
      // Only a kill that nothing can defer, between naming the new file and renaming it, leaves
      // a temporary; the next run removes it.
      EXPECT_EQ(signal, SIGKILL) << entry.toStdString();
      EXPECT_TRUE(IsTemporaryFileName(QFile::encodeName(entry))) << entry.toStdString();
      ++staleSeen;
    }
  }
  std::cout << "kills that found the new file: " << becameNew
            << ", stale temporaries seen: " << staleSeen << '\n';
  ASSERT_EQ(RunProgram({"--comment", "C", Native(photo)}), 0);
  EXPECT_EQ(ReadFile(photo), Soi() + Com("C") + rest + Eoi());
  EXPECT_EQ(Entries(folder), QStringList{"photo.jpg"});
  EXPECT_TRUE(recoveryCopies().isEmpty());
}

}  // namespace
