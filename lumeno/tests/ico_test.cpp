/*
 * Builds icon files byte by byte and checks which entry the reader draws, how masks and alpha
 * show, and what it rejects. BuildIco writes the directory followed by the entries' data, which
 * BitmapEntry makes as a bitmap with its mask and PngEntry as a PNG. The drawing tests paint the
 * decoded icon on white and compare single pixels. The damage test patches bytes at offsets that
 * follow from this layout, so a change to the builders moves them.
 */
#include "codec_bmp.h"
#include "codec_ico.h"
#include "codec_test_support.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A bitmap entry of one colour; the mask clears the left half, or the alpha byte
// makes a 32-bit entry's left half half transparent.
QByteArray BitmapEntry(int size, int bits, QRgb color, bool maskLeftHalf) {
  QByteArray out;
  // Header size, width and height; an icon's bitmap header counts colour rows and mask rows
  // together, so a 16-pixel entry gets the height 32.
  for (std::uint32_t v : {40u, std::uint32_t(size), std::uint32_t(2 * size)}) PutU32(out, v);
  PutU16(out, 1);
  PutU16(out, bits);
  // Six zero fields fill the header up to its 40 bytes: 12 + 4 + 24.
  for (int i = 0; i < 6; ++i) PutU32(out, 0);
  const int colors = bits <= 8 ? 1 << bits : 0;
  // Only palette index 1 holds the colour; the others are black. The bytes go blue, green, red,
  // zero.
  for (int i = 0; i < colors; ++i)
    for (int v : {qBlue(color) * (i == 1), qGreen(color) * (i == 1), qRed(color) * (i == 1), 0})
      PutU8(out, v);
  // Rows are padded to four bytes: 16 pixels of 4 bits are 64 bits, so (64 + 31) / 32 * 4 = 8
  // bytes.
  const int stride = (size * bits + 31) / 32 * 4;
  for (int y = 0; y < size; ++y) {
    QByteArray row(stride, '\0');
    for (int x = 0; x < size; ++x) {
      // Two pixels share a byte, the left one in the high half, so a full byte is 0x11. A 1-bit
      // entry enters neither branch and stays at index 0.
      if (bits == 4) row[x / 2] = char(uchar(row[x / 2]) | (1 << ((x % 2) ? 0 : 4)));
      if (bits == 32) {
        const int alpha = maskLeftHalf && x < size / 2 ? 128 : 255;
        for (int c = 0; c < 4; ++c)
          row[4 * x + c] = char(c == 0   ? qBlue(color)
                                : c == 1 ? qGreen(color)
                                : c == 2 ? qRed(color)
                                         : alpha);
      }
    }
    out.append(row);
  }
  const int maskStride = (size + 31) / 32 * 4;
  for (int y = 0; y < size; ++y) {
    QByteArray row(maskStride, '\0');
    // A set bit hides its pixel, the leftmost pixel in the highest bit: x = 3 sets 0x10. A 32-bit
    // entry keeps an all-zero mask, as its alpha bytes do the work.
    for (int x = 0; x < size / 2 && maskLeftHalf && bits != 32; ++x)
      row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x % 8)));
    out.append(row);
  }
  return out;
}

QByteArray PngEntry(int size, QRgb color) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(color);
  return EncodedByQt(image, "PNG");
}

struct Entry {
  int Size, Bits;
  QByteArray Data;
};

QByteArray BuildIco(const QList<Entry>& entries) {
  QByteArray out;
  for (int v : {0, 1, int(entries.size())}) PutU16(out, v);
  // The data starts behind the 6-byte header and 16 bytes for each entry, at 38 for two entries.
  std::uint32_t offset = 6 + 16 * entries.size();
  for (const Entry& e : entries) {
    // The size fields are one byte wide, and 0 in them stands for 256.
    for (int v : {e.Size % 256, e.Size % 256, 0, 0}) PutU8(out, v);
    PutU16(out, 1);
    PutU16(out, e.Bits);
    PutU32(out, e.Data.size());
    PutU32(out, offset);
    offset += e.Data.size();
  }
  for (const Entry& e : entries) out.append(e.Data);
  return out;
}

constexpr auto Load = Decoded<TIcon>;

QImage DrawnAt64(const TIcon& icon) {
  // In this format pixel() returns alpha 255, so results compare equal to qRgb constants.
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  icon.DrawScaled(painter, QRect(0, 0, 64, 64));
  return image;
}

const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255),
           kGrey = qRgb(90, 90, 90);

