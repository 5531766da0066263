/*
 * Tests the bitmap helpers that rotate, resize and measure pictures, and one that maps a widget's
 * rectangle to the screen. Small pictures are written as grids of colours: BitmapOf turns a grid
 * into a 32-bit bitmap, the helper changes it in place, and PixelsOf turns it back for a
 * comparison of the whole. Besides the pixels, the tests fix what happens to the pixel format, the
 * transparency settings and empty input.
 */
#include "bitmapstuff.h"

#include "codec_ico.h"

#include <QBuffer>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pixels as colours, rows top first, for comparing small bitmaps as a whole.
using Pixels = std::vector<std::vector<TColor>>;

// Indexed by row first, then column, as in the grids of the tests.
Pixels PixelsOf(const TBitmap& bitmap) {
  Pixels pixels(bitmap.Height(), std::vector<TColor>(bitmap.Width()));
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) pixels[y][x] = RgbToColor(bitmap.Image().pixel(x, y));
  return pixels;
}

// The grid needs at least one row, and its first row sets the width for all. Pixels are written
// straight into the scan lines as 32-bit values, with the alpha byte set to opaque.
std::unique_ptr<TBitmap> BitmapOf(const Pixels& pixels) {
  std::unique_ptr<TBitmap> bitmap =
      NewBitmap32Sized(int(pixels[0].size()), int(pixels.size()), clNone);
  for (int y = 0; y < bitmap->Height(); ++y)
    for (int x = 0; x < bitmap->Width(); ++x)
      reinterpret_cast<QRgb*>(bitmap->ScanLine(y))[x] = 0xFF000000u | ColorToRgb(pixels[y][x]);
  return bitmap;
}

// Six different colours, so a pixel that lands in the wrong place cannot go unnoticed.
constexpr TColor A = 0x0000A0, B = 0x00B000, C = 0xC00000, D = 0x0D0D0D, E = 0x00EEEE, F = 0xF0F0F0;

}  // namespace

TEST(RotateTest, QuarterTurnsOfThreeByTwo) {
  const Pixels source = {{A, B, C}, {D, E, F}};
  // A left turn makes the right column the top row (C, F); a right turn makes the left column,
  // read upwards, the top row (D, A).
  const struct {
    void (*turn)(TBitmap&);
    Pixels expected;
  } cases[] = {
      {RotateBitmapLeft, {{C, F}, {B, E}, {A, D}}},
      {RotateBitmapRight, {{D, A}, {E, B}, {F, C}}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TBitmap> bitmap = BitmapOf(source);
    c.turn(*bitmap);
    EXPECT_EQ(PixelsOf(*bitmap), c.expected);
    EXPECT_EQ(bitmap->PixelFormat(), pf32bit);
  }
}

TEST(RotateTest, FullTurnsAndOppositeTurnsGiveBackThePicture) {
  // Wider and taller than a tile, with sides that are not multiples of it.
  Pixels source(150, std::vector<TColor>(97));
  // The multiplier is odd, so the low 24 bits differ for all 14550 pixels, and the largest
  // product, about 897 million, still fits an int.
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 97; ++x) source[y][x] = (y * 97 + x) * 0x0F0F1 & 0xFFFFFF;
  const std::vector<std::vector<void (*)(TBitmap&)>> sequences = {
      {RotateBitmapLeft, RotateBitmapLeft, RotateBitmapLeft, RotateBitmapLeft},
      {RotateBitmapRight, RotateBitmapRight, RotateBitmapRight, RotateBitmapRight},
      {RotateBitmapRight, RotateBitmapLeft},
  };
  for (const auto& sequence : sequences) {
    std::unique_ptr<TBitmap> bitmap = BitmapOf(source);
    for (auto turn : sequence) turn(*bitmap);
    EXPECT_EQ(PixelsOf(*bitmap), source);
  }
  std::unique_ptr<TBitmap> once = BitmapOf(source);
  RotateBitmapLeft(*once);
  // A left turn moves (x, y) to (y, 96 - x) here. These two corners are needed because the
  // sequences above would also pass if the turns did nothing.
  EXPECT_EQ(PixelsOf(*once)[96][0], source[0][0]);
  EXPECT_EQ(PixelsOf(*once)[0][149], source[149][96]);
}

