// A text beside a picture mark: where the text goes for each anchor, and the two as one mark.

#include "text_mark_job.h"
#include "drawn_mark.h"
#include "types.h"

#include <gtest/gtest.h>

namespace {

// A 40 x 20 mark at (100, 50) and a 30 x 10 box, 5 apart: worked out by hand from the sides.
TEST(Beside, TheBoxGoesAwayFromTheEdgeTheMarkKeepsTo) {
  const QRect mark(100, 50, 40, 20);
  const struct {
    TAnchor Anchor;
    QPoint Expected;
  } cases[] = {
      {TAnchor::NorthWest, {145, 55}}, {TAnchor::North, {105, 75}},  {TAnchor::NorthEast, {65, 55}},
      {TAnchor::West, {145, 55}},      {TAnchor::Centre, {105, 75}}, {TAnchor::East, {65, 55}},
      {TAnchor::SouthWest, {145, 55}}, {TAnchor::South, {105, 35}},  {TAnchor::SouthEast, {65, 55}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlaceBeside(mark, QSize(30, 10), c.Anchor, 5), QRect(c.Expected, QSize(30, 10)))
        << AnchorName(c.Anchor).toStdString();
}

// A 4 x 2 picture mark keyed by black and a 2 x 2 drawn mark over its corner: one mark over
// both boxes, each key left out, the second's ink on top, blended by the second's alpha.
TEST(Beside, JoinedMarksAreOneMarkOnTheDrawnKey) {
  constexpr QRgb kRed = qRgb(200, 0, 0), kBlue = qRgb(0, 0, 200), kBlack = qRgb(0, 0, 0);
  QImage picture(4, 2, QImage::Format_RGB32);
  picture.fill(kRed);
  picture.setPixel(0, 0, kBlack);
  TMark first{picture, {}, {}};
  first.Rule.ColorKey = true;
  first.Rule.Key = RgbToColor(kBlack);
  QImage drawn(2, 2, QImage::Format_RGB32);
  drawn.fill(kDrawnMarkKey);
  drawn.setPixel(0, 0, kBlue);
  TMark second{drawn, {}, {}};
  second.Rule.AlphaBlend = true;
  second.Rule.AlphaBlendValue = 90;
  second.Rule.ColorKey = true;
  second.Rule.Key = RgbToColor(kDrawnMarkKey);

  const TPlacedMark joined = JoinMarks({first, QRect(0, 0, 4, 2)}, {second, QRect(3, 1, 2, 2)});
  ASSERT_EQ(joined.Where, QRect(0, 0, 5, 3));
  const QImage& pixels = joined.Mark.Pixels;
  const struct {
    QPoint At;
    QRgb Expected;
  } cases[] = {
      {{0, 0}, kDrawnMarkKey},  // the first's key
      {{1, 0}, kRed},          {{3, 0}, kRed},
      {{3, 1}, kBlue},                                   // the second's ink over the first
      {{4, 1}, kDrawnMarkKey},                           // the second's key
      {{3, 2}, kDrawnMarkKey}, {{0, 2}, kDrawnMarkKey},  // in neither
  };
  for (const auto& c : cases)
    EXPECT_EQ(pixels.pixel(c.At), c.Expected) << c.At.x() << "," << c.At.y();
  EXPECT_TRUE(joined.Mark.Rule.ColorKey);
  EXPECT_EQ(ColorToRgb(joined.Mark.Rule.Key), kDrawnMarkKey);
  EXPECT_EQ(joined.Mark.Rule.AlphaBlendValue, 90);
}

}  // namespace
