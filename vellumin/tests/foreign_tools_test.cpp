// Comments written by the IJG tools, jhead and exiftool are read right, and what vellumin writes
// reads right in rdjpgcom and exiftool and leaves the picture's pixels as they were.
#include "JPEG_Utils.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace fixtures;

class ForeignToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    photo_ = dir_.filePath("photo.jpg");
    WriteFile(photo_, EncodeJpeg(40, 30));
  }
  static void RequireTools(const std::vector<std::string>& tools) {
    for (const std::string& tool : tools) {
      if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
  }
  std::vector<std::string> readComment() const {
    std::vector<std::string> lines;
    ReadJpegComment(photo_, lines);
    return lines;
  }
  void wrjpgcom(const std::string& comment) const {
    WriteFile(photo_, RunTool("wrjpgcom", {"-comment", comment, photo_}));
  }
  // Each comment segment as exiftool lists it, and as rdjpgcom prints it (each ends with a break).
  std::vector<std::string> exiftoolComments() const {
    std::vector<std::string> comments;
    const std::string listed = RunTool("exiftool", {"-a", "-s3", "-Comment", photo_});
    for (std::size_t start = 0, end = 0; start < listed.size(); start = end + 1) {
      end = listed.find('\n', start);
      if (end == std::string::npos) end = listed.size();
      comments.push_back(listed.substr(start, end - start));
    }
    return comments;
  }
  std::string rdjpgcom() const { return RunTool("rdjpgcom", {"-raw", photo_}); }

  TemporaryFolder dir_;
  std::string photo_;
};

// A long text of letters and digits only (exiftool trims the blanks at the end of a value), so
// that every tool shows each part as it is.
std::string LongText(std::size_t size) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = alphabet[(i * 7 + i / 61) % alphabet.size()];
  return text;
}

std::string WithoutLineBreaks(std::string text) {
  std::erase(text, '\n');
  return text;
}

TEST_F(ForeignToolsTest, SeveralCommentsAreAllReadAndAllReplaced) {
  RequireTools({"wrjpgcom", "rdjpgcom", "exiftool"});
  wrjpgcom("first comment");
  wrjpgcom("second comment");
  ASSERT_EQ(exiftoolComments(), (std::vector<std::string>{"first comment", "second comment"}));
  ASSERT_EQ(rdjpgcom(), "first comment\nsecond comment\n");
  EXPECT_EQ(readComment(), (std::vector<std::string>{"first comment", "second comment"}));

  // Saving replaces both instead of leaving the second one behind.
  WriteJpegComment(photo_, "replaced", false);
  EXPECT_EQ(exiftoolComments(), std::vector<std::string>{"replaced"});
  EXPECT_EQ(rdjpgcom(), "replaced\n");
}