TEST(RotateTest, TwentyFourBitComesOutThirtyTwoBitWithTheSameColours) {
  std::unique_ptr<TBitmap> bitmap = BitmapOf({{A, B, C}, {D, E, F}});
  bitmap->SetPixelFormat(pf24bit);
  RotateBitmapRight(*bitmap);
  EXPECT_EQ(bitmap->PixelFormat(), pf32bit);
  EXPECT_EQ(bitmap->Image().format(), QImage::Format_RGB32);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(PixelsOf(*bitmap), (Pixels{{D, A}, {E, B}, {F, C}}));
}

TEST(RotateTest, TransparentColourIsKeptFixedAndTheMarkIsDropped) {
  const struct {
    TTransparentMode mode;
    TColor expectedColour;
  } cases[] = {{tmFixed, B}, {tmAuto, D}};  // automatic: the former bottom-left pixel
  for (const auto& c : cases) {
    std::unique_ptr<TBitmap> bitmap = BitmapOf({{A, B, C}, {D, E, F}});
    bitmap->SetTransparent(true);
    // Without a colour set, the mode stays automatic. The picture's bottom-left pixel is D before
    // the turn and A after it, so the colour has to be taken before turning and then fixed.
    if (c.mode == tmFixed) bitmap->SetTransparentColor(B);
    RotateBitmapLeft(*bitmap);
    EXPECT_FALSE(bitmap->Transparent());
    EXPECT_EQ(bitmap->TransparentMode(), tmFixed);
    EXPECT_EQ(bitmap->TransparentColor(), c.expectedColour);
  }
}

TEST(ResizeTest, HalftoneGivesTwentyFourBitsNotTransparent) {
  std::unique_ptr<TBitmap> bitmap = NewBitmap32Sized(200, 100, 0x204060);
  bitmap->SetTransparent(true);
  bitmap->SetTransparentColor(0x204060);
  // Green covers columns 0 to 99, which become 0 to 49 at half size. Columns 10 and 40 must
  // therefore stay green, while column 75 lies in the part that had the transparent colour.
  bitmap->Canvas().Brush.Color = 0x00FF00;
  bitmap->Canvas().FillRect(Rect(0, 0, 100, 100));
  ResizeGraphic(bitmap.get(), 100, 50, HalftoneFilter);
  EXPECT_EQ(BitmapRect(*bitmap), Rect(0, 0, 100, 50));
  EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
  EXPECT_FALSE(bitmap->Transparent());
  EXPECT_EQ(bitmap->TransparentMode(), tmAuto);
  EXPECT_EQ(RgbToColor(bitmap->Image().pixel(10, 10)), 0x00FF00);
  EXPECT_EQ(RgbToColor(bitmap->Image().pixel(40, 10)), 0x00FF00);
  EXPECT_EQ(RgbToColor(bitmap->Image().pixel(75, 10)), clWhite);  // was the transparent colour
}

// Halving averages each 2 x 2 block; the blocks are not uniform, so nearest-pixel or
// bilinear sampling gives other colours. Colours are $00BBGGRR.
TEST(ResizeTest, EveryFilterCodeAveragesAreas) {
  const Pixels source = {{0x000000, 0x785028, 0x646464, 0x000064},
                         {0xF0A050, 0x000000, 0xC8C8C8, 0x0064C8}};
  // Left block, blue: (0 + 0x78 + 0xF0 + 0) / 4 = 360 / 4 = 90 = 0x5A. Right block, red: (100 +
  // 100 + 200 + 200) / 4 = 150 = 0x96.
  const Pixels halved = {{0x5A3C1E, 0x4B6496}};
  for (std::uint8_t filter = 0; filter <= HalftoneFilter; ++filter) {
    std::unique_ptr<TBitmap> bitmap = BitmapOf(source);
    ResizeGraphic(bitmap.get(), 2, 1, filter);
    EXPECT_EQ(PixelsOf(*bitmap), halved) << int(filter);
  }
}

