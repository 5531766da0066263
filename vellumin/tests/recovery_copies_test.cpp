// The recovery copies that stopped saves leave: what each records of its file, which of them a
// run reports (none that a save still holds), and what it says about them.
#include "recovery_copies.h"
#include "fixtures.h"
#include "recovery_notice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace fixtures;

class RecoveryCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ::setenv("XDG_STATE_HOME", dir_.filePath("state").c_str(), 1);
    recovery_ = dir_.filePath("state/vellumin/recovery");
    ASSERT_TRUE(std::filesystem::create_directories(recovery_));
    ASSERT_EQ(RecoveryFolder(), recovery_);
  }
  void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }

  // The record that a save gives the copy of path.
  CopiedFile copiedFile(const std::string& path) const {
    FileLocation location;
    EXPECT_EQ(LocateFile(path, location), 0) << path;
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return CopiedFileAt(location, info);
  }

  TemporaryFolder dir_;
  std::string recovery_;
};

TEST_F(RecoveryCopiesTest, EachLeftCopyIsListedWithTheFileItRecordsAndNoneInUse) {
  ASSERT_TRUE(std::filesystem::create_directories(dir_.filePath("photos")));
  const std::string photos = std::filesystem::canonical(dir_.filePath("photos"));
  const std::string kept = photos + "/kept.jpg";
  const std::string replaced = photos + "/replaced.jpg";
  const std::string gone = photos + "/gone \x1b]0;x\a.jpg";
  for (const std::string& path : {kept, replaced, gone}) WriteFile(path, "photo");
  const CopiedFile keptFile = copiedFile(kept);
  // Through a link to its folder: the record holds where the file really is.
  ASSERT_EQ(::symlink(photos.c_str(), dir_.filePath("link").c_str()), 0);
  EXPECT_EQ(copiedFile(dir_.filePath("link") + "/kept.jpg").path, kept);
  const CopiedFile replacedFile = copiedFile(replaced);
  const CopiedFile goneFile = copiedFile(gone);
  // Made while the first still exists, so that it cannot get the first one's inode.
  WriteFile(replaced + ".new", "another file under the name");
  ASSERT_EQ(::rename((replaced + ".new").c_str(), replaced.c_str()), 0);
  ASSERT_EQ(::unlink(gone.c_str()), 0);

  const auto makeCopy = [&](const std::string& name) {
    const std::string path = recovery_ + '/' + name;
    WriteFile(path, "old content");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
  };
  const int a = makeCopy("kept.jpg.aaaaaa");
  ASSERT_EQ(RecordCopiedFile(a, keptFile), 0);
  ::close(a);
  ::close(makeCopy("replaced.jpg.bbbbbb"));
  const UniqueFd folder(::open(recovery_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(WriteCopiedFileSidecar(folder.get(), "replaced.jpg.bbbbbb", replacedFile), 0);
  const int c = makeCopy("gone.jpg.cccccc");
  ASSERT_EQ(RecordCopiedFile(c, goneFile), 0);
  ::close(c);
  ::close(makeCopy("unrecorded.jpg.dddddd"));
  // One that a save under way holds, and a temporary that is no copy yet: neither is left.
  const UniqueFd held(makeCopy("held.jpg.eeeeee"));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  ::close(makeCopy(".vellumin-ffffff.tmp"));
  // The record of a copy that was put back goes with it.
  const std::string orphan = recovery_ + "/putback.jpg.gggggg.original";
  WriteFile(orphan, "1 2 /photos/putback.jpg");

  const std::vector<LeftCopy> copies = LeftRecoveryCopies();
  const struct {
    std::string copy;
    bool recorded;
    std::string path;
    bool isThere;
  } expected[] = {
      {"gone.jpg.cccccc", true, gone, false},
      {"kept.jpg.aaaaaa", true, kept, true},
      {"replaced.jpg.bbbbbb", true, replaced, false},
      {"unrecorded.jpg.dddddd", false, "", false},
  };
  ASSERT_EQ(copies.size(), std::size(expected));
  EXPECT_NE(::access(orphan.c_str(), F_OK), 0);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const auto& e = expected[i];
    EXPECT_EQ(copies[i].path, recovery_ + '/' + e.copy);
    ASSERT_EQ(copies[i].original.has_value(), e.recorded) << e.copy;
    EXPECT_EQ(copies[i].originalIsThere, e.isThere) << e.copy;
    if (e.recorded) {
      EXPECT_EQ(copies[i].original->path, e.path) << e.copy;
    }
  }

  const std::string notice = RecoveryNotice(copies);
  EXPECT_NE(notice.find("left 4 recovery copies"), std::string::npos) << notice;
  for (const std::string& line : {
           "  \"" + recovery_ + "/kept.jpg.aaaaaa\" holds the old content of \"" + kept + "\"\n",
           "  \"" + recovery_ + "/replaced.jpg.bbbbbb\" holds the old content of \"" + replaced +
               "\", which that name no longer leads to\n",
           // The name's control characters escaped, as in every header.
           "  \"" + recovery_ + "/gone.jpg.cccccc\" holds the old content of \"" + photos +
               "/gone \\x1b]0;x\\x07.jpg\", which that name no longer leads to\n",
           "  \"" + recovery_ +
               "/unrecorded.jpg.dddddd\" holds the old content of a file that it does not name\n",
           std::string("cp --preserve=timestamps COPY FILE && rm COPY\n"),
       }) {
    EXPECT_NE(notice.find(line), std::string::npos) << line << "\nin\n" << notice;
  }
  EXPECT_EQ(notice.find("held.jpg"), std::string::npos) << notice;
  EXPECT_EQ(RecoveryNotice({}), "");
}

TEST_F(RecoveryCopiesTest, NoFolderNoCopies) {
  std::filesystem::remove_all(recovery_);
  EXPECT_TRUE(LeftRecoveryCopies().empty());
}

}  // namespace
