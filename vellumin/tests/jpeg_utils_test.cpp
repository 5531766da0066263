#include "JPEG_Utils.h"
#include "errors.h"
#include "fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

namespace {

using namespace fixtures;

TEST(IsJpegFileName, TakesOnlyTheJpgExtension) {
  const struct {
    const char* name;
    bool jpeg;
  } cases[] = {
      {"photo.jpg", true},
      {"PHOTO.JPG", true},
      {"/a/b.c/photo.Jpg", true},
      {"photo.jpeg", false},
      {"photo.jpe", false},
      {"photo", false},
      {"/dir.jpg/photo", false},
      {"photo.jpg.bak", false},
      {"photo.png", false},
      {"archive.tar.jpg", true},
      {"", false},
      {"photo.jpg ", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsJpegFileName(QString::fromUtf8(c.name)), c.jpeg) << c.name;
}

TEST(SplitCommentLines, BreaksAtCrLfAndCrLf) {
  const struct {
    QByteArray text;
    QList<QByteArray> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {QByteArray("a\0b", 3), {"a"}},
      {"", {}},
      {"\r\n", {""}},
      {"no break", {"no break"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommentLines(c.text), c.lines) << c.text.toStdString();
}

// One JPEG structure each: where the comment is found, what reading shows and what writing the
// comment "xy" makes of the file.
struct CommentCase {
  const char* name;
  QByteArray file;
  bool found;
  qint64 position;  // behind the marker when found, else 2
  QList<QByteArray> lines;
  QByteArray afterWrite;
  bool readFails = false;
};

std::vector<CommentCase> CommentCases() {
  const QByteArray rest = App0() + Dqt() + ScanAndEnd();
  const QByteArray xy = Soi() + Com("xy");
  const QByteArray app1WithMarkerBytes = Segment(0xE1, QByteArray("ab\xFF\xFE\x00\x04zz", 8));
  const QByteArray oddApp = Segment(0xE2, QByteArray(1, '\0'));  // 5 bytes: the next one is odd
  const QByteArray tooShort = Bytes({0xFF, 0xFE, 0x00, 0x01});
  const QByteArray runsPastEnd = Bytes({0xFF, 0xFE, 0xFF, 0xFF}) + "abc";
  const QByteArray truncatedApp = Bytes({0xFF, 0xE1, 0x00, 0x40}) + "abc";
  const QByteArray truncatedCom = Bytes({0xFF, 0xFE, 0x00, 0x10}) + "abc";
  return {
      {"comment at offset 2", Soi() + Com("abc") + rest, true, 4, {"abc"}, xy + rest},
      {"JFIF APP0 then DQT", Soi() + rest, false, 2, {}, xy + rest},
      {"foreign comment after APP0",
       Soi() + App0() + Com("note") + Dqt() + ScanAndEnd(),
       true,
       22,
       {"note"},
       xy + rest},
      {"comment after the quantisation tables",
       Soi() + App0() + Dqt() + Com("late") + ScanAndEnd(),
       true,
       91,
       {"late"},
       xy + rest},
      {"two comments",
       Soi() + App0() + Com("one") + Com("two") + Dqt() + ScanAndEnd(),
       true,
       22,
       {"one"},
       xy + App0() + Com("two") + Dqt() + ScanAndEnd()},
      {"comment at an odd offset",
       Soi() + oddApp + Com("odd") + rest,
       true,
       9,
       {"odd"},
       xy + oddApp + rest},
      {"FF FE inside APP1 data",
       Soi() + app1WithMarkerBytes + rest,
       false,
       2,
       {},
       xy + app1WithMarkerBytes + rest},
      {"fill bytes before the marker",
       Soi() + Bytes({0xFF}) + Com("abc") + rest,
       true,
       5,
       {"abc"},
       xy + Bytes({0xFF}) + rest},
      {"length 2", Soi() + Com("") + rest, true, 4, {}, xy + rest},
      {"length below 2", Soi() + tooShort + rest, true, 4, {}, xy + tooShort + rest},
      {"length FF FF", Soi() + runsPastEnd, true, 4, {}, xy + runsPastEnd},
      {"truncated segment before a comment", Soi() + truncatedApp, false, 2, {}, xy + truncatedApp},
      {"truncated comment", Soi() + truncatedCom, true, 4, {}, xy + truncatedCom, true},
      {"comment behind the scan data",
       Soi() + rest + Com("tail"),
       false,
       2,
       {},
       xy + rest + Com("tail")},
      {"no marker after the start",
       Soi() + QByteArray("garbage"),
       false,
       2,
       {},
       xy + QByteArray("garbage")},
  };
}

class CommentFileTest : public ::testing::Test {
 protected:
  QString path(const QString& name = QStringLiteral("photo.jpg")) const {
    return dir_.filePath(name);
  }
  QStringList folderEntries() const {
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  QTemporaryDir dir_;
};

TEST_F(CommentFileTest, FindCommentMarkerWalksTheSegments) {
  for (const CommentCase& c : CommentCases()) {
    QByteArray bytes = c.file;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(FindCommentMarker(buffer), c.found) << c.name;
    EXPECT_EQ(buffer.pos(), c.position) << c.name;
  }
}

TEST_F(CommentFileTest, ReadJpegCommentShowsTheFirstRealComment) {
  for (const CommentCase& c : CommentCases()) {
    WriteFile(path(), c.file);
    QList<QByteArray> lines{"previous"};
    if (c.readFails) {
      EXPECT_THROW(ReadJpegComment(path(), lines), EReadError) << c.name;
    } else {
      ReadJpegComment(path(), lines);
    }
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST_F(CommentFileTest, WriteJpegCommentPutsTheCommentBehindTheStartMarker) {
  for (const CommentCase& c : CommentCases()) {
    WriteFile(path(), c.file);
    WriteJpegComment(path(), "xy", false);
    EXPECT_EQ(ReadFile(path()).toHex(' '), c.afterWrite.toHex(' ')) << c.name;
  }
}

TEST_F(CommentFileTest, WritesTheSegmentBytesAndNoneForAnEmptyComment) {
  const QByteArray rest = App0() + Dqt() + ScanAndEnd();
  WriteFile(path(), Soi() + rest);
  WriteJpegComment(path(), QByteArray("abc\0ignored", 11), false);
  EXPECT_EQ(ReadFile(path()).mid(2, 7), Bytes({0xFF, 0xFE, 0x00, 0x05, 0x61, 0x62, 0x63}));

  WriteJpegComment(path(), QByteArray(), false);
  EXPECT_EQ(ReadFile(path()), Soi() + rest);
}

TEST_F(CommentFileTest, RefusesNamesAndFilesThatAreNotJpeg) {
  QList<QByteArray> lines;
  WriteFile(path("picture.png"), Soi() + Com("abc"));
  EXPECT_THROW(ReadJpegComment(path("picture.png"), lines), Exception);
  EXPECT_THROW(WriteJpegComment(path("picture.png"), "x", false), Exception);

  const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + "data";
  WriteFile(path(), png);
  EXPECT_THROW(WriteJpegComment(path(), "x", false), Exception);
  EXPECT_EQ(ReadFile(path()), png);

  EXPECT_THROW(ReadJpegComment(path("missing.jpg"), lines), EFOpenError);
}

TEST_F(CommentFileTest, RefusesACommentThatDoesNotFit) {
  const QByteArray original = Soi() + Com("old") + App0();
  WriteFile(path(), original);
  const QByteArray longest(kMaxCommentBytes, 'x');
  EXPECT_THROW(WriteJpegComment(path(), longest + "x", false), Exception);
  EXPECT_EQ(ReadFile(path()), original);

  // The longest comment stops one short of FF FF, which would read back as no comment.
  WriteJpegComment(path(), longest, false);
  EXPECT_EQ(ReadFile(path()), Soi() + Bytes({0xFF, 0xFE, 0xFF, 0xFE}) + longest + App0());
  QList<QByteArray> lines;
  ReadJpegComment(path(), lines);
  EXPECT_EQ(lines, QList<QByteArray>{longest});
}

TEST_F(CommentFileTest, AFailedWriteLeavesTheOriginalAndNoTemporaryFile) {
  const QByteArray original = Soi() + App0() + Segment(0xE1, QByteArray(60000, 'p')) + ScanAndEnd();
  WriteFile(path(), original);
  // The file-size limit makes every write past 16 KiB fail, as a full disk would.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 16 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  EXPECT_THROW(WriteJpegComment(path(), "new comment", false), Exception);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_EQ(ReadFile(path()), original);
  EXPECT_EQ(folderEntries(), QStringList{"photo.jpg"});
}

TEST_F(CommentFileTest, AReadOnlyFileIsNotRewritten) {
  const QByteArray original = Soi() + Com("old") + App0();
  WriteFile(path(), original);
  ASSERT_TRUE(QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup));
  EXPECT_THROW(WriteJpegComment(path(), "new", false), Exception);
  EXPECT_EQ(ReadFile(path()), original);
  EXPECT_EQ(folderEntries(), QStringList{"photo.jpg"});
}

TEST_F(CommentFileTest, AnUnwritableFolderLeavesTheFileAlone) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  const QByteArray original = Soi() + Com("old") + App0();
  WriteFile(path(), original);
  ASSERT_TRUE(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::ExeOwner));
  EXPECT_THROW(WriteJpegComment(path(), "new", false), Exception);
  QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(ReadFile(path()), original);
  EXPECT_EQ(folderEntries(), QStringList{"photo.jpg"});
}

TEST_F(CommentFileTest, KeepsPermissionBitsAndFollowsSymbolicLinks) {
  WriteFile(path("real.jpg"), Soi() + App0());
  ASSERT_TRUE(SetFileMode(path("real.jpg"), 0640));
  ASSERT_TRUE(QFile::link(path("real.jpg"), path("link.jpg")));

  WriteJpegComment(path("link.jpg"), "via link", false);

  EXPECT_TRUE(QFileInfo(path("link.jpg")).isSymLink());
  EXPECT_EQ(ReadFile(path("real.jpg")), Soi() + Com("via link") + App0());
  EXPECT_EQ(GetFileMode(path("real.jpg")), mode_t{0640});
  EXPECT_EQ(folderEntries(), (QStringList{"link.jpg", "real.jpg"}));
}

TEST_F(CommentFileTest, KeepDateRestoresTheDateReadWithTheFile) {
  WriteFile(path(), Soi() + App0());
  const FileTime old = FileTime{978307200} * 1'000'000'000 + 123'456'789;  // 2001-01-01
  ASSERT_EQ(SetFileCreationTime(path(), old), 0);
  QList<QByteArray> lines;
  ReadJpegComment(path(), lines);
  EXPECT_EQ(SavedCreationTime, old);

  WriteJpegComment(path(), "kept", true);
  FileTime now = 0;
  GetFileCreationTime(path(), now);
  EXPECT_EQ(now, old);

  WriteJpegComment(path(), "not kept", false);
  GetFileCreationTime(path(), now);
  EXPECT_GT(now, old);

  FileTime untouched = 42;
  GetFileCreationTime(path("missing.jpg"), untouched);
  EXPECT_EQ(untouched, 42);
}

}  // namespace
