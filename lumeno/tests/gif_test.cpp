/*
 * Tests reading and writing GIF through TGIFImage. The reading tests describe a file in a
 * GifFixture, let MakeGif build its bytes in memory with giflib, and compare the decoded indices,
 * palette and transparency with the same fixture. The writing tests make a bitmap, either from a
 * small palette or as a synthetic photo, send it through a temporary file with RoundTrip and
 * compare what comes back. Palette pictures must return exactly, while deep ones are judged by
 * their distance from the source. The generated pictures use fixed formulas and a fixed seed, so a
 * run can be repeated.
 */
#include "codec_gif.h"
#include "codec_test_support.h"
#include "colour_quantiser.h"

#include <QTemporaryDir>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// A one-frame GIF written with giflib directly, so the reader is tried on files that our
// own writer never makes (offsets, local tables, interlacing).
struct GifFixture {
  int ScreenWidth = 4, ScreenHeight = 3;
  int Left = 0, Top = 0, Width = 4, Height = 3;
  bool Interlace = false;
  bool LocalMap = false;
  // Also decides whether MakeGif writes a graphics control block at all; with this default the
  // file has none.
  int TransparentIndex = NO_TRANSPARENT_COLOR;
  int Background = 0;
  // Must return an index below 8, the size of the tables from MakeMap. The default uses 0 to 3.
  std::function<int(int x, int y)> Pixel = [](int x, int y) { return (x + y) % 4; };
  int Frames = 1;
};

// Entry i of the test palette.
QRgb PaletteColour(int i, bool local) {
  // The two formulas differ so that a reader using the wrong table is noticed: entry 2 is (60,
  // 215, 14) in the global table and (180, 40, 100) in the local one. For i from 0 to 7 all
  // channels stay within 0 to 255.
  return local ? qRgb(200 - i * 10, i * 20, 100) : qRgb(i * 30, 255 - i * 20, i * 7);
}

// giflib hands its output here piece by piece. UserData is the byte array that MakeGif gave to
// EGifOpen, and the returned count tells giflib that the whole piece was written.
int WriteToBuffer(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
  return length;
}

ColorMapObject* MakeMap(bool local) {
  // giflib takes only powers of two as table sizes; 8 entries are indices of 3 bits. The caller
  // frees the map.
  ColorMapObject* map = GifMakeMapObject(8, nullptr);
  for (int i = 0; i < 8; ++i) {
    const QRgb c = PaletteColour(i, local);
    map->Colors[i] = {uchar(qRed(c)), uchar(qGreen(c)), uchar(qBlue(c))};
  }
  return map;
}

QByteArray MakeGif(const GifFixture& f) {
  QByteArray data;
  int error = 0;
  GifFileType* gif = EGifOpen(&data, WriteToBuffer, &error);
  // Selects GIF89a, the version that knows graphics control blocks. It has to come before the
  // screen descriptor, because the signature is written together with that.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = MakeMap(false);
  ColorMapObject* local = f.LocalMap ? MakeMap(true) : nullptr;
  EGifPutScreenDesc(gif, f.ScreenWidth, f.ScreenHeight, 3, f.Background, global);
  for (int frame = 0; frame < f.Frames; ++frame) {
    // A control block applies to the image that follows it, so it is written again before each
    // frame's descriptor.
    if (f.TransparentIndex != NO_TRANSPARENT_COLOR) {
      GraphicsControlBlock control{};
      control.TransparentColor = f.TransparentIndex;
      GifByteType extension[4];
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(EGifGCBToExtension(&control, extension)),
                       extension);
    }
    EGifPutImageDesc(gif, f.Left, f.Top, f.Width, f.Height, f.Interlace, local);
    std::vector<GifPixelType> row(size_t(f.Width));
    auto putRow = [&](int y) {
      for (int x = 0; x < f.Width; ++x) row[size_t(x)] = GifPixelType(f.Pixel(x, y));
      EGifPutLine(gif, row.data(), f.Width);
    };
    // giflib stores lines in the order it gets them, so an interlaced frame must be fed in the
    // order of the four passes. With 11 rows that is 0, 8, then 4, then 2, 6, 10, then 1, 3, 5, 7,
    // 9.
    constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    if (f.Interlace) {
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < f.Height; y += step[pass]) putRow(y);
    } else {
      for (int y = 0; y < f.Height; ++y) putRow(y);
    }
  }
  // Closing writes the trailer, so the data is complete only from here on. giflib worked with its
  // own copies of the colour maps, which is why ours are freed separately.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(global);
  if (local) GifFreeMapObject(local);
  return data;
}

