/*
 * Checks how a JPEG becomes a preview: the size it is shown at, the decoding scale in eighths that
 * suits that size, and the decoded image itself. The first two tests are pure size arithmetic,
 * while the others write small files to a temporary folder and decode them. The expected shown
 * sizes and scales follow from kArea, so a change to it means working them out again.
 */
#include "errors.h"
#include "fixtures.h"
#include "jpeg_preview.h"

#include <gtest/gtest.h>

namespace {

using namespace fixtures;

const QSize kArea(363, 272);

// The tighter side sets the scale: 1000x100 is limited by its width, giving 363 by 36.3 and so 36,
// while 364x272 is one pixel too wide and loses a row too, 271.25 becoming 271.
TEST(FitPreview, ShowsSmallPicturesAsTheyAreAndShrinksLargeOnes) {
  const struct {
    QSize picture, shown;
  } cases[] = {
      {{100, 50}, {100, 50}},     {{363, 272}, {363, 272}}, {{726, 544}, {363, 272}},
      {{1000, 100}, {363, 36}},   {{100, 1000}, {27, 272}}, {{364, 272}, {363, 271}},
      {{6000, 4000}, {363, 242}},
  };
  for (const auto& c : cases) EXPECT_EQ(FitPreview(c.picture, kArea), c.shown) << c.picture.width();
}

TEST(PreviewScaleEighths, TheSmallestScaleThatCoversTheShownSize) {
  const struct {
    QSize picture;
    int eighths;
  } cases[] = {
      {{6000, 4000}, 1}, {{800, 600}, 4},   {{1600, 1200}, 2},
      {{200, 100}, 8},   {{2904, 2176}, 1}, {{2896, 2000}, 2},
  };
  // 2904x2176 at one eighth is exactly 363x272, which is enough; 2896x2000 would be 362 wide, one
  // short of the 363 shown, so it takes two eighths.
  for (const auto& c : cases) {
    EXPECT_EQ(PreviewScaleEighths(c.picture, kArea), c.eighths) << c.picture.width();
  }
}

TEST(DecodeJpegPreview, DecodesAtTheReducedScale) {
  const TemporaryFolder dir;
  const std::string path = dir.filePath("big.jpg");
  WriteFile(path, EncodeJpeg(1600, 1200));
  const Preview preview = DecodeJpegPreview(path, kArea);
  EXPECT_EQ(preview.pictureSize, QSize(1600, 1200));
  EXPECT_EQ(preview.image.size(), QSize(400, 300));
  // The gradient runs from black to full red across the picture, blue to green down it.
  const QRgb left = preview.image.pixel(0, 150), right = preview.image.pixel(399, 150);
  // JPEG is lossy, so the ends of the gradient are only near 0 and 255.
  EXPECT_LT(qRed(left), 16);
  EXPECT_GT(qRed(right), 239);
  EXPECT_EQ(qAlpha(right), 255);
}

TEST(DecodeJpegPreview, ShowsAPhotoUprightByItsExifOrientation) {
  // Stored, red grows to the right and green downward; each orientation puts another stored
  // corner at the top left of the preview, and the quarter turns swap its sides.
  const struct {
    int orientation;
    QSize pictureSize;
    bool redTopLeft, greenTopLeft;
  } cases[] = {
      {1, {1600, 1200}, false, false},
      {3, {1600, 1200}, true, true},
      {6, {1200, 1600}, false, true},
      {8, {1200, 1600}, true, false},
  };
  const TemporaryFolder dir;
  const std::string jpeg = EncodeJpeg(1600, 1200);
  for (const auto& c : cases) {
    const std::string path = dir.filePath("turned.jpg");
    // The split relies on the file starting with a 2-byte start marker and an 18-byte JFIF
    // segment, so the Exif segment lands between whole segments.
    WriteFile(path, jpeg.substr(0, 20) + ExifApp1(c.orientation) + jpeg.substr(20));
    const Preview preview = DecodeJpegPreview(path, kArea);
    EXPECT_EQ(preview.pictureSize, c.pictureSize) << c.orientation;
    EXPECT_EQ(preview.image.size(), c.pictureSize / 4) << c.orientation;
    const QRgb topLeft = preview.image.pixel(2, 2);
    EXPECT_EQ(qRed(topLeft) > 128, c.redTopLeft) << c.orientation;
    EXPECT_EQ(qGreen(topLeft) > 128, c.greenTopLeft) << c.orientation;
  }
}

TEST(DecodeJpegPreview, ACorruptFileIsAnError) {
  const TemporaryFolder dir;
  const std::string path = dir.filePath("bad.jpg");
  WriteFile(path, Soi() + App0() + "not a picture");
  EXPECT_THROW(DecodeJpegPreview(path, kArea), Exception);
  EXPECT_THROW(DecodeJpegPreview(dir.filePath("missing.jpg"), kArea), EFOpenError);
}

}  // namespace
