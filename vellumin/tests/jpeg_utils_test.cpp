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

TEST(IsJpegFileName, TakesTheJpegExtensionsInAnyAsciiCase) {
  const struct {
    const char* name;
    bool jpeg;
  } cases[] = {
      {"photo.jpg", true},
      {"PHOTO.JPG", true},
      {"/a/b.c/photo.Jpg", true},
      {"photo.jpeg", true},
      {"photo.JPE", true},
      {"photo.jfif", true},
      {"photo.JFiF", true},
      {"photo", false},
      {"photo.jp", false},
      {"photo.jfi", false},
      {"/dir.jpg/photo", false},
      {"photo.jpg.bak", false},
      {"photo.png", false},
      {"archive.tar.jpg", true},
      {"", false},
      {"photo.jpg ", false},
      // Only ASCII letters fold: a dotless capital I or a fullwidth letter is no "i" or "j".
      {"photo.JFİF", false},
      {"photo.\uFF2APG", false},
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
// comment "xy" makes of the file. A damaged structure is refused by both, naming its fault.
struct CommentCase {
  const char* name;
  QByteArray file;
  bool found;
  qint64 position;  // behind the marker when found, else 2
  QList<QByteArray> lines;
  QByteArray afterWrite;
  const char* fault = nullptr;  // what the refusal says, after the file's name
};

// A comment split the way exiftool splits it: a full segment, then the rest.
QByteArray SplitComment(const QByteArray& text) {
  return Com(text.left(kMaxSegmentTextBytes)) + Com(text.mid(kMaxSegmentTextBytes));
}

std::vector<CommentCase> CommentCases() {
  const QByteArray rest = App0() + Dqt() + ScanAndEnd();
  const QByteArray xy = Soi() + Com("xy");
  const QByteArray app1WithMarkerBytes = Segment(0xE1, QByteArray("ab\xFF\xFE\x00\x04zz", 8));
  const QByteArray oddApp = Segment(0xE2, QByteArray(1, '\0'));  // 5 bytes: the next one is odd
  const QByteArray full(kMaxSegmentTextBytes, 'f');
  const QByteArray tooShort = Bytes({0xFF, 0xFE, 0x00, 0x01});
  const QByteArray runsPastEnd = Bytes({0xFF, 0xFE, 0xFF, 0xFF}) + "abc";
  const QByteArray truncatedApp = Bytes({0xFF, 0xE1, 0x00, 0x40}) + "abc";
  const QByteArray truncatedCom = Bytes({0xFF, 0xFE, 0x00, 0x10}) + "abc";
  const auto damaged = [](const char* name, const QByteArray& file, const char* fault,
                          bool found = false, qint64 position = 2) {
    return CommentCase{name, file, found, position, {}, file, fault};
  };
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
      {"two comments, each on its own lines",
       Soi() + App0() + Com("one\r\n") + Dqt() + Com("two\nthree") + ScanAndEnd(),
       true,
       22,
       {"one", "two", "three"},
       xy + rest},
      {"an empty comment between two",
       Soi() + Com("a") + Com("") + Com("b") + rest,
       true,
       4,
       {"a", "b"},
       xy + rest},
      {"length FF FF: a full segment", Soi() + Com(full) + rest, true, 4, {full}, xy + rest},
      {"a full segment goes on in the next",
       Soi() + App0() + Com(full) + Com("\r\nnext line") + Com("own") + Dqt() + ScanAndEnd(),
       true,
       22,
       {full, "next line", "own"},
       xy + rest},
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
       xy + rest},
      {"fill bytes before a comment at the end",
       Soi() + Bytes({0xFF, 0xFF}) + Com("abc"),
       true,
       6,
       {"abc"},
       xy},
      {"length 2", Soi() + Com("") + rest, true, 4, {}, xy + rest},
      {"comment behind the scan data",
       Soi() + rest + Com("tail"),
       false,
       2,
       {},
       xy + rest + Com("tail")},
      {"headers only, no picture data", Soi() + Com("abc") + App0(), true, 4, {"abc"}, xy + App0()},
      damaged("length below 2", Soi() + tooShort + rest,
              "is damaged: the segment at byte 2 has a length below 2."),
      damaged("length FF FF running past the end", Soi() + runsPastEnd,
              "is damaged: the segment at byte 2 runs past the end of the file."),
      damaged("truncated segment", Soi() + App0() + truncatedApp,
              "is damaged: the segment at byte 20 runs past the end of the file."),
      damaged("truncated comment", Soi() + truncatedCom,
              "is damaged: the segment at byte 2 runs past the end of the file."),
      damaged("damage behind a sound comment", Soi() + Com("abc") + truncatedApp,
              "is damaged: the segment at byte 9 runs past the end of the file.", true, 4),
      damaged("no marker after the start", Soi() + QByteArray("garbage"),
              "is damaged: no segment begins at byte 2."),
      damaged("a second start marker", Soi() + App0() + Soi() + rest,
              "is damaged: no segment begins at byte 20."),
      damaged("ends inside a marker", Soi() + App0() + Bytes({0xFF, 0xFF}),
              "is damaged: the file ends inside the marker at byte 20."),
      damaged("ends inside a length field", Soi() + Bytes({0xFF, 0xFE, 0x00}),
              "is damaged: the file ends inside the segment at byte 2."),
      damaged("empty", {}, "is empty, not a JPEG file.", false, 0),
      damaged("no start marker", QByteArray("\x89PNG\r\n\x1a\n", 8) + "data",
              "is not a JPEG file: it does not begin with the JPEG start marker FF D8."),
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

// The text of the error that call throws; empty when it throws none.
template <typename E, typename F>
std::string ErrorText(F call) {
  try {
    call();
  } catch (const E& error) {
    return error.what();
  }
  return {};
}

// What a refusal of the file at path says: its name, then its fault.
std::string Refusal(const QString& path, const char* fault) {
  return fault ? '"' + path.toStdString() + "\" " + fault : std::string();
}

TEST_F(CommentFileTest, ReadJpegCommentShowsEveryCommentInFileOrder) {
  for (const CommentCase& c : CommentCases()) {
    WriteFile(path(), c.file);
    QList<QByteArray> lines{"previous"};
    const std::string error = ErrorText<EReadError>([&] { ReadJpegComment(path(), lines); });
    EXPECT_EQ(error, Refusal(path(), c.fault)) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST_F(CommentFileTest, WriteJpegCommentReplacesEveryCommentBehindTheStartMarker) {
  for (const CommentCase& c : CommentCases()) {
    WriteFile(path(), c.file);
    const std::string error = ErrorText<EReadError>([&] { WriteJpegComment(path(), "xy", false); });
    EXPECT_EQ(error, Refusal(path(), c.fault)) << c.name;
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

TEST_F(CommentFileTest, RefusesNamesThatAreNotJpegNames) {
  QList<QByteArray> lines;
  WriteFile(path("picture.png"), Soi() + Com("abc"));
  const std::string expected =
      Refusal(path("picture.png"),
              "is not a JPEG file name: it does not end in .jpg, .jpeg, .jpe or .jfif.");
  EXPECT_EQ(ErrorText<Exception>([&] { ReadJpegComment(path("picture.png"), lines); }), expected);
  EXPECT_EQ(ErrorText<Exception>([&] { WriteJpegComment(path("picture.png"), "x", false); }),
            expected);
  EXPECT_EQ(ReadFile(path("picture.png")), Soi() + Com("abc"));

  EXPECT_THROW(ReadJpegComment(path("missing.jpg"), lines), EFOpenError);
}

TEST_F(CommentFileTest, ALongCommentIsStoredInFullSegmentsAndReadBackWhole) {
  const QByteArray rest = App0() + Dqt() + ScanAndEnd();
  QByteArray text;
  for (int i = 0; text.size() < 2 * kMaxSegmentTextBytes + 10; ++i)
    text += QByteArray::number(i) + ' ';
  WriteFile(path(), Soi() + Com("old") + rest);
  WriteJpegComment(path(), text, false);
  const QByteArray stored = Soi() + Com(text.left(kMaxSegmentTextBytes)) +
                            Com(text.mid(kMaxSegmentTextBytes, kMaxSegmentTextBytes)) +
                            Com(text.mid(2 * kMaxSegmentTextBytes)) + rest;
  EXPECT_EQ(ReadFile(path()), stored);
  EXPECT_EQ(ReadFile(path()).mid(2, 4), Bytes({0xFF, 0xFE, 0xFF, 0xFF}));

  // An unchanged save keeps every byte.
  QList<QByteArray> lines;
  ReadJpegComment(path(), lines);
  EXPECT_EQ(lines, QList<QByteArray>{text});
  WriteJpegComment(path(), lines.join("\r\n"), false);
  EXPECT_EQ(ReadFile(path()), stored);

  // A comment of exactly one full segment needs no second one.
  WriteJpegComment(path(), text.left(kMaxSegmentTextBytes), false);
  EXPECT_EQ(ReadFile(path()), Soi() + Com(text.left(kMaxSegmentTextBytes)) + rest);
}

TEST_F(CommentFileTest, RefusesACommentLongerThanItStores) {
  const QByteArray original = Soi() + Com("old") + App0();
  WriteFile(path(), original);
  const QByteArray tooLong(kMaxCommentBytes + 1, 'x');
  EXPECT_THROW(WriteJpegComment(path(), tooLong, false), Exception);
  EXPECT_EQ(ReadFile(path()), original);

  // Nor does it read one: a file could make it hold any amount.
  WriteFile(path(), Soi() + SplitComment(tooLong.left(kMaxSegmentTextBytes + 1)) + App0());
  QList<QByteArray> lines;
  ReadJpegComment(path(), lines);
  EXPECT_EQ(lines.size(), 1);
  QByteArray huge = Soi();
  for (qsizetype size = 0; size <= kMaxCommentBytes; size += kMaxSegmentTextBytes) {
    huge += Com(tooLong.left(kMaxSegmentTextBytes));
  }
  WriteFile(path(), huge);
  EXPECT_EQ(ErrorText<EReadError>([&] { ReadJpegComment(path(), lines); }),
            Refusal(path(),
                    QString("holds a comment of %1 bytes; vellumin reads at most %2.")
                        .arg((huge.size() - 2) / (kMaxSegmentTextBytes + 4) * kMaxSegmentTextBytes)
                        .arg(kMaxCommentBytes)
                        .toStdString()
                        .c_str()));
  EXPECT_TRUE(lines.isEmpty());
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

TEST_F(CommentFileTest, KeepDateKeepsTheDateTheFileHasWhenSaved) {
  WriteFile(path(), Soi() + App0());
  const FileTime shown = FileTime{1'609'459'200} * 1'000'000'000;  // 2021-01-01, when it was read
  ASSERT_EQ(SetModificationTime(path(), shown), 0);
  QList<QByteArray> lines;
  ReadJpegComment(path(), lines);
  // Another program touches the file after it was read: its date is the one to keep.
  const FileTime changed = FileTime{1'700'000'000} * 1'000'000'000 + 123'456'789;
  ASSERT_EQ(SetModificationTime(path(), changed), 0);

  WriteJpegComment(path(), "kept", true);
  EXPECT_EQ(GetModificationTime(path()), changed);

  WriteJpegComment(path(), "not kept", false);
  EXPECT_GT(GetModificationTime(path()), changed);
  EXPECT_EQ(GetModificationTime(path("missing.jpg")), std::nullopt);
}

}  // namespace
