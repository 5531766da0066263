// Comments written by the IJG tools, jhead and exiftool are read right, and what vellumin writes
// reads right in rdjpgcom and exiftool and leaves the picture's pixels as they were.
#include "JPEG_Utils.h"
#include "fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace fixtures;

class ForeignToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    photo_ = dir_.filePath("photo.jpg");
    WriteFile(photo_, EncodeJpeg(40, 30));
  }
  static void RequireTools(const QStringList& tools) {
    for (const QString& tool : tools) {
      if (!HasTool(tool)) GTEST_SKIP() << tool.toStdString() << " is not installed";
    }
  }
  QList<QByteArray> readComment() const {
    QList<QByteArray> lines;
    ReadJpegComment(photo_, lines);
    return lines;
  }
  void wrjpgcom(const QByteArray& comment) const {
    WriteFile(photo_, RunTool("wrjpgcom", {"-comment", comment, photo_}));
  }
  // Each comment segment as exiftool lists it, and as rdjpgcom prints it (each ends with a break).
  QList<QByteArray> exiftoolComments() const {
    QList<QByteArray> comments = RunTool("exiftool", {"-a", "-s3", "-Comment", photo_}).split('\n');
    comments.removeLast();
    return comments;
  }
  QByteArray rdjpgcom() const { return RunTool("rdjpgcom", {"-raw", photo_}); }

  QTemporaryDir dir_;
  QString photo_;
};

// A long text of letters and digits only (exiftool trims the blanks at the end of a value), so
// that every tool shows each part as it is.
QByteArray LongText(qsizetype size) {
  const QByteArray alphabet = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  QByteArray text(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) text[i] = alphabet[(i * 7 + i / 61) % alphabet.size()];
  return text;
}

TEST_F(ForeignToolsTest, SeveralCommentsAreAllReadAndAllReplaced) {
  RequireTools({"wrjpgcom", "rdjpgcom", "exiftool"});
  wrjpgcom("first comment");
  wrjpgcom("second comment");
  ASSERT_EQ(exiftoolComments(), (QList<QByteArray>{"first comment", "second comment"}));
  ASSERT_EQ(rdjpgcom(), "first comment\nsecond comment\n");
  EXPECT_EQ(readComment(), (QList<QByteArray>{"first comment", "second comment"}));

  // Saving replaces both instead of leaving the second one behind.
  WriteJpegComment(photo_, "replaced", false);
  EXPECT_EQ(exiftoolComments(), QList<QByteArray>{"replaced"});
  EXPECT_EQ(rdjpgcom(), "replaced\n");
}

TEST_F(ForeignToolsTest, ExiftoolsFullAndSplitCommentsReadWholeAndSurviveASave) {
  RequireTools({"exiftool", "rdjpgcom"});
  for (const qsizetype size : {qsizetype{kMaxSegmentTextBytes}, qsizetype{100'000}}) {
    const QByteArray text = LongText(size);
    WriteFile(dir_.filePath("comment.txt"), text);
    RunTool("exiftool",
            {"-q", "-overwrite_original", "-Comment<=" + dir_.filePath("comment.txt"), photo_});
    const QByteArray written = ReadFile(photo_);
    ASSERT_EQ(written.mid(ReadFile(photo_).indexOf("\xFF\xFE"), 4),
              QByteArray("\xFF\xFE\xFF\xFF", 4));  // a full segment: length FF FF
    EXPECT_EQ(readComment(), QList<QByteArray>{text}) << size;

    // An unchanged save keeps the text; a new one leaves no tail of the old.
    WriteJpegComment(photo_, readComment().join("\r\n"), false);
    EXPECT_EQ(exiftoolComments().join(), text) << size;
    EXPECT_EQ(rdjpgcom().replace("\n", ""), text) << size;
    WriteJpegComment(photo_, "short", false);
    EXPECT_EQ(exiftoolComments(), QList<QByteArray>{"short"}) << size;
  }
}

TEST_F(ForeignToolsTest, WhatVelluminSplitsExiftoolAndRdjpgcomReadAsTheySplitIt) {
  RequireTools({"exiftool", "rdjpgcom"});
  const QByteArray text = LongText(3 * kMaxSegmentTextBytes - 7);
  WriteJpegComment(photo_, text, false);
  const QList<QByteArray> parts = {text.left(kMaxSegmentTextBytes),
                                   text.mid(kMaxSegmentTextBytes, kMaxSegmentTextBytes),
                                   text.mid(2 * kMaxSegmentTextBytes)};
  EXPECT_EQ(exiftoolComments(), parts);
  EXPECT_EQ(rdjpgcom(), parts.join('\n') + '\n');
}

TEST_F(ForeignToolsTest, ReadsTheCommentsOfJheadAndExiftoolAndJheadReadsOurs) {
  RequireTools({"jhead", "exiftool"});
  RunTool("jhead", {"-cl", "written by jhead", photo_});
  EXPECT_EQ(readComment(), QList<QByteArray>{"written by jhead"});

  RunTool("exiftool", {"-q", "-overwrite_original", "-Comment=first line\nsecond line", photo_});
  EXPECT_EQ(readComment(), (QList<QByteArray>{"first line", "second line"}));

  WriteJpegComment(photo_, "written by vellumin", false);
  EXPECT_TRUE(RunTool("jhead", {photo_}).contains("Comment      : written by vellumin\n"));
}

TEST_F(ForeignToolsTest, WhatVelluminWritesRdjpgcomReadsAndThePixelsStay) {
  RequireTools({"rdjpgcom", "djpeg"});
  const QByteArray pixels = RunTool("djpeg", {"-pnm", photo_});
  WriteJpegComment(photo_, "line one\r\nline two", false);
  EXPECT_EQ(rdjpgcom(), "line one\r\nline two\n");
  EXPECT_EQ(RunTool("djpeg", {"-pnm", photo_}), pixels);

  WriteJpegComment(photo_, LongText(200'000), false);
  EXPECT_EQ(RunTool("djpeg", {"-pnm", photo_}), pixels);
}

}  // namespace