constexpr auto Load = Decoded<TGIFImage>;

TGIFImage EncodeGif(const TBitmap& bitmap) {
  TGIFImage gif;
  gif.Encode(bitmap);
  return gif;
}

// Written and read back, to see what a file of ours holds.
TGIFImage RoundTrip(const TBitmap& bitmap) {
  // The folder is deleted when the function returns, by which time the file has been read whole
  // and decoded.
  QTemporaryDir dir;
  const QString name = dir.filePath("picture.gif");
  EncodeGif(bitmap).SaveToFile(name);
  QFile file(name);
  file.open(QIODevice::ReadOnly);
  return Load(file.readAll());
}

// Smooth colour waves with fine noise on top: the kind of picture that bands when it is
// reduced without dithering.
TBitmap PhotoLike(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  quint32 seed = 12345;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The top three bits
      // give 0 to 7, so the noise runs from -4 to 3 and is the same for the three channels of a
      // pixel.
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 29) - 4;
      auto wave = [&](double fx, double fy, double phase) {
        // The wave lies within 28 to 228 and the noise widens that to 24 to 231, so the clamp does
        // not cut anything with these numbers.
        return std::clamp(int(128 + 100 * std::sin(x * fx + y * fy + phase)) + noise, 0, 255);
      };
      row[x] = qRgb(wave(0.031, 0.017, 0), wave(0.013, 0.027, 1.3), wave(0.021, -0.011, 2.1));
    }
  }
  TBitmap bitmap;
  bitmap.SetImage(image);
  return bitmap;
}

// Peak signal-to-noise ratio in decibels over the three colour channels; higher is closer. A
// difference of 10 in every channel gives a mean square of 100 and about 28.1 dB, and equal
// pictures give infinity. The second picture must be at least as large as the first, whose size
// drives the loops.
double Psnr(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32),
               y = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int column = 0; column < x.width(); ++column) {
      const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) sum += d * d;
    }
  const double mse = sum / (3.0 * x.width() * x.height());
  return 10 * std::log10(255.0 * 255.0 / mse);
}

// Fills 5 x 4 pixels with indices (x * 3 + y) % size. Six colours give rows 0 3 0 3 0, 1 4 1 4 1,
// 2 5 2 5 2 and 3 0 3 0 3, so every entry is used; three colours give one index per row. 4-bit
// pictures are held as Indexed8 too.
TBitmap IndexedBitmap(TPixelFormat format, const QList<QRgb>& table) {
  QImage image(5, 4, format == pf1bit ? QImage::Format_Mono : QImage::Format_Indexed8);
  image.setColorTable(table);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) image.setPixel(x, y, uint((x * 3 + y) % table.size()));
  TBitmap bitmap;
  bitmap.SetPixelFormat(format);
  bitmap.SetImage(image);
  return bitmap;
}

}  // namespace

