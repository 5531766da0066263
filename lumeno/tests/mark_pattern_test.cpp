// Tiled and turned marks: the tiles' corners and the turned boxes worked out by hand, and
// the layer they make over a picture.

#include "mark_pattern.h"
#include "drawn_mark.h"
#include "types.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TileCase {
  const char* Name;
  QRect First;
  QSize Picture;
  double Spacing;
  std::vector<int> Xs, Ys;  // the grid's columns and rows
};

const TileCase kTiles[] = {
    // Steps 45 x 30: one column and one row before the first reach into the picture.
    {"half gap", {50, 40, 30, 20}, {200, 100}, 0.5, {5, 50, 95, 140, 185}, {10, 40, 70}},
    {"no gap", {0, 0, 100, 100}, {250, 100}, 0, {0, 100, 200}, {0}},
    // Steps 40: the next tile would start on the picture's far edge.
    {"partly outside", {-10, -10, 20, 20}, {30, 30}, 1, {-10}, {-10}},
    // Steps 50 x 10 from the bottom right corner back to the top left.
    {"from a corner",
     {170, 90, 40, 8},
     {200, 100},
     0.25,
     {-30, 20, 70, 120, 170},
     {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
};

TEST(MarkPattern, TilesFromThePlacedMarkAcrossTheWholePicture) {
  for (const TileCase& c : kTiles) {
    std::vector<QPoint> expected;
    for (const int y : c.Ys)
      for (const int x : c.Xs) expected.emplace_back(x, y);
    EXPECT_EQ(TilePositions(c.First, c.Picture, c.Spacing), expected) << c.Name;
  }
}

TEST(MarkPattern, TurnedBoxes) {
  const struct {
    double Angle;
    QSize Expected;
  } cases[] = {
      {0, {40, 20}},
      {90, {20, 40}},
      {-90, {20, 40}},
      {180, {40, 20}},
      {360, {40, 20}},
      // 60 x 0.7071 = 42.4; 40 x 0.866 + 20 x 0.5 = 44.6 by 40 x 0.5 + 20 x 0.866 = 37.3.
      {45, {43, 43}},
      {30, {45, 38}},
      {-30, {45, 38}},
      {150, {45, 38}},
  };
  for (const auto& c : cases) EXPECT_EQ(TurnedSize(QSize(40, 20), c.Angle), c.Expected) << c.Angle;
}

QImage Filled(QSize size, QRgb colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

TLayerRule Blended() {
  TLayerRule rule;
  rule.AlphaBlend = true;
  rule.AlphaBlendValue = 200;
  return rule;
}

TEST(MarkPattern, AQuarterTurnClockwisePutsTheLeftOnTopAboutTheSameCentre) {
  QImage mark = Filled({40, 20}, qRgb(255, 0, 0));
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 40; ++x) mark.setPixel(x, y, qRgb(0, 0, 255));
  const TScreenLayer layer =
      PatternLayer(mark, Blended(), {100, 100, 40, 20}, {400, 300}, {90, {}});
  EXPECT_EQ(layer.Pixels.size(), QSize(20, 40));
  EXPECT_EQ(layer.Origin, QPoint(110, 90));
  EXPECT_EQ(layer.Pixels.pixel(10, 5), qRgb(255, 0, 0));
  EXPECT_EQ(layer.Pixels.pixel(10, 35), qRgb(0, 0, 255));
  EXPECT_TRUE(layer.Rule.ColorKey);
  EXPECT_EQ(layer.Rule.AlphaBlendValue, 200);
}

TEST(MarkPattern, AnEighthTurnKeysItsCornersKeepingTheMarksOwnKey) {
  TLayerRule keyed = Blended();
  keyed.ColorKey = true;
  keyed.Key = RgbToColor(qRgb(0, 0, 0));
  QImage mark = Filled({20, 20}, qRgb(255, 255, 255));
  mark.setPixel(10, 10, qRgb(0, 0, 0));
  const TScreenLayer layer = PatternLayer(mark, keyed, {0, 0, 20, 20}, {100, 100}, {45, {}});
  EXPECT_EQ(layer.Pixels.size(), QSize(29, 29));
  EXPECT_EQ(layer.Origin, QPoint(-4, -4));
  EXPECT_EQ(ColorToRgb(layer.Rule.Key), qRgb(0, 0, 0));
  EXPECT_EQ(layer.Pixels.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(layer.Pixels.pixel(28, 28), qRgb(0, 0, 0));
  EXPECT_EQ(layer.Pixels.pixel(14, 4), qRgb(255, 255, 255));
}

TEST(MarkPattern, TilesAreOneLayerOverThePictureKeyedBetween) {
  QImage mark = Filled({10, 10}, qRgb(0, 200, 0));
  mark.setPixel(0, 0, kDrawnMarkKey);  // ink of the key's colour moves off it
  const TScreenLayer layer = PatternLayer(mark, Blended(), {0, 0, 10, 10}, {50, 30}, {0, 1.0});
  ASSERT_EQ(layer.Pixels.size(), QSize(50, 30));
  EXPECT_EQ(layer.Origin, QPoint(0, 0));
  EXPECT_TRUE(layer.Rule.ColorKey);
  EXPECT_EQ(ColorToRgb(layer.Rule.Key), kDrawnMarkKey);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 50; ++x) {
      const bool onTile = x % 20 < 10 && y % 20 < 10;
      const QRgb expected = !onTile                      ? kDrawnMarkKey
                            : x % 20 == 0 && y % 20 == 0 ? qRgb(255, 1, 255)
                                                         : qRgb(0, 200, 0);
      ASSERT_EQ(layer.Pixels.pixel(x, y), expected) << x << "," << y;
    }
}

}  // namespace
