/*
 * Builds BMP files byte by byte in memory, reads them through TBitmap and compares the pixels with
 * colours worked out by formula, and also with Qt's reader where that can serve as a second judge.
 * A BmpSpec describes one file layout: PixelRows turns it into padded rows, BuildBmp puts headers
 * and palette in front of them, and Load reads the result. The writer tests go the other way: they
 * save a TBitmap, check the bit depth in the file, and read it back through TBitmap, Qt and, where
 * installed, the convert tool. Colours come from IndexAt and PaletteColor on both sides, so the
 * files and the expectations change together.
 */
#include "codec_bmp.h"
#include "codec_test_support.h"
#include "graphic.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kWidth = 7, kHeight = 5;  // odd, so rows need padding and nibbles half bytes

// Eight colours whose channels are 0 or 255 survive every bit depth exactly.
QRgb Primary(int i) { return qRgb((i & 1) ? 255 : 0, (i & 2) ? 255 : 0, (i & 4) ? 255 : 0); }
// Neighbours differ in both directions, so a shifted or swapped row shows up: (2, 1) gives 11 % 8
// = 3, and the pixel below it 16 % 8 = 0. Results stay in 0..7, which fits a 4-bit index.
int IndexAt(int x, int y) { return (x * 3 + y * 5) % 8; }
// The first eight entries equal Primary, so an indexed file and a true colour file of the same
// picture share one expectation.
QRgb PaletteColor(int i) { return i < 8 ? Primary(i) : qRgb(i, 255 - i, i * 7 % 256); }

// Compression holds the number stored in the header: 0 plain, 1 and 2 run lengths of 8 and 4 bits,
// 3 channel masks. Masks are in the order red, green, blue and matter to the pixels only with 3.
struct BmpSpec {
  const char* Name;
  int Bits;
  std::uint32_t Compression;
  bool TopDown;
  int HeaderSize;
  std::uint32_t Masks[3];
  TPixelFormat Expected;
};

// A channel is either 0 or full, and a full channel is its whole mask, so no scaling is needed:
// red with blue under the 565 masks gives 0xF800 | 0x1F = 0xF81F. Despite the name it packs 32-bit
// pixels as well.
std::uint32_t Pack16(QRgb c, const std::uint32_t* masks) {
  std::uint32_t v = 0;
  for (int i = 0; i < 3; ++i)
    v |= (i == 0 ? qRed(c) : i == 1 ? qGreen(c) : qBlue(c)) ? masks[i] : 0;
  return v;
}

QByteArray PixelRows(const BmpSpec& s) {
  static const std::uint32_t rgb555[3] = {0x7C00, 0x3E0, 0x1F},
                             rgb888[3] = {0xFF0000, 0xFF00, 0xFF};
  const std::uint32_t* masks = s.Compression == 3 ? s.Masks : s.Bits == 16 ? rgb555 : rgb888;
  QByteArray out;
  for (int row = 0; row < kHeight; ++row) {
    // Bottom-up files start with the last picture row, so row 0 holds y = 4; top-down files keep
    // the picture's order.
    const int y = s.TopDown ? row : kHeight - 1 - row;
    QByteArray line;
    for (int x = 0; x < kWidth; ++x) {
      // One bit leaves two palette entries, so the index is cut to its lowest bit; the reader test
      // cuts its expectation the same way.
      const int index = s.Bits == 1 ? IndexAt(x, y) & 1 : IndexAt(x, y);
      const QRgb c = Primary(index);
      switch (s.Bits) {
        case 1:
          // The leftmost pixel takes the highest bit: x = 0 goes to bit 7 and x = 6 to bit 1,
          // leaving bit 0 clear.
          if (x % 8 == 0) line.append('\0');
          line[x / 8] = char(uchar(line[x / 8]) | (index << (7 - x % 8)));
          break;
        case 4:
          // An even x opens a byte with its high nibble and the odd x after it fills the low one.
          // At x = 6 no partner follows, and the low nibble stays 0.
          if (x % 2 == 0)
            line.append(char(index << 4));
          else
            line[x / 2] = char(uchar(line[x / 2]) | index);
          break;
        case 8:
          PutU8(line, index);
          break;
        case 16:
          PutU16(line, Pack16(c, masks));
          break;
        case 24:
          for (int v : {qBlue(c), qGreen(c), qRed(c)}) PutU8(line, v);
          break;
        default:
          PutU32(line,
                 Pack16(c, masks) | (s.Compression == 3 ? 0 : 0x5A000000u));  // junk fourth byte
      }
    }
    while (line.size() % 4) line.append('\0');
    out.append(line);
  }
  return out;
}