TEST(GifReadTest, FirstFrameWithItsTransparencyAndTable) {
  struct Case {
    const char* name;
    GifFixture fixture;
    bool transparent;
  } cases[] = {
      {"plain", {}, false},
      {"transparent index 2", {.TransparentIndex = 2}, true},
      {"local table", {.LocalMap = true}, false},
      {"interlaced",
       {.ScreenWidth = 3,
        .ScreenHeight = 11,
        .Width = 3,
        .Height = 11,
        .Interlace = true,
        .Pixel = [](int, int y) { return y % 8; }},
       false},
      {"second frame ignored", {.Frames = 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GifFixture& f = c.fixture;
    const TGIFImage gif = Load(MakeGif(f));
    // The size is asserted, not just expected, because the pixel loop below would otherwise read
    // outside the picture.
    ASSERT_EQ(gif.Width(), f.Width);
    ASSERT_EQ(gif.Height(), f.Height);
    EXPECT_EQ(gif.Transparent(), c.transparent);
    EXPECT_EQ(gif.Image().format(), QImage::Format_Indexed8);
    for (int i = 0; i < 8; ++i) {
      const QRgb entry = gif.Palette()[i];
      // Colour and alpha are checked apart, since the transparent entry must keep its colour and
      // lose only its alpha.
      EXPECT_EQ(entry & RGB_MASK, PaletteColour(i, f.LocalMap) & RGB_MASK) << i;
      EXPECT_EQ(qAlpha(entry), i == f.TransparentIndex ? 0 : 255) << i;
    }
    if (c.transparent) {
      EXPECT_EQ(gif.TransparentColor(), RgbToColor(PaletteColour(2, false)));
    }
    // Indices are compared, not colours, so the reader must not renumber the table. In the
    // interlaced case y % 8 differs between neighbouring rows, which shows up rows put in the
    // wrong place.
    for (int y = 0; y < f.Height; ++y)
      for (int x = 0; x < f.Width; ++x) EXPECT_EQ(gif.Image().pixelIndex(x, y), f.Pixel(x, y));
  }
}

TEST(GifReadTest, FrameSitsAtItsOffsetOnTheLogicalScreen) {
  struct Case {
    int transparentIndex, expectedFill;
  } cases[] = {{5, 5}, {NO_TRANSPARENT_COLOR, 3}};  // transparent index, else the background
  for (const Case& c : cases) {
    const GifFixture f{.ScreenWidth = 6,
                       .ScreenHeight = 5,
                       .Left = 2,
                       .Top = 1,
                       .Width = 3,
                       .Height = 2,
                       .TransparentIndex = c.transparentIndex,
                       .Background = 3,
                       .Pixel = [](int, int) { return 1; }};
    const TGIFImage gif = Load(MakeGif(f));
    ASSERT_EQ(gif.Width(), 6);
    ASSERT_EQ(gif.Height(), 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        // The frame covers columns 2 to 4 and rows 1 and 2 of the 6 x 5 screen; the remaining
        // pixels must hold the fill index.
        const bool inFrame = x >= 2 && x < 5 && y >= 1 && y < 3;
        EXPECT_EQ(gif.Image().pixelIndex(x, y), inFrame ? 1 : c.expectedFill) << x << "," << y;
      }
  }
}

TEST(GifReadTest, DamagedDataIsRejected) {
  const QByteArray good = MakeGif(
      {.ScreenWidth = 40, .ScreenHeight = 30, .Width = 40, .Height = 30, .Pixel = [](int x, int y) {
         return (x * y) % 8;
       }});
  // Ten bytes are cut from its end below. A frame's descriptor alone takes ten, so the cut cannot
  // reach back into the first frame.
  const QByteArray twoFrames = MakeGif({.Frames = 2});
  QByteArray huge = MakeGif({});
  // The screen's width and height follow the six bytes of the signature, two bytes each.
  huge[6] = huge[7] = huge[8] = huge[9] = char(0xFF);  // screen 65535 x 65535
  // The comma introduces a frame. The first one found is the right one because no byte of the
  // header or the global table has its value, 44. After it come two bytes each for left, top,
  // width and height, so the size is at offsets 5 to 8.
  const qsizetype descriptor = huge.indexOf(',');
  for (int i = 5; i < 9; ++i) huge[descriptor + i] = char(0xFF);  // frame 65535 x 65535
  // The cuts follow the layout of the file: 13 bytes are the signature and the screen descriptor,
  // the next 24 are the global table of 8 colours of 3 bytes, and ";" is the trailer. Five bytes
  // from the comma end just before the frame's size.
  ExpectRejected<TGIFImage>({
      {"empty", {}},
      {"not a GIF", QByteArray("\x89PNG\r\n\x1a\n0000000000000000", 24)},
      {"header only", good.left(13)},
      {"cut in the first frame", good.left(good.size() / 2)},
      {"cut before the image data", good.left(good.indexOf(',') + 5)},
      {"no frame", good.left(13 + 24) + ";"},
      {"frame larger than the budget", huge},
  });
  // A file cut after its first frame still shows that frame.
  EXPECT_EQ(Load(twoFrames.left(twoFrames.size() - 10)).Width(), 4);
}

TEST(GifWriteTest, PaletteBitmapsKeepTheirPalette) {
  const QList<QRgb> table{qRgb(1, 2, 3),   qRgb(250, 0, 0),  qRgb(0, 250, 0),
                          qRgb(0, 0, 250), qRgb(9, 99, 199), qRgb(77, 77, 77)};
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit}) {
    SCOPED_TRACE(format);
    const QList<QRgb> colours = format == pf1bit ? table.mid(0, 2) : table;
    const TBitmap bitmap = IndexedBitmap(format, colours);
    const TGIFImage gif = RoundTrip(bitmap);
    EXPECT_FALSE(gif.Transparent());
    // Only the first entries are compared, because a GIF table has a power of two of entries: six
    // colours need a table of eight.
    EXPECT_EQ(gif.Palette().mid(0, colours.size()), colours);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(gif.Image().pixel(x, y), bitmap.Image().pixel(x, y)) << x << "," << y;
  }
}

