/*
 * Checks reading and writing of Targa pictures. For the reader, small files are built byte by byte
 * from a specification and an alpha function, decoded, and compared with the pixel pattern they
 * were built from; damaged copies of such files must be rejected. For the writer, bitmaps in
 * several pixel formats are encoded, saved, checked in the header and read back through the same
 * decoder. Where a convert program is installed, it gives a second reading that does not depend on
 * this decoder.
 */
#include "codec_bmp.h"
#include "codec_targa.h"
#include "codec_test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kWidth = 5, kHeight = 3;

// Bits 0, 1 and 2 of the index switch red, green and blue, so 3 is yellow. Channels are 0 or 255
// because those values survive 5-bit storage: 255 >> 3 is 31, the 5-bit maximum, which stands for
// 255 again.
QRgb Primary(int i) { return qRgb((i & 1) ? 255 : 0, (i & 2) ? 255 : 0, (i & 4) ? 255 : 0); }
// Runs of equal pixels that cross row ends, so run-length packets do too.
int IndexAt(int x, int y) { return ((y * kWidth + x) / 3) % 8; }

// Types 1, 2 and 3 are mapped, true colour and grey; adding 8 makes them run-length coded, hence
// the tests on Type % 8 and Type < 8. In Descriptor the low four bits count the attribute bits,
// 0x10 means right to left and 0x20 top row first.
struct TgaSpec {
  const char* Name;
  int Type;
  int Depth;
  int Descriptor;
  int MapBits;  // 0: no colour map
};