TEST(IcoReaderTest, ChoosesTheEntryAsDrawIconExDoes) {
  const TIcon icon = Load(BuildIco({{16, 4, BitmapEntry(16, 4, kRed, false)},
                                    {32, 4, BitmapEntry(32, 4, kGrey, false)},
                                    {32, 32, BitmapEntry(32, 32, kGreen, false)},
                                    {48, 32, PngEntry(48, kBlue)}}));
  EXPECT_EQ(icon.Width(), 48);
  EXPECT_EQ(icon.Height(), 48);
  EXPECT_TRUE(icon.Transparent());
  // 12 and 16 take the 16-pixel entry, 20 goes up to 32 though 16 is nearer, and 64 falls back on
  // the largest. At 32 two entries fit, and the one with more bits, green, must win over grey.
  struct Case {
    int Target;
    QRgb Color;
  } cases[] = {{16, kRed}, {12, kRed}, {20, kGreen}, {32, kGreen}, {64, kBlue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Target);
    QImage image(c.Target, c.Target, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    icon.DrawScaled(painter, QRect(0, 0, c.Target, c.Target));
    painter.end();
    EXPECT_EQ(image.pixel(c.Target / 2, c.Target / 2), c.Color);
  }
}

TEST(IcoReaderTest, MasksAndAlphaShowTheWhiteBeneathAt64) {
  struct Case {
    const char* Name;
    Entry E;
    // A masked or fully clear pixel shows white; red at alpha 128 leaves 255 - 128 = 127 in green
    // and blue.
    QRgb Left;
  } cases[] = {
      {"4-bit entry with mask", {16, 4, BitmapEntry(16, 4, kRed, true)}, qRgb(255, 255, 255)},
      {"32-bit entry with alpha", {32, 32, BitmapEntry(32, 32, kRed, true)}, qRgb(255, 127, 127)},
      {"PNG entry with alpha", {48, 32, PngEntry(48, qRgba(0, 0, 255, 0))}, qRgb(255, 255, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const QImage image = DrawnAt64(Load(BuildIco({c.E})));
    const QRgb left = image.pixel(8, 32);
    EXPECT_NEAR(qRed(left), qRed(c.Left), 2);
    EXPECT_NEAR(qGreen(left), qGreen(c.Left), 2);
    EXPECT_NEAR(qBlue(left), qBlue(c.Left), 2);
    // The PNG entry is clear all over, so it has no red right half to check.
    if (c.E.Size != 48) {
      EXPECT_EQ(image.pixel(56, 32), kRed);
    }
  }
}

// Entries may all name the same data: 4096 entries of 256 x 256 hold 2^28 pixels, the
// most a picture may have, one entry more is too many, however small the file.
TEST(IcoReaderTest, EntriesThatShareTheirDataCountAgainstThePixelBudget) {
  const QByteArray data = BitmapEntry(256, 1, kRed, false);
  for (const int count : {4096, 4097}) {
    QByteArray file;
    for (int v : {0, 1, count}) PutU16(file, v);
    const std::uint32_t offset = 6 + 16 * count;
    for (int i = 0; i < count; ++i) {
      for (int v : {0, 0, 0, 0}) PutU8(file, v);
      PutU16(file, 1);
      PutU16(file, 1);
      PutU32(file, data.size());
      // Each entry names the one block behind the directory, at 65542 when there are 4096 entries.
      PutU32(file, offset);
    }
    file.append(data);
    if (count == 4096) {
      EXPECT_EQ(Load(file).Width(), 256);
      continue;
    }
    try {
      Load(file);
      ADD_FAILURE() << "an icon over the pixel budget was read";
    } catch (const EInvalidGraphic& error) {
      EXPECT_TRUE(error.Message().contains("together exceed the limit")) << error.what();
    }
  }
}

TEST(IcoReaderTest, RejectsDamagedFiles) {
  const QByteArray good = BuildIco({{16, 4, BitmapEntry(16, 4, kRed, true)}});
  const QByteArray png = BuildIco({{48, 32, PngEntry(48, kBlue)}});
  // The good file has 318 bytes: 22 of directory, 40 of header, 64 of palette, 128 of pixels and
  // 64 of mask. Setting byte 5 raises the entry count from 1 to 257, which needs 4118 bytes of
  // directory. Byte 14 is the low byte of the data size: 296 is 0x128, and writing the low byte of
  // 256 makes it 0x100, so the mask loses 40 bytes. Offset 22 starts the entry's data, hence its
  // header size there and its compression field 16 bytes on.
  ExpectRejected<TIcon>({
      {"not an icon", QByteArray("BM") + good.mid(2), "not a Windows icon"},
      {"no entries", WithByte(good, 4, 0), "not a Windows icon"},
      {"directory cut", WithByte(good, 5, 1), "directory is truncated"},
      {"entry outside", good.left(good.size() - 10), "lies outside the file"},
      {"mask cut", WithByte(good, 14, char(good.size() - 22 - 40)), "mask is truncated"},
      {"damaged PNG", WithByte(png, 22 + 12, 'x'), "damaged PNG"},
      {"bad bitmap header", WithByte(good, 22, 8), "header size"},
      {"run-length image", WithByte(good, 22 + 16, 2), "run-length compressed icon"},
  });
}

}  // namespace