TEST(GifWriteTest, PaletteBitmapKeyColourBecomesTheTransparentIndex) {
  // With three colours the index is y % 3, so row 1 is wholly the key colour, entry 1.
  TBitmap bitmap = IndexedBitmap(pf8bit, {qRgb(1, 2, 3), qRgb(250, 0, 0), qRgb(0, 250, 0)});
  bitmap.SetTransparent(true);
  bitmap.SetTransparentColor(RgbToColor(qRgb(250, 0, 0)));
  const TGIFImage gif = RoundTrip(bitmap);
  ASSERT_TRUE(gif.Transparent());
  EXPECT_EQ(gif.TransparentColor(), RgbToColor(qRgb(250, 0, 0)));
  EXPECT_EQ(qAlpha(gif.Palette()[1]), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(gif.Image().pixelIndex(x, y), bitmap.Image().pixelIndex(x, y));
}

TEST(GifWriteTest, DeepBitmapIsDitheredIntoAPaletteWithTheSystemColours) {
  const TBitmap bitmap = PhotoLike(320, 240);
  const TGIFImage gif = RoundTrip(bitmap);
  EXPECT_FALSE(gif.Transparent());
  EXPECT_LE(gif.Palette().size(), 256);
  for (QRgb system : WindowsSystemColours())
    EXPECT_TRUE(gif.Palette().contains(system)) << std::hex << system;
  // Three unrelated colour waves fill the colour cube, a hard case: measured 27.4 dB here,
  // where ImageMagick (256 colours, Floyd-Steinberg) reaches 26.3 dB on the same picture.
  EXPECT_GT(Psnr(gif.Image(), bitmap.Image()), 26.5);
}

TEST(GifWriteTest, ExactlyTheKeyPixelsBecomeTransparent) {
  TBitmap bitmap = PhotoLike(97, 61);
  // PhotoLike makes no channel below 24, so a red of 10 cannot occur by chance and the key stands
  // only where the loop sets it.
  const QRgb key = qRgb(10, 200, 30);
  QImage image = bitmap.Image();
  // Scattered single pixels together with a solid band, columns 41 to 49.
  auto isKey = [](int x, int y) { return (x * 7 + y * 3) % 11 == 0 || (x > 40 && x < 50); };
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (isKey(x, y)) image.setPixel(x, y, key);
  // isKey holds at (0, 0), but this overwrites the key there with a red one level higher. The
  // comparison below leaves that pixel out through x + y > 0.
  image.setPixel(0, 0, qRgb(11, 200, 30));  // a near miss stays opaque
  bitmap.SetImage(image);
  bitmap.SetTransparent(true);
  bitmap.SetTransparentColor(RgbToColor(key));
  const TGIFImage gif = RoundTrip(bitmap);
  ASSERT_TRUE(gif.Transparent());
  EXPECT_EQ(gif.TransparentColor(), RgbToColor(key));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      ASSERT_EQ(qAlpha(gif.Palette()[gif.Image().pixelIndex(x, y)]) == 0, isKey(x, y) && x + y > 0)
          << x << "," << y;
}

TEST(GifWriteTest, UnwritableBitmapsAreRefused) {
  // GIF keeps sizes in 16 bits, so 65535 is the largest side and 65536 the first that cannot be
  // written.
  struct Case {
    int width, height;
  } cases[] = {{0, 0}, {65536, 1}, {1, 65536}};
  for (const Case& c : cases) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(c.width, c.height);
    EXPECT_THROW(EncodeGif(bitmap), EInvalidOperation) << c.width << "x" << c.height;
  }
  // A palette of a single colour is the smallest and must still be written.
  EXPECT_EQ(EncodeGif(IndexedBitmap(pf8bit, {qRgb(0, 0, 0)})).Width(), 5);
}
