#include "halftone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A source of pseudo-random colours, so that every pixel weighs in differently.
QImage NoisePicture(int width, int height, QImage::Format format) {
  QImage image(width, height, QImage::Format_RGB32);
  unsigned state = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      image.setPixel(x, y, 0xFF000000u | (state >> 8));
    }
  return image.convertToFormat(format);
}

// The exact area average of target pixel (tx, ty), one channel, by brute force over the
// source pixels and the lengths of their overlap with the target pixel's cover.
double ExactAverage(const QImage& source, QSize target, int tx, int ty, int shift) {
  const double sx = double(source.width()) / target.width();
  const double sy = double(source.height()) / target.height();
  const auto overlap = [](double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
  };
  double sum = 0;
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x) {
      const double area =
          overlap(tx * sx, (tx + 1) * sx, x, x + 1) * overlap(ty * sy, (ty + 1) * sy, y, y + 1);
      sum += area * ((source.pixel(x, y) >> shift) & 0xFF);
    }
  return sum / (sx * sy);
}

// Each channel must be the exact average rounded to nearest; at a half either neighbour.
void ExpectExactAverages(const QImage& source, QSize targetSize, QRect region) {
  const QImage result = HalftoneResample(source, targetSize, region);
  ASSERT_EQ(result.size(), region.size());
  ASSERT_EQ(result.format(), QImage::Format_RGB32);
  for (int y = 0; y < region.height(); ++y)
    for (int x = 0; x < region.width(); ++x)
      for (int shift : {0, 8, 16}) {
        const double exact =
            ExactAverage(source, targetSize, region.left() + x, region.top() + y, shift);
        const int got = int((result.pixel(x, y) >> shift) & 0xFF);
        EXPECT_LT(std::abs(got - exact), 0.5 + 1e-3)
            << source.width() << "x" << source.height() << " -> " << targetSize.width() << "x"
            << targetSize.height() << " at " << x << "," << y << " shift " << shift;
      }
}

}  // namespace

TEST(HalftoneTest, EveryTargetPixelIsTheAreaWeightedAverage) {
  struct Case {
    int sw, sh, tw, th;
  } cases[] = {
      {7, 5, 3, 2},   // shrink, non-integer ratios
      {9, 7, 4, 5},   // shrink one way, enlarge the other
      {3, 5, 7, 11},  // enlarge, non-integer ratios
      {6, 4, 3, 2},   // halving
      {5, 3, 5, 3},   // same size
      {11, 1, 3, 1},  // one row
  };
  for (const Case& c : cases)
    for (QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_BGR888, QImage::Format_Indexed8})
      ExpectExactAverages(NoisePicture(c.sw, c.sh, format), QSize(c.tw, c.th),
                          QRect(0, 0, c.tw, c.th));
}

TEST(HalftoneTest, RegionIsTheSamePartOfTheWholeTarget) {
  const QImage source = NoisePicture(23, 17, QImage::Format_RGB32);
  const struct {
    QSize targetSize;
    QRect region;
  } cases[] = {
      {QSize(13, 29), QRect(4, 9, 6, 11)},  // enlarging vertically
      {QSize(31, 7), QRect(9, 2, 12, 4)},   // shrinking vertically
  };
  for (const auto& c : cases) {
    const QImage whole = HalftoneResample(source, c.targetSize, QRect(QPoint(0, 0), c.targetSize));
    EXPECT_EQ(HalftoneResample(source, c.targetSize, c.region), whole.copy(c.region));
    ExpectExactAverages(source, c.targetSize, c.region);
    // A region reaching outside the target is clipped to it.
    const QRect across(c.targetSize.width() - 3, -5, 10, 10);
    EXPECT_EQ(HalftoneResample(source, c.targetSize, across),
              whole.copy(across.intersected(whole.rect())));
    EXPECT_TRUE(HalftoneResample(source, c.targetSize, QRect(40, 40, 5, 5)).isNull());
  }
}

TEST(HalftoneTest, UniformPictureStaysUniform) {
  QImage source(37, 19, QImage::Format_RGB32);
  source.fill(qRgb(255, 1, 128));
  for (QSize size : {QSize(5, 3), QSize(100, 61), QSize(1, 1)}) {
    const QImage result = HalftoneResample(source, size, QRect(QPoint(0, 0), size));
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) ASSERT_EQ(result.pixel(x, y), qRgb(255, 1, 128));
  }
}

// Rows of pixels, 'k' the key, '1' and '2' two inks, resampled to one pixel per case.
TEST(HalftoneTest, KeyPixelsLendNoColourAndWinOnlyWhereTheyCoverMoreThanHalf) {
  constexpr QRgb kKey = qRgb(100, 100, 100), kInk1 = qRgb(200, 40, 10), kInk2 = qRgb(0, 160, 30);
  const struct {
    const char* Row;
    int TargetWidth;
    QRgb Expected;
  } cases[] = {
      {"kkk1", 1, kKey},  {"kk11", 1, kInk1},  // half each: the ink stays
      {"k111", 1, kInk1}, {"12kk", 1, qRgb(100, 100, 20)},
      {"12kkk", 1, kKey}, {"k12", 1, qRgb(100, 100, 20)},  // the inks' own average, no grey in it
      {"kk1", 2, kKey},                                    // the first pixel: 1.5 key
  };
  for (const auto& c : cases) {
    const int width = int(std::strlen(c.Row));
    QImage source(width, 1, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x)
      source.setPixel(x, 0, c.Row[x] == 'k' ? kKey : c.Row[x] == '1' ? kInk1 : kInk2);
    const QSize size(c.TargetWidth, 1);
    EXPECT_EQ(HalftoneResample(source, size, QRect(QPoint(0, 0), size), kKey).pixel(0, 0),
              c.Expected)
        << c.Row;
  }
}

TEST(HalftoneTest, InkThatAveragesToTheKeyColourStaysVisible) {
  constexpr QRgb kKey = qRgb(100, 100, 100);
  QImage source(2, 1, QImage::Format_RGB32);
  source.setPixel(0, 0, qRgb(99, 99, 99));
  source.setPixel(1, 0, qRgb(101, 101, 101));
  const QRgb result = HalftoneResample(source, {1, 1}, {0, 0, 1, 1}, kKey).pixel(0, 0);
  EXPECT_NE(result, kKey);
  EXPECT_LE(std::abs(qBlue(result) - 100), 1);
  EXPECT_EQ(qRed(result), 100);
}