TEST_F(ForeignToolsTest, ExiftoolsFullAndSplitCommentsReadWholeAndSurviveASave) {
  RequireTools({"exiftool", "rdjpgcom"});
  for (const std::size_t size : {kMaxSegmentTextBytes, std::size_t{100'000}}) {
    const std::string text = LongText(size);
    WriteFile(dir_.filePath("comment.txt"), text);
    RunTool("exiftool",
            {"-q", "-overwrite_original", "-Comment<=" + dir_.filePath("comment.txt"), photo_});
    const std::string written = ReadFile(photo_);
    ASSERT_EQ(written.substr(written.find("\xFF\xFE"), 4),
              "\xFF\xFE\xFF\xFF");  // a full segment: length FF FF
    EXPECT_EQ(readComment(), std::vector<std::string>{text}) << size;

    // An unchanged save keeps the text; a new one leaves no tail of the old.
    WriteJpegComment(photo_, JoinCommentLines(readComment(), "\r\n"), false);
    EXPECT_EQ(Join(exiftoolComments(), ""), text) << size;
    EXPECT_EQ(WithoutLineBreaks(rdjpgcom()), text) << size;
    WriteJpegComment(photo_, "short", false);
    EXPECT_EQ(exiftoolComments(), std::vector<std::string>{"short"}) << size;
  }
}

TEST_F(ForeignToolsTest, WhatVelluminSplitsExiftoolAndRdjpgcomReadAsTheySplitIt) {
  RequireTools({"exiftool", "rdjpgcom"});
  const std::string text = LongText(3 * kMaxSegmentTextBytes - 7);
  WriteJpegComment(photo_, text, false);
  const std::vector<std::string> parts = {text.substr(0, kMaxSegmentTextBytes),
                                          text.substr(kMaxSegmentTextBytes, kMaxSegmentTextBytes),
                                          text.substr(2 * kMaxSegmentTextBytes)};
  EXPECT_EQ(exiftoolComments(), parts);
  EXPECT_EQ(rdjpgcom(), Join(parts, "\n") + '\n');
}

TEST_F(ForeignToolsTest, ReadsTheCommentsOfJheadAndExiftoolAndJheadReadsOurs) {
  RequireTools({"jhead", "exiftool"});
  RunTool("jhead", {"-cl", "written by jhead", photo_});
  EXPECT_EQ(readComment(), std::vector<std::string>{"written by jhead"});

  RunTool("exiftool", {"-q", "-overwrite_original", "-Comment=first line\nsecond line", photo_});
  EXPECT_EQ(readComment(), (std::vector<std::string>{"first line", "second line"}));

  WriteJpegComment(photo_, "written by vellumin", false);
  EXPECT_NE(RunTool("jhead", {photo_}).find("Comment      : written by vellumin\n"),
            std::string::npos);
}

TEST_F(ForeignToolsTest, WhatVelluminWritesRdjpgcomReadsAndThePixelsStay) {
  RequireTools({"rdjpgcom", "djpeg"});
  const std::string pixels = RunTool("djpeg", {"-pnm", photo_});
  WriteJpegComment(photo_, "line one\r\nline two", false);
  EXPECT_EQ(rdjpgcom(), "line one\r\nline two\n");
  EXPECT_EQ(RunTool("djpeg", {"-pnm", photo_}), pixels);

  WriteJpegComment(photo_, LongText(200'000), false);
  EXPECT_EQ(RunTool("djpeg", {"-pnm", photo_}), pixels);
}

// JFIF and Exif want their segments first: the comment goes behind them, where `file`, exiftool
// and jhead find all three, and the picture still decodes without a warning.
TEST_F(ForeignToolsTest, TheCommentGoesBehindJfifAndExifWhereEveryToolFindsThem) {
  RequireTools({"file", "exiftool", "jhead", "djpeg"});
  const std::string jpeg = EncodeJpeg(40, 30);
  // The encoder's JFIF APP0 ends at byte 20; the Exif segment follows it.
  WriteFile(photo_, jpeg.substr(0, 20) + ExifApp1(6) + jpeg.substr(20));
  WriteJpegComment(photo_, "behind the application segments", false);

  const std::string described = RunTool("file", {"-b", photo_});
  EXPECT_NE(described.find("JFIF standard"), std::string::npos) << described;
  EXPECT_NE(described.find("comment: \"behind the application segments\""), std::string::npos)
      << described;
  EXPECT_EQ(RunTool("exiftool", {"-s3", "-n", "-Orientation", "-Comment", photo_}),
            "6\nbehind the application segments\n");
  const std::string jhead = RunTool("jhead", {photo_});
  EXPECT_NE(jhead.find("Orientation  : rotate 90"), std::string::npos) << jhead;
  EXPECT_NE(jhead.find("Comment      : behind the application segments"), std::string::npos)
      << jhead;
  TemporaryFolder folder;
  const std::string warnings = folder.filePath("warnings");
  EXPECT_EQ(WaitForProgram(Start({"djpeg", "-outfile", "/dev/null", photo_}, warnings)), 0);
  EXPECT_EQ(ReadFile(warnings), "");
}

}  // namespace