// With colors negative the palette gets its full 1 << Bits entries and the header's count is 0,
// which the format takes to mean the full palette. Otherwise both use the number given.
QByteArray BuildBmp(const BmpSpec& s, const QByteArray& pixels, int colors = -1) {
  const int entries = s.Bits <= 8 ? (colors < 0 ? 1 << s.Bits : colors) : 0;
  QByteArray info;
  if (s.HeaderSize == 12) {
    // The size field has 32 bits even in this short header, hence 12 followed by a zero half; the
    // fields after it have 16 bits.
    for (int v : {12, 0}) PutU16(info, v);
    for (int v : {kWidth, kHeight, 1, s.Bits}) PutU16(info, v);
  } else {
    // A negative height marks the rows as top-down; -5 is stored as 0xFFFFFFFB.
    for (std::uint32_t v : {std::uint32_t(s.HeaderSize), std::uint32_t(kWidth),
                            std::uint32_t(s.TopDown ? -kHeight : kHeight)})
      PutU32(info, v);
    PutU16(info, 1);
    PutU16(info, s.Bits);
    for (std::uint32_t v : {s.Compression, std::uint32_t(pixels.size()), 2835u, 2835u,
                            std::uint32_t(colors < 0 ? 0 : colors), 0u})
      PutU32(info, v);
    const bool masksInHeader = s.HeaderSize > 40;
    // The masks land at the same place either way: after a 40-byte header as an extra block, or as
    // bytes 40 to 51 of a longer one. The longer header is then filled with zeros to its declared
    // size, 56 of them for 108.
    if (s.Compression == 3 || masksInHeader)
      for (std::uint32_t m : s.Masks) PutU32(info, m);
    if (masksInHeader) info.append(QByteArray(s.HeaderSize - 52, '\0'));
  }
  for (int i = 0; i < entries; ++i) {
    const QRgb c = PaletteColor(i);
    for (int v : {qBlue(c), qGreen(c), qRed(c)}) PutU8(info, v);
    // Palette entries take four bytes, except after the 12-byte header, where they take three.
    if (s.HeaderSize != 12) PutU8(info, 0);
  }
  QByteArray file("BM");
  PutU32(file, 14 + info.size() + pixels.size());
  PutU32(file, 0);
  // The offset of the pixels depends on the finished info block, so this comes last: for 8 bits
  // with a 40-byte header it is 14 + 40 + 1024 = 1078.
  PutU32(file, 14 + info.size());
  return file + info + pixels;
}

constexpr auto Load = Decoded<TBitmap>;

// Forces the alpha byte to opaque, so that comparisons look at colour alone.
QRgb Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

// The 444 masks fit neither 16-bit pixel format and are expected to widen to pf32bit. The V4 and
// V5 masks put channels into the top byte, which catches a reader that assumes the usual byte
// order.
const BmpSpec kVariants[] = {
    {"1 bit", 1, 0, false, 40, {}, pf1bit},
    {"4 bits", 4, 0, false, 40, {}, pf4bit},
    {"8 bits", 8, 0, false, 40, {}, pf8bit},
    {"8 bits top-down", 8, 0, true, 40, {}, pf8bit},
    {"8 bits core header", 8, 0, false, 12, {}, pf8bit},
    {"16 bits 555", 16, 0, false, 40, {}, pf15bit},
    {"16 bits 565 fields", 16, 3, false, 40, {0xF800, 0x7E0, 0x1F}, pf16bit},
    {"16 bits 444 fields", 16, 3, true, 40, {0xF00, 0xF0, 0xF}, pf32bit},
    {"24 bits", 24, 0, false, 40, {}, pf24bit},
    {"24 bits top-down", 24, 0, true, 40, {}, pf24bit},
    {"32 bits", 32, 0, false, 40, {}, pf32bit},
    {"32 bits V4 fields", 32, 3, false, 108, {0xFF00, 0xFF0000, 0xFF000000}, pf32bit},
    {"32 bits V5 fields", 32, 3, true, 124, {0xFF000000, 0xFF00, 0xFF}, pf32bit},
};