TEST(ResizeTest, EmptyPicturesAndNothingAreLeftAlone) {
  // The cast picks the overload for bitmaps. These calls must return without effect, and the
  // holder without a graphic must not be given one.
  ResizeGraphic(static_cast<TBitmap*>(nullptr), 5, 5, HalftoneFilter);
  TBitmap empty;
  ResizeGraphicToRect(&empty, Rect(0, 0, 10, 10), HalftoneFilter);
  EXPECT_TRUE(empty.Empty());
  TTNTPicture holder;
  ResizeGraphicToRect(holder, Rect(0, 0, 10, 10), HalftoneFilter);
  EXPECT_EQ(holder.Graphic(), nullptr);
  StretchBitmapHalftone(5, 5, nullptr);
}

TEST(ResizeTest, PictureHolderGetsTheResampledBitmap) {
  TTNTPicture holder;
  holder.SetGraphic(BitmapOf({{A, B}, {C, D}}));
  // Only the size of the rectangle matters, 7 - 3 = 4 by 9 - 3 = 6; its offset does not move or
  // pad the picture.
  ResizeGraphicToRect(holder, Rect(3, 3, 7, 9), HalftoneFilter);
  ASSERT_EQ(holder.Graphic()->ClassType(), TBitmap::Class());
  EXPECT_EQ(holder.Width(), 4);
  EXPECT_EQ(holder.Height(), 6);
  EXPECT_EQ(RgbToColor(holder.Bitmap().Image().pixel(0, 0)), A);
}

TEST(ResizeTest, IconIsResampledFromItsRenderingAt64) {
  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(qRgba(255, 0, 0, 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(icon.save(&buffer, "ICO"));
  // Reopening for reading puts the position back at the start, so the icon is loaded from its
  // first byte.
  buffer.close();
  buffer.open(QIODevice::ReadOnly);
  auto graphic = std::make_unique<TIcon>();
  graphic->LoadFromStream(buffer);
  TTNTPicture holder;
  holder.SetGraphic(std::move(graphic));
  ResizeGraphic(holder, 16, 16, HalftoneFilter);
  EXPECT_EQ(holder.Width(), 16);
  EXPECT_EQ(RgbToColor(holder.Bitmap().Image().pixel(8, 8)), clRed);
}

TEST(ScaledRectTest, ModesFromTheBitmapsSize) {
  // Mode 0 takes the value as the height, 1 as the width, 2 as the longer side and 3 as a
  // percentage, with the other side following the proportions. So 200 x 400 in mode 2 with 100
  // gives 50 x 100. Other modes leave the rectangle as it was.
  const struct {
    int w, h, mode, value;
    TRect expected;
  } cases[] = {
      {400, 200, 0, 100, Rect(0, 0, 200, 100)}, {400, 200, 1, 100, Rect(0, 0, 100, 50)},
      {400, 200, 2, 100, Rect(0, 0, 100, 50)},  {400, 200, 3, 100, Rect(0, 0, 400, 200)},
      {400, 200, 3, 50, Rect(0, 0, 200, 100)},  {200, 400, 2, 100, Rect(0, 0, 50, 100)},
      {300, 300, 2, 100, Rect(0, 0, 100, 100)}, {3, 2, 1, 5, Rect(0, 0, 5, 3)},  // 3.33 -> 3
      {3, 2, 3, 25, Rect(0, 0, 1, 1)},  // 0.75 -> 1, 0.5 -> 1 (halves away from zero)
      {400, 200, 4, 100, Rect(1, 2, 3, 4)},     {400, 200, 255, 100, Rect(1, 2, 3, 4)},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<TBitmap> bitmap = NewBitmap32Sized(c.w, c.h, clNone);
    // A start value no mode would give, so an untouched rectangle can be told from a computed one.
    TRect r = Rect(1, 2, 3, 4);
    ScaledRect(*bitmap, std::uint8_t(c.mode), c.value, r);
    EXPECT_EQ(r, c.expected) << c.w << "x" << c.h << " mode " << c.mode << " value " << c.value;
  }
}

TEST(ClientRectToScreenTest, BothCornersAreMapped) {
  QWidget widget;
  widget.setGeometry(30, 40, 200, 100);
  // The origin is asked from Qt because the window's place on the screen depends on the platform.
  // Mapping just one corner would leave the right and bottom at 50 and 60.
  const QPoint origin = widget.mapToGlobal(QPoint(0, 0));
  TRect screen;
  ClientRectToScreen(&widget, Rect(5, 6, 50, 60), screen);
  EXPECT_EQ(screen, Rect(origin.x() + 5, origin.y() + 6, origin.x() + 50, origin.y() + 60));
}
