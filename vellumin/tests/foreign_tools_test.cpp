// Comments written by the IJG tools and exiftool are read right, and what vellumin writes is read
// right by rdjpgcom and leaves the picture's pixels as they were.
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

  QTemporaryDir dir_;
  QString photo_;
};

TEST_F(ForeignToolsTest, ReadsTheCommentThatWrjpgcomWrites) {
  RequireTools({"wrjpgcom"});
  const QByteArray out = RunTool("wrjpgcom", {"-comment", "written by wrjpgcom", photo_});
  WriteFile(photo_, out);
  EXPECT_EQ(readComment(), QList<QByteArray>{"written by wrjpgcom"});

  // Saving replaces that comment instead of adding a second one.
  WriteJpegComment(photo_, "replaced", false);
  EXPECT_EQ(RunTool("rdjpgcom", {photo_}), "replaced\n");
}

TEST_F(ForeignToolsTest, ReadsTheCommentThatExiftoolWrites) {
  RequireTools({"exiftool"});
  RunTool("exiftool", {"-q", "-overwrite_original", "-Comment=first line\nsecond line", photo_});
  EXPECT_EQ(readComment(), (QList<QByteArray>{"first line", "second line"}));
}

TEST_F(ForeignToolsTest, WhatVelluminWritesRdjpgcomReadsAndThePixelsStay) {
  RequireTools({"rdjpgcom", "djpeg"});
  const QByteArray pixels = RunTool("djpeg", {"-pnm", photo_});
  WriteJpegComment(photo_, "line one\r\nline two", false);
  EXPECT_EQ(RunTool("rdjpgcom", {"-raw", photo_}), "line one\r\nline two\n");
  EXPECT_EQ(RunTool("djpeg", {"-pnm", photo_}), pixels);

  WriteJpegComment(photo_, QByteArray(kMaxCommentBytes, 'z'), false);
  EXPECT_EQ(RunTool("rdjpgcom", {"-raw", photo_}), QByteArray(kMaxCommentBytes, 'z') + "\n");
  EXPECT_EQ(RunTool("djpeg", {"-pnm", photo_}), pixels);
}

}  // namespace
