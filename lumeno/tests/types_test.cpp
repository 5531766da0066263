/*
 * Pins down the edge cases of three groups of helpers: scaled integer division, file extensions
 * and picture size limits. The tests share no state, so they can run in any order.
 */
#include "types.h"

#include <gtest/gtest.h>

TEST(MulDivTest, RoundsHalvesAwayFromZeroAndReportsOverflow) {
  // 10 * 1 / 4 is 2.5 and gives 3, while 2.25 gives 2; a zero divisor and a result beyond int both
  // give -1.
  struct Case {
    int a, b, c, expected;
  } cases[] = {
      {10, 1, 4, 3},          {10, 1, -4, -3},   {-10, 1, 4, -3},
      {9, 1, 4, 2},           {7, 1, 0, -1},     {0, 5, 3, 0},
      {0x7FFFFFFF, 2, 1, -1}, {200, 29, 60, 97}, {-0x7FFFFFFF, 1, 1, -0x7FFFFFFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(FileExtTest, ExtensionStartsAtLastDotAfterLastSlash) {
  EXPECT_EQ(ExtractFileExt("/home/a/PHOTO.JPG"), ".JPG");
  // The dot belongs to a folder name, so it starts no extension.
  EXPECT_EQ(ExtractFileExt("/home/old.dir/file"), "");
  EXPECT_EQ(ExtractFileExt("photo."), ".");
  EXPECT_EQ(ExtractFileExt("photo"), "");
  EXPECT_EQ(ChangeFileExt("/a.b/photo.jpeg", ".bmp"), "/a.b/photo.bmp");
  EXPECT_EQ(ChangeFileExt("/a.b/photo", ".bmp"), "/a.b/photo.bmp");
}

TEST(CheckPictureSizeTest, RefusesEmptyAndOversizedPicturesWithoutOverflow) {
  EXPECT_NO_THROW(CheckPictureSize(1, 1));
  EXPECT_NO_THROW(CheckPictureSize(MaxPictureWidth, 4));
  // Height is bound only by the pixel count; the same count laid out as one row is refused below.
  EXPECT_NO_THROW(CheckPictureSize(1, MaxPicturePixels));
  // 2^32 x 2^32 would wrap to 0 in 64 bits, and INT64_MAX x 2 to -2, so a plain product compared
  // with the limit would let both through.
  const std::int64_t refused[][2] = {{0, 1},
                                     {1, -1},
                                     {MaxPictureWidth + 1, 1},
                                     {MaxPicturePixels, 1},
                                     {MaxPicturePixels + 1, 1},
                                     {1 << 15, (1 << 13) + 1},
                                     {std::int64_t(1) << 32, std::int64_t(1) << 32},
                                     {INT64_MAX, 2}};
  for (const auto& size : refused)
    EXPECT_THROW(CheckPictureSize(size[0], size[1]), EInvalidGraphic)
        << size[0] << " x " << size[1];
}