QByteArray PixelBytes(const TgaSpec& s, int index, int alpha) {
  const QRgb c = Primary(index);
  QByteArray out;
  if (s.MapBits) {
    PutU8(out, index + 2);  // the map starts at entry 2
  } else if (s.Type % 8 == 3) {
    // A grey file stores one value a pixel, taken from red. The reader test builds its expected
    // grey from red too.
    PutU8(out, qRed(c));
    if (s.Depth == 16) PutU8(out, alpha);
  } else if (s.Depth <= 16) {
    // One attribute bit, then five bits each of red, green and blue. Red with alpha set is 0x8000
    // | 31 << 10 = 0xFC00.
    PutU16(out,
           (alpha ? 0x8000 : 0) | (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3);
  } else {
    // Targa stores colours blue first.
    for (int v : {qBlue(c), qGreen(c), qRed(c)}) PutU8(out, v);
    if (s.Depth == 32) PutU8(out, alpha);
  }
  return out;
}

// alpha(x, y) gives the attribute value each pixel stores.
QByteArray BuildTga(const TgaSpec& s, int (*alpha)(int, int)) {
  QByteArray out;
  const bool mapped = s.MapBits != 0;
  // This is the id's length and must match the three bytes appended after the header. The fields
  // up to Descriptor make 18 bytes, and RejectsDamagedFiles patches some of them by offset.
  PutU8(out, 3);  // an image id, to be skipped
  PutU8(out, mapped);
  PutU8(out, s.Type);
  // First map entry 2, then 8 entries: valid pixel values run from 2 to 9, which is why PixelBytes
  // adds 2.
  PutU16(out, 2);
  PutU16(out, mapped ? 8 : 0);
  PutU8(out, s.MapBits);
  for (int v : {0, 0, kWidth, kHeight}) PutU16(out, v);
  PutU8(out, s.Depth);
  PutU8(out, s.Descriptor);
  out.append("id!");
  for (int i = 0; mapped && i < 8; ++i) {
    const QRgb c = Primary(i);
    if (s.MapBits == 16)
      PutU16(out, (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3);
    else {
      for (int v : {qBlue(c), qGreen(c), qRed(c)}) PutU8(out, v);
      if (s.MapBits == 32) PutU8(out, 255);
    }
  }
  QList<QByteArray> pixels;
  for (int row = 0; row < kHeight; ++row)
    for (int column = 0; column < kWidth; ++column) {
      // Turns the position in the file into the position in the picture. Without 0x20 the file
      // starts at the bottom, so row 0 holds y = 2; with 0x10, column 0 holds x = 4.
      const int y = (s.Descriptor & 0x20) ? row : kHeight - 1 - row;
      const int x = (s.Descriptor & 0x10) ? kWidth - 1 - column : column;
      pixels.append(PixelBytes(s, IndexAt(x, y), alpha(x, y)));
    }
  if (s.Type < 8) {
    for (const QByteArray& p : pixels) out.append(p);
    return out;
  }
  // Equal neighbours form a run packet of at most 128 pixels, with the top bit set and the count
  // stored less one: three pixels give 0x82. A lone pixel becomes a raw packet with header 0.
  // Whole pixels are compared, alpha included, so the Varied alpha yields single pixels
  // throughout.
  for (qsizetype i = 0; i < pixels.size();) {
    qsizetype run = 1;
    while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
    PutU8(out, run > 1 ? 0x80 | (run - 1) : 0);
    out.append(pixels[i]);
    i += run;
  }
  return out;
}

constexpr auto Load = Decoded<TTargaGraphic>;

int Opaque(int, int) { return 255; }
int NoAlpha(int, int) { return 0; }
// Reaches 240 at x = 4, so it fits a byte at this width.
int Varied(int x, int) { return x * 60; }
int OneBit(int x, int) { return x % 2; }

TEST(TargaReaderTest, ReadsEveryTypeDepthAndOrigin) {
  const TgaSpec specs[] = {
      {"type 1, 24-bit map", 1, 8, 0, 24},
      {"type 1, 16-bit map", 1, 8, 0x20, 16},
      {"type 2, 15 bits", 2, 15, 0, 0},
      {"type 2, 16 bits", 2, 16, 0x20, 0},
      {"type 2, 24 bits", 2, 24, 0, 0},
      {"type 2, 24 bits, top", 2, 24, 0x20, 0},
      {"type 2, 24 bits, right-to-left", 2, 24, 0x30, 0},
      {"type 2, 32 bits", 2, 32, 0x08, 0},
      {"type 3", 3, 8, 0, 0},
      {"type 9, 32-bit map", 9, 8, 0x20, 32},
      {"type 10, 24 bits", 10, 24, 0, 0},
      {"type 10, 32 bits", 10, 32, 0x28, 0},
      {"type 10, 16 bits", 10, 16, 0x01, 0},
      {"type 11", 11, 8, 0x20, 0},
  };
  for (const TgaSpec& s : specs) {
    SCOPED_TRACE(s.Name);
    // Each pixel stores alpha 255, so the picture must come out as not transparent, whether or not
    // the descriptor declares attribute bits.
    const TTargaGraphic targa = Load(BuildTga(s, Opaque));
    ASSERT_EQ(targa.Width(), kWidth);
    ASSERT_EQ(targa.Height(), kHeight);
    EXPECT_FALSE(targa.Transparent());
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        QRgb expected = Primary(IndexAt(x, y));
        // Yellow, for example, has red 255 and so is expected as white.
        if (s.Type % 8 == 3) expected = qRgb(qRed(expected), qRed(expected), qRed(expected));
        ASSERT_EQ(targa.Image().pixel(x, y), expected) << x << "," << y;
      }
  }
}

TEST(TargaReaderTest, AlphaFromAttributeBitsAndAllZeroAlphaIsOpaque) {
  struct Case {
    const char* Name;
    TgaSpec Spec;
    // Chooses what the file stores, while Transparent is what the reader must make of it. Stored
    // alpha counts if the descriptor declares attribute bits and the values are not all zero.
    int (*Alpha)(int, int);
    bool Transparent;
  } cases[] = {
      {"32 bits with alpha", {"", 10, 32, 0x08, 0}, Varied, true},
      {"32 bits, alpha bits all zero", {"", 2, 32, 0x08, 0}, NoAlpha, false},
      {"32 bits, no attribute bits declared", {"", 2, 32, 0x00, 0}, Varied, false},
      {"16 bits with the attribute bit", {"", 2, 16, 0x01, 0}, OneBit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTargaGraphic targa = Load(BuildTga(c.Spec, c.Alpha));
    EXPECT_EQ(targa.Transparent(), c.Transparent);
    EXPECT_EQ(targa.Image().format(), c.Transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // One row is enough, since the alpha functions used here depend on x alone.
    for (int x = 0; c.Transparent && x < kWidth; ++x) {
      // A single attribute bit must widen to 0 or 255; eight bits come back as stored.
      const int expected = c.Spec.Depth == 16 ? (x % 2) * 255 : x * 60;
      EXPECT_EQ(qAlpha(targa.Image().pixel(x, 0)), expected);
    }
  }
}

TEST(TargaReaderTest, RejectsDamagedFiles) {
  const QByteArray good = BuildTga({"", 2, 24, 0, 0}, Opaque);
  const QByteArray goodRle = BuildTga({"", 10, 24, 0, 0}, Opaque);
  const QByteArray mapped = BuildTga({"", 1, 8, 0, 24}, Opaque);
  // Offsets into the 18-byte header: 1 is the map flag, 2 the image type, 12 and 13 the width, 16
  // the depth. The last byte of the mapped file is a pixel's index, and 100 lies beyond the map's
  // last entry, 9. Twenty bytes of the run-length file end inside the image id, before any packet.
  ExpectRejected<TTargaGraphic>({
      {"header cut", good.left(10), "header truncated"},
      {"no image type", WithByte(good, 2, 0), "supported type"},
      {"type 5", WithByte(good, 2, 5), "supported type"},
      {"12 bits", WithByte(good, 16, 12), "12 bits"},
      {"pixels cut", good.left(good.size() - 1), "truncated"},
      {"runs cut", goodRle.left(goodRle.size() - 2), "truncated"},
      {"runs far too short", goodRle.left(20), "too short"},
      {"index outside the map", WithByte(mapped, mapped.size() - 1, 100), "outside the colour map"},
      {"mapped without a map", WithByte(mapped, 1, 0), "without a colour map"},
      {"zero width", WithByte(WithByte(good, 12, 0), 13, 0), "invalid picture size"},
  });
}

TBitmap TestBitmap(TPixelFormat format) {
  QImage image(37, 4, QImage::Format_RGB32);  // long runs and short ones, and a row above 128
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, x < 20 ? Primary(y) : qRgb(x * 5, y * 60, 7));
  TBitmap bitmap;
  bitmap.SetPixelFormat(format);
  if (format == pf8bit) {
    // ThresholdDither takes the closest palette colour without dithering, so the flat left part
    // stays one long run.
    bitmap.SetImage(image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither));
  } else {
    bitmap.SetImage(image.convertToFormat(ImageFormatFor(format)));
  }
  return bitmap;
}

TEST(TargaWriterTest, EncodesRunLengthTypesAndReadsBackPixelForPixel) {
  QTemporaryDir dir;
  struct Case {
    TPixelFormat Format;
    int Type;
    int Depth;
  } cases[] = {{pf24bit, 10, 24}, {pf32bit, 10, 32}, {pf8bit, 9, 8}, {pf16bit, 10, 24}};
  // 16-bit bitmaps are expected as 24-bit files, and 8-bit ones as mapped files.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Depth);
    const TBitmap bitmap = TestBitmap(c.Format);
    TTargaGraphic targa;
    targa.Encode(bitmap);
    // Named by pixel format, because two of the cases share the depth 24.
    const QString name = dir.filePath(QStringLiteral("out%1.tga").arg(int(c.Format)));
    targa.SaveToFile(name);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes[2], c.Type);
    EXPECT_EQ(bytes[16], c.Depth);
    if (c.Type == 9) {
      // Offset 5 holds the number of map entries; the full 256 are written.
      EXPECT_EQ(TByteReader(bytes).U16(5), 256);
    }
    const TTargaGraphic back = Load(bytes);
    EXPECT_FALSE(back.Transparent());
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x)
        ASSERT_EQ(back.Image().pixel(x, y), bitmap.Image().pixel(x, y) | 0xFF000000u)
            << x << "," << y;
    // The outside check runs for the 24-bit case and where the program exists; otherwise the loop
    // goes on after the round trip.
    if (!QFile::exists("/usr/bin/convert") || c.Format != pf24bit) continue;
    QProcess convert;
    convert.start("/usr/bin/convert", {name, "-depth", "8", "rgb:-"});
    ASSERT_TRUE(convert.waitForFinished(30000));
    const QByteArray rgb = convert.readAllStandardOutput();
    // Raw output without a header, three bytes a pixel: 37 * 4 * 3 = 444.
    ASSERT_EQ(rgb.size(), bitmap.Width() * bitmap.Height() * 3);
    for (int i = 0; i < bitmap.Width() * bitmap.Height(); ++i) {
      const QRgb expected =
          bitmap.Image().pixel(i % bitmap.Width(), i / bitmap.Width()) | 0xFF000000u;
      ASSERT_EQ(qRgb(uchar(rgb[3 * i]), uchar(rgb[3 * i + 1]), uchar(rgb[3 * i + 2])), expected)
          << i;
    }
  }
}

TEST(TargaWriterTest, RefusesEmptyAndOversizedBitmaps) {
  TTargaGraphic targa;
  EXPECT_THROW(targa.Encode(TBitmap()), EInvalidOperation);
  TBitmap wide;
  wide.SetPixelFormat(pf24bit);
  // One more than the 16-bit width field can hold.
  wide.SetSize(65536, 1);
  EXPECT_THROW(targa.Encode(wide), EInvalidOperation);
  QTemporaryDir dir;
  // Both encodes failed, so there is nothing to save; the error must not leave an empty file
  // behind.
  EXPECT_THROW(targa.SaveToFile(dir.filePath("none.tga")), EInvalidOperation);
  EXPECT_FALSE(QFile::exists(dir.filePath("none.tga")));
}

}  // namespace