TEST(BmpReaderTest, ReadsEveryDepthLayoutAndHeaderAsQtDoes) {
  for (const BmpSpec& s : kVariants) {
    SCOPED_TRACE(s.Name);
    const QByteArray file = BuildBmp(s, PixelRows(s));
    const TBitmap bitmap = Load(file);
    ASSERT_EQ(bitmap.Width(), kWidth);
    ASSERT_EQ(bitmap.Height(), kHeight);
    EXPECT_EQ(bitmap.PixelFormat(), s.Expected);
    EXPECT_FALSE(bitmap.Transparent());
    // The plain 32-bit case carries 0x5A in its fourth byte, which must not turn up as alpha.
    if (s.Bits == 32) {
      EXPECT_EQ(bitmap.Image().format(), QImage::Format_RGB32);
    }
    // Qt widens 5-bit channels by shifting (31 -> 248), so it is no judge of 16 bits.
    const QImage qt = s.Bits == 16 ? QImage() : QImage::fromData(file, "BMP");
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const QRgb expected = Primary(s.Bits == 1 ? IndexAt(x, y) & 1 : IndexAt(x, y));
        ASSERT_EQ(Rgb(bitmap.Image(), x, y), expected) << x << "," << y;
        if (!qt.isNull()) {
          ASSERT_EQ(Rgb(qt, x, y), expected) << "Qt at " << x << "," << y;
        }
      }
  }
}

TEST(BmpReaderTest, RunLengthEscapesPlaceRunsLiteralsDeltasAndLineEnds) {
  // Bottom-up: the first row written is the picture's last.
  const QByteArray rle8 = QByteArray::fromHex(
      "0302"              // 3 pixels of 2
      "0004050607080000"  // literal 5 6 7 8 (even, no padding) ... then end of line
      "00020201"          // delta: 2 right, 1 up
      "0103"              // one pixel of 3
      "0000"              // end of line
      "0003010203000000"  // literal 1 2 3, padded; end of line
      "0001");            // end of bitmap
  // A run alternates the two nibbles of its byte, so 04 12 gives 1 2 1 2. The delta goes from (0,
  // 3) to (1, 2), and the literal 5 6 7 ends with a spare nibble.
  const QByteArray rle4 = QByteArray::fromHex(
      "0412"
      "0000"
      "00020101"
      "00035670"
      "0001");
  struct Case {
    const char* Name;
    BmpSpec Spec;
    QByteArray Data;
    QList<QList<int>> Rows;  // top row first
  } cases[] = {
      {"RLE8",
       {"", 8, 1, false, 40, {}, pf8bit},
       rle8,
       {{0, 0, 0, 0, 0, 0, 0},
        {1, 2, 3, 0, 0, 0, 0},
        {0, 0, 3, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0},
        {2, 2, 2, 5, 6, 7, 8}}},
      {"RLE4",
       {"", 4, 2, false, 40, {}, pf4bit},
       rle4,
       {{0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0},
        {0, 5, 6, 7, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0},
        {1, 2, 1, 2, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const QByteArray file = BuildBmp(c.Spec, c.Data);
    const TBitmap bitmap = Load(file);
    EXPECT_EQ(bitmap.PixelFormat(), c.Spec.Expected);
    const QImage qt = QImage::fromData(file, "BMP");
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // Pixels that the data skips are expected to have palette colour 0.
        ASSERT_EQ(Rgb(bitmap.Image(), x, y), PaletteColor(c.Rows[y][x])) << x << "," << y;
        // Qt leaves the pixels that no run reaches undefined.
        if (!qt.isNull() && c.Rows[y][x] != 0) {
          ASSERT_EQ(Rgb(qt, x, y), PaletteColor(c.Rows[y][x])) << "Qt at " << x << "," << y;
        }
      }
  }
}

TEST(BmpReaderTest, RejectsDamagedFilesSayingWhatIsWrong) {
  const BmpSpec s24{"", 24, 0, false, 40, {}, pf24bit};
  const BmpSpec s8{"", 8, 0, false, 40, {}, pf8bit};
  const QByteArray good = BuildBmp(s24, PixelRows(s24));
  // The patched offsets count from the start of the file: 14 header size, 18 width, 22 height, 28
  // bits, 30 compression. WithWord replaces four bytes, so the patch at 28 also sets the low half
  // of the compression field, to 1. The palette case keeps 100 bytes, 25 of 256 entries.
  ExpectRejected<TBitmap>({
      {"empty", QByteArray(), "BM"},
      {"no signature", QByteArray("PK") + good.mid(2), "BM"},
      {"header cut", good.left(20), "truncated"},
      {"pixels cut", good.left(good.size() - 30), "truncated"},
      {"palette cut", BuildBmp(s8, PixelRows(s8)).left(14 + 40 + 100), "colour table"},
      {"odd header size", WithWord(good, 14, 44 + 1000), "header size"},
      {"12 bits", WithWord(good, 28, 12 | (1 << 16)), "12 bits"},
      {"zero width", WithWord(good, 18, 0), "invalid picture size"},
      {"huge size", WithWord(WithWord(good, 18, 100000), 22, 100000), "exceeds the limit"},
      {"unknown compression", WithWord(good, 30, 9), "compression"},
      {"RLE without end", BuildBmp({"", 8, 1, false, 40, {}, pf8bit}, QByteArray::fromHex("0302")),
       "ends early"},
      {"RLE literal cut",
       BuildBmp({"", 8, 1, false, 40, {}, pf8bit}, QByteArray::fromHex("0010ab")), "truncated"},
  });
}

QImage TestPicture(QImage::Format format) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) image.setPixel(x, y, qRgb(x * 30, y * 50, (x + y) * 20));
  if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono) {
    QImage indexed(kWidth, kHeight, format);
    // Sixteen colours let the same Indexed8 picture serve as pf4bit and as pf8bit.
    const int colors = format == QImage::Format_Mono ? 2 : 16;
    QList<QRgb> table;
    for (int i = 0; i < colors; ++i) table.append(PaletteColor(i * 13 % 256));
    indexed.setColorTable(table);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) indexed.setPixel(x, y, IndexAt(x, y) % colors);
    return indexed;
  }
  // The conversion may lose precision, as for RGB16. That does no harm, since the writer test
  // takes its expectations from the bitmap after SetImage.
  return image.convertToFormat(format);
}

