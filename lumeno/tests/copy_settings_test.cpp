#include "copy_settings.h"

#include "bitmapstuff.h"

#include <gtest/gtest.h>

namespace {

// The longest side becomes the limit, the other its share of it rounded, never under 1
// pixel; what fits, and every size without a limit, stays.
TEST(CopySettingsTest, FitsTheLongestSideWithinTheLimit) {
  const struct {
    QSize Size;
    int Longest;
    QSize Expected;
  } cases[] = {
      {{6000, 4000}, 1600, {1600, 1067}}, {{4000, 6000}, 1600, {1067, 1600}},
      {{97, 61}, 40, {40, 25}},           {{5000, 3}, 100, {100, 1}},
      {{1600, 900}, 1600, {1600, 900}},   {{300, 200}, 1600, {300, 200}},
      {{6000, 4000}, 0, {6000, 4000}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SizeWithin(c.Size, c.Longest), c.Expected)
        << c.Size.width() << "x" << c.Size.height();
}

TEST(CopySettingsTest, ShrinksOnlyABitmapLargerThanTheLimit) {
  std::unique_ptr<TBitmap> bitmap = NewBitmap32Sized(30, 20, 0x0000FF);
  EXPECT_FALSE(FitWithin(*bitmap, 30));
  EXPECT_EQ(bitmap->Width(), 30);
  EXPECT_TRUE(FitWithin(*bitmap, 9));
  EXPECT_EQ(QSize(bitmap->Width(), bitmap->Height()), QSize(9, 6));
  EXPECT_EQ(bitmap->Image().pixel(4, 3) & 0xFFFFFF, 0xFF0000u);  // TColor 0x0000FF is red
}

}  // namespace