TEST(BmpWriterTest, WritesThePixelFormatAndReadsBackPixelForPixel) {
  QTemporaryDir dir;
  const bool haveConvert = QFile::exists("/usr/bin/convert");
  struct Case {
    TPixelFormat Format;
    QImage::Format Image;
    int FileBits;
    TPixelFormat ReadBack;
  } cases[] = {
      {pf1bit, QImage::Format_Mono, 1, pf1bit},     {pf4bit, QImage::Format_Indexed8, 4, pf4bit},
      {pf8bit, QImage::Format_Indexed8, 8, pf8bit}, {pf24bit, QImage::Format_BGR888, 24, pf24bit},
      {pf32bit, QImage::Format_RGB32, 32, pf32bit}, {pf16bit, QImage::Format_RGB16, 24, pf24bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FileBits);
    TBitmap bitmap;
    // Two cases use the same Indexed8 image, so the pixel format is what tells the 4-bit file from
    // the 8-bit one.
    bitmap.SetPixelFormat(c.Format);
    bitmap.SetImage(TestPicture(c.Image));
    const QString name = dir.filePath(QStringLiteral("out%1.bmp").arg(int(c.Format)));
    bitmap.SaveToFile(name);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(TByteReader(bytes).U16(28), c.FileBits);
    const TBitmap back = Load(bytes);
    EXPECT_EQ(back.PixelFormat(), c.ReadBack);
    const QImage qt = QImage::fromData(bytes, "BMP");
    ASSERT_FALSE(qt.isNull());
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const QRgb expected = Rgb(bitmap.Image(), x, y);
        ASSERT_EQ(Rgb(back.Image(), x, y), expected);
        ASSERT_EQ(Rgb(qt, x, y), expected);
      }
    if (!haveConvert) continue;
    QProcess convert;
    // The output is bare RGB triples from the top row down without padding, 7 * 5 * 3 = 105 bytes;
    // triple 9 is the pixel (2, 1).
    convert.start("/usr/bin/convert", {name, "-depth", "8", "rgb:-"});
    ASSERT_TRUE(convert.waitForFinished(30000));
    const QByteArray rgb = convert.readAllStandardOutput();
    ASSERT_EQ(rgb.size(), kWidth * kHeight * 3);
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const QRgb expected = Rgb(bitmap.Image(), i % kWidth, i / kWidth);
      ASSERT_EQ(qRgb(uchar(rgb[3 * i]), uchar(rgb[3 * i + 1]), uchar(rgb[3 * i + 2])), expected)
          << "convert " << i;
    }
  }
}

TEST(BmpWriterTest, AnEmptyBitmapIsAnError) {
  QTemporaryDir dir;
  EXPECT_THROW(TBitmap().SaveToFile(dir.filePath("empty.bmp")), EInvalidOperation);
  // A failed save must not leave a file behind.
  EXPECT_FALSE(QFile::exists(dir.filePath("empty.bmp")));
}

}  // namespace
