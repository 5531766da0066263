/*
 * Tests reading and writing of PNG by TPNGObject against libpng. For reading, WriteWithLibpng
 * makes a file from a PngSpec and ExpectedPixel works out from the same Sample formula what each
 * decoded pixel must be, so no picture files are needed. For writing, BitmapOfDepth makes a
 * bitmap, Encode compresses it, and ReadHeader looks at the result through libpng before it is
 * decoded again. Sample and PaletteColour are shared by both directions, so changing either
 * changes the files and the expected pixels together.
 */
#include "codec_png.h"
#include "codec_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace {

constexpr auto Load = Decoded<TPNGObject>;

// Odd sizes exercise partial bytes and the Adam7 passes.
constexpr int Width = 19, Height = 11;

// Describes one file to write. The defaults let the tables name just the fields that differ, but
// the order matters, since the entries are filled by position.
struct PngSpec {
  const char* name;
  int colourType;
  int bitDepth;
  bool interlaced = false;
  bool keyed = false;  // a tRNS colour: that of the pixel at KeyPixel
  int width = Width;
  int height = Height;
};

// The pixel whose own samples become the transparent colour, so at least one pixel of a keyed
// picture matches it. It must lie within Width x Height.
constexpr int KeyX = 3, KeyY = 2;

// Samples stored for each pixel; the default covers grey and also palette pictures, where the one
// sample is an index.
int Channels(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

// Samples spread over the whole range of the bit depth.
int Sample(int bitDepth, int x, int y, int channel) {
  // The product wraps modulo 2^32 and its top bits are taken, so the result fits the depth. For x
  // = 1, y = 0, channel 0, 73 * 2654435761 wraps to 500282233, giving 29 at 8 bits and 1 at 4
  // bits.
  const std::uint32_t spread = std::uint32_t(x * 73 + y * 151 + channel * 89 + x * y) * 2654435761u;
  return int(spread >> (32 - bitDepth));
}

// Meant for indexes 0 to 255; the modulo keeps red and blue within a byte, so index 40 gives red
// 280 - 256 = 24, green 215 and blue 120.
QRgb PaletteColour(int index) { return qRgb(index * 7 % 256, 255 - index, index * 3 % 256); }

int To8Bits(int value, int bitDepth) {
  // Depths 1, 2, 4 and 8 scale exactly, as 255 is a multiple of 1, 3, 15 and 255: the 4-bit value
  // 5 becomes 85. For 16 bits the added 32895 rounds to the nearest value, so 0x8080 becomes 128
  // and 65535 becomes 255.
  return bitDepth == 16 ? (value * 255 + 32895) >> 16 : value * 255 / ((1 << bitDepth) - 1);
}

bool IsKey(const PngSpec& spec, int x, int y) {
  if (!spec.keyed) return false;
  // Compared at the file's full depth, before any reduction: two 16-bit samples that both become
  // the same 8-bit value are still different colours for tRNS. Other pixels that happen to equal
  // the key pixel count as transparent too.
  for (int c = 0; c < Channels(spec.colourType); ++c)
    if (Sample(spec.bitDepth, x, y, c) != Sample(spec.bitDepth, KeyX, KeyY, c)) return false;
  return true;
}

// What a correct decoder gives at this position, as unpremultiplied 8-bit ARGB. A keyed pixel
// keeps its colour and loses just its alpha.
QRgb ExpectedPixel(const PngSpec& spec, int x, int y) {
  const int d = spec.bitDepth;
  const auto s = [&](int channel) { return To8Bits(Sample(d, x, y, channel), d); };
  switch (spec.colourType) {
    case PNG_COLOR_TYPE_PALETTE:
      return PaletteColour(Sample(d, x, y, 0));
    case PNG_COLOR_TYPE_GRAY:
      return qRgba(s(0), s(0), s(0), IsKey(spec, x, y) ? 0 : 255);
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return qRgba(s(0), s(0), s(0), s(1));
    case PNG_COLOR_TYPE_RGB:
      return qRgba(s(0), s(1), s(2), IsKey(spec, x, y) ? 0 : 255);
    default:
      return qRgba(s(0), s(1), s(2), s(3));
  }
}

std::vector<png_byte> PackedRow(const PngSpec& spec, int y) {
  const int channels = Channels(spec.colourType);
  // Rows are packed across pixel borders and rounded up to whole bytes: 19 pixels of 1 bit need
  // (19 + 7) / 8 = 3 bytes. The bytes start at zero, which the OR below relies on.
  std::vector<png_byte> row(size_t((spec.width * channels * spec.bitDepth + 7) / 8));
  int bit = 0;
  for (int x = 0; x < spec.width; ++x)
    for (int c = 0; c < channels; ++c, bit += spec.bitDepth) {
      const int value = Sample(spec.bitDepth, x, y, c);
      // PNG stores 16-bit samples with the high byte first.
      if (spec.bitDepth == 16) {
        row[size_t(bit / 8)] = png_byte(value >> 8);
        row[size_t(bit / 8 + 1)] = png_byte(value);
      } else {
        // The first pixel goes into the highest bits. At 4 bits the second sample has bit = 4 and
        // is shifted by 8 - 4 - 4 = 0, into the low half of the byte.
        row[size_t(bit / 8)] |= png_byte(value << (8 - spec.bitDepth - bit % 8));
      }
    }
  return row;
}

// Called by libpng whenever it has output; the io pointer is the QByteArray given to
// png_set_write_fn, which must live until writing ends.
void AppendBytes(png_structp png, png_bytep bytes, size_t length) {
  static_cast<QByteArray*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<char*>(bytes), qsizetype(length));
}

// A file written by libpng itself, as other programs make them.
QByteArray WriteWithLibpng(const PngSpec& spec, int level = 6) {
  QByteArray bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &bytes, AppendBytes, nullptr);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // One entry for each index the depth can express, at most 256. It is built for the other colour
  // types too, but set only for palette files.
  for (int i = 0; i < (1 << spec.bitDepth) && i < 256; ++i)
    palette.push_back({png_byte(qRed(PaletteColour(i))), png_byte(qGreen(PaletteColour(i))),
                       png_byte(qBlue(PaletteColour(i)))});
  if (spec.colourType == PNG_COLOR_TYPE_PALETTE)
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
  png_color_16 key{};
  // Libpng reads gray for grey files and the other three for RGB ones, so all are filled. The
  // values are raw samples at the file's depth, not 8-bit colours.
  key.gray = png_uint_16(Sample(spec.bitDepth, KeyX, KeyY, 0));
  key.red = png_uint_16(Sample(spec.bitDepth, KeyX, KeyY, 0));
  key.green = png_uint_16(Sample(spec.bitDepth, KeyX, KeyY, 1));
  key.blue = png_uint_16(Sample(spec.bitDepth, KeyX, KeyY, 2));
  if (spec.keyed) png_set_tRNS(png, info, nullptr, 0, &key);
  // This writes the chunks that precede the pixels, so the palette and the transparent colour have
  // to be set by now.
  png_write_info(png, info);
  std::vector<std::vector<png_byte>> rows;
  std::vector<png_bytep> rowPointers;
  for (int y = 0; y < spec.height; ++y) rows.push_back(PackedRow(spec, y));
  // The pointers refer into rows, which must stay unchanged until the picture is written. For
  // interlaced files png_write_image makes the Adam7 passes itself from these full rows.
  for (auto& row : rows) rowPointers.push_back(row.data());
  png_write_image(png, rowPointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

TEST(PngReadTest, DecodesEveryColourTypeAndBitDepth) {
  const PngSpec specs[] = {
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1},
      {"grey 2", PNG_COLOR_TYPE_GRAY, 2},
      {"grey 4", PNG_COLOR_TYPE_GRAY, 4},
      {"grey 8", PNG_COLOR_TYPE_GRAY, 8},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16},
      {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"grey+alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
      {"palette 1", PNG_COLOR_TYPE_PALETTE, 1},
      {"palette 2", PNG_COLOR_TYPE_PALETTE, 2},
      {"palette 4", PNG_COLOR_TYPE_PALETTE, 4},
      {"palette 8", PNG_COLOR_TYPE_PALETTE, 8},
      {"RGB 8", PNG_COLOR_TYPE_RGB, 8},
      {"RGB 16", PNG_COLOR_TYPE_RGB, 16},
      {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
      {"interlaced grey 2", PNG_COLOR_TYPE_GRAY, 2, true},
      {"interlaced palette 4", PNG_COLOR_TYPE_PALETTE, 4, true},
      {"interlaced RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
      {"grey 4 with tRNS", PNG_COLOR_TYPE_GRAY, 4, false, true},
      {"grey 16 with tRNS", PNG_COLOR_TYPE_GRAY, 16, false, true},
      {"RGB 8 with tRNS", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"interlaced RGB 16 with tRNS", PNG_COLOR_TYPE_RGB, 16, true, true},
  };
  for (const PngSpec& spec : specs) {
    SCOPED_TRACE(spec.name);
    const QByteArray file = WriteWithLibpng(spec);
    const TPNGObject png = Load(file);
    // Both a colour key and a real alpha channel ask for a picture with alpha; grey without either
    // is expected as RGB32, not as a grey format.
    const bool alpha = spec.keyed || (spec.colourType & PNG_COLOR_MASK_ALPHA);
    EXPECT_EQ(png.Image().format(), spec.colourType == PNG_COLOR_TYPE_PALETTE
                                        ? QImage::Format_Indexed8
                                    : alpha ? QImage::Format_ARGB32
                                            : QImage::Format_RGB32);
    EXPECT_EQ(png.Transparent(), alpha);
    // The expected key pixel has alpha 0, and the mask leaves its colour alone to compare.
    const QRgb keyColour = ExpectedPixel(spec, KeyX, KeyY) & RGB_MASK;
    EXPECT_EQ(png.TRNSColor(), spec.keyed ? RgbToColor(keyColour) : 0);
    ASSERT_EQ(png.Width(), Width);
    ASSERT_EQ(png.Height(), Height);
    // Mismatches are counted, so a broken case reports one number instead of up to 19 * 11 = 209
    // failures.
    int wrong = 0;
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) wrong += png.Image().pixel(x, y) != ExpectedPixel(spec, x, y);
    EXPECT_EQ(wrong, 0);
    // After loading, the object still holds the file's bytes exactly as they were read.
    EXPECT_EQ(png.Data(), file);
  }
}

TEST(PngReadTest, PaletteTransparencyGoesIntoTheColourTable) {
  PngSpec spec{"palette 4", PNG_COLOR_TYPE_PALETTE, 4};
  QByteArray file = WriteWithLibpng(spec);
  // Insert a tRNS chunk before IDAT: entries 0..2 with alpha 0, 128, 255.
  const QByteArray body("tRNS\x00\x80\xFF", 7);
  QByteArray chunk;
  // A chunk is a four-byte length of the data alone, here 3, then type and data, then a CRC over
  // type and data but not the length, high byte first.
  chunk.append("\0\0\0\3", 4).append(body);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
  for (int shift = 24; shift >= 0; shift -= 8) chunk.append(char(crc >> shift));
  // IDAT's own length field sits four bytes before its name, so this is where that chunk begins.
  // The tRNS chunk has to come after PLTE and before IDAT.
  file.insert(file.indexOf("IDAT") - 4, chunk);
  const TPNGObject png = Load(file);
  EXPECT_TRUE(png.Transparent());
  EXPECT_EQ(png.TRNSColor(), 0);
  const QList<QRgb> table = png.Palette();
  ASSERT_EQ(table.size(), 16);
  // Entry 0 becomes fully transparent but keeps its colour. Entry 3 lies past the three alphas and
  // must stay opaque, as PNG lays down for a short tRNS.
  EXPECT_EQ(table[0], PaletteColour(0) & RGB_MASK);
  EXPECT_EQ(qAlpha(table[1]), 0x80);
  EXPECT_EQ(table[2], PaletteColour(2));
  EXPECT_EQ(table[3], PaletteColour(3));
}

TEST(PngReadTest, RejectsDamagedFilesWithTheReason) {
  // Level 0 stores the pixels without compressing them, so they make up most of the file and a cut
  // at half its length falls among them.
  const QByteArray good = WriteWithLibpng({"RGB 8", PNG_COLOR_TYPE_RGB, 8}, 0);
  QByteArray badCrc = good;
  // The signature, length and type take 16 bytes and the width four more, so byte 20 is the top
  // byte of the height. The height would read as 16777227, yet the expected complaint is the CRC,
  // not the size.
  badCrc[20] = char(badCrc[20] ^ 1);  // inside IHDR
  ExpectRejected<TPNGObject>({
      {"empty", QByteArray(), "File is truncated"},
      {"text", QByteArray("this is no picture"), "Not a PNG file"},
      {"cut in the header", good.left(20), "File is truncated"},
      {"cut in the pixels", good.left(good.size() / 2), "File is truncated"},
      {"damaged header", badCrc, "CRC error"},
      {"too large", WithHeaderSize(good, 100000, 100000), "exceeds the limit"},
  });
}

// The facts of a written file that the decoded picture no longer shows. The keys and alphas stay
// empty if the file has no tRNS chunk.
struct FileHeader {
  int colourType = -1;
  int bitDepth = 0;
  int interlace = -1;
  std::vector<png_byte> paletteAlphas;
  std::optional<QRgb> keyColour;
};

FileHeader ReadHeader(const QByteArray& file) {
  struct Reader {
    const QByteArray& bytes;
    qsizetype at = 0;
  } reader{file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Libpng asks for the next bytes of the array; the position moves on by as much as was asked
  // for.
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    std::memcpy(out, r->bytes.constData() + r->at,
                std::min<size_t>(length, size_t(r->bytes.size() - r->at)));
    r->at += qsizetype(length);
  });
  // Stops before the first IDAT, so the header and tRNS are known without decoding pixels.
  png_read_info(png, info);
  FileHeader header;
  header.colourType = png_get_color_type(png, info);
  header.bitDepth = png_get_bit_depth(png, info);
  header.interlace = png_get_interlace_type(png, info);
  png_bytep alphas = nullptr;
  int alphaCount = 0;
  png_color_16p key = nullptr;
  // For a palette file tRNS is a list of alphas, otherwise a single colour. Both are copied here
  // because png_destroy_read_struct frees what these pointers refer to.
  if (png_get_tRNS(png, info, &alphas, &alphaCount, &key)) {
    if (header.colourType == PNG_COLOR_TYPE_PALETTE)
      header.paletteAlphas.assign(alphas, alphas + alphaCount);
    else
      header.keyColour = qRgb(key->red, key->green, key->blue);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return header;
}

QImage IndexedPicture(int colours, QImage::Format format = QImage::Format_Indexed8) {
  QImage image(Width, Height, format);
  // The colour table has to be set before the pixels, as setPixel takes an index here and refuses
  // one outside the table. Indexes reach 18 * 5 + 10 * 3 = 120 at most, so a table of 200 colours
  // is not used up.
  QList<QRgb> table;
  for (int i = 0; i < colours; ++i) table.append(PaletteColour(i));
  image.setColorTable(table);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) image.setPixel(x, y, uint((x * 5 + y * 3) % colours));
  return image;
}

// The size arguments count for the formats without a palette; palette pictures come out at Width x
// Height whatever is passed. The RGB samples are the ones PackedRow uses for 8-bit RGB, which the
// compression test needs.
TBitmap BitmapOfDepth(TPixelFormat format, int width = Width, int height = Height) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(format);
  if (format == pf1bit)
    bitmap.SetImage(IndexedPicture(2, QImage::Format_Mono));
  else if (format == pf4bit)
    bitmap.SetImage(IndexedPicture(16));
  else if (format == pf8bit)
    bitmap.SetImage(IndexedPicture(200));
  else {
    QImage colours(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        colours.setPixel(x, y, qRgb(Sample(8, x, y, 0), Sample(8, x, y, 1), Sample(8, x, y, 2)));
    bitmap.SetImage(colours);
    bitmap.SetPixelFormat(format);
  }
  return bitmap;
}

TPNGObject Encode(const TBitmap& bitmap, int level = 8) {
  TPNGObject png;
  png.Encode(bitmap, level);
  return png;
}

TEST(PngWriteTest, PaletteBitmapsKeepTheirDepthAndOthersBecomeRgbWithoutAlpha) {
  const struct {
    TPixelFormat format;
    int colourType;
    int bitDepth;
  } cases[] = {
      {pf1bit, PNG_COLOR_TYPE_PALETTE, 1}, {pf4bit, PNG_COLOR_TYPE_PALETTE, 4},
      {pf8bit, PNG_COLOR_TYPE_PALETTE, 8}, {pf15bit, PNG_COLOR_TYPE_RGB, 8},
      {pf16bit, PNG_COLOR_TYPE_RGB, 8},    {pf24bit, PNG_COLOR_TYPE_RGB, 8},
      {pf32bit, PNG_COLOR_TYPE_RGB, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const TBitmap bitmap = BitmapOfDepth(c.format);
    ASSERT_EQ(bitmap.PixelFormat(), c.format);
    const TPNGObject png = Encode(bitmap);
    const FileHeader header = ReadHeader(png.Data());
    EXPECT_EQ(header.colourType, c.colourType);
    EXPECT_EQ(header.bitDepth, c.bitDepth);
    EXPECT_EQ(header.interlace, PNG_INTERLACE_NONE);
    EXPECT_TRUE(header.paletteAlphas.empty());
    EXPECT_FALSE(header.keyColour);
    const TPNGObject read = Load(png.Data());
    EXPECT_FALSE(read.Transparent());
    int wrong = 0;
    // The OR makes the bitmap's pixel opaque, so the comparison is about colours and also demands
    // full alpha from the file.
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        wrong += read.Image().pixel(x, y) != (bitmap.Image().pixel(x, y) | 0xFF000000);
    EXPECT_EQ(wrong, 0);
    // Encode also leaves the picture in the object itself, and it must agree with what its data
    // decodes to.
    EXPECT_EQ(png.Image().pixel(4, 3), read.Image().pixel(4, 3));
  }
}

TEST(PngWriteTest, TransparentBitmapsGetTheirColourAsTrns) {
  for (const TPixelFormat format : {pf32bit, pf24bit, pf8bit}) {
    SCOPED_TRACE(format);
    TBitmap bitmap = BitmapOfDepth(format);
    bitmap.SetTransparent(true);
    const TColor key = RgbToColor(bitmap.Image().pixel(KeyX, KeyY));
    bitmap.SetTransparentColor(key);
    const TPNGObject png = Encode(bitmap);
    const FileHeader header = ReadHeader(png.Data());
    if (format == pf8bit) {
      // At (3, 2) the index is 3 * 5 + 2 * 3 = 21, so 22 alphas are expected: 21 opaque and then a
      // 0. Entries after the key need no alpha, which is why the list ends there.
      const int keyIndex = bitmap.Image().pixelIndex(KeyX, KeyY);
      ASSERT_EQ(int(header.paletteAlphas.size()), keyIndex + 1);
      for (int i = 0; i <= keyIndex; ++i)
        EXPECT_EQ(header.paletteAlphas[size_t(i)], i == keyIndex ? 0 : 255);
    } else {
      EXPECT_EQ(header.keyColour, ColorToRgb(key));
    }
    const TPNGObject read = Load(png.Data());
    EXPECT_TRUE(read.Transparent());
    EXPECT_TRUE(png.Transparent());
    // A palette file holds no transparent colour, only alphas, so the colour reads as 0 although
    // the picture is transparent.
    EXPECT_EQ(read.TRNSColor(), format == pf8bit ? 0 : key);
    EXPECT_EQ(qAlpha(read.Image().pixel(KeyX, KeyY)), 0);
    EXPECT_EQ(qAlpha(read.Image().pixel(KeyX + 1, KeyY)), 255);
    EXPECT_EQ(png.Image().pixel(KeyX, KeyY), read.Image().pixel(KeyX, KeyY));
  }
}

TEST(PngWriteTest, CompressesAtTheGivenZlibLevel) {
  const PngSpec spec{"RGB 8", PNG_COLOR_TYPE_RGB, 8, false, false, 300, 200};
  const TBitmap bitmap = BitmapOfDepth(pf32bit, spec.width, spec.height);
  // If levels 7 and 8 gave the same bytes, the comparison below could not show that the level is
  // passed on.
  ASSERT_NE(WriteWithLibpng(spec, 7), WriteWithLibpng(spec, 8))
      << "a picture the levels tell apart";
  // Equal bytes need the same samples, row filters and chunks as libpng's defaults give, so any
  // extra chunk from the encoder also fails here.
  for (const int level : {7, 8})
    EXPECT_EQ(Encode(bitmap, level).Data(), WriteWithLibpng(spec, level));
  const QByteArray file = Encode(bitmap).Data();
  // The zlib stream starts right after the four letters of the name, so its second byte is at
  // offset 5. Level 6 would give 2.
  const qsizetype idat = file.indexOf("IDAT");
  // FLEVEL, the top two bits of the zlib header's second byte: 3 for levels 7 to 9.
  EXPECT_EQ(uchar(file[idat + 5]) >> 6, 3);
}

TEST(PngWriteTest, RefusesEmptyPictures) {
  TPNGObject png;
  EXPECT_THROW(png.Encode(TBitmap(), 8), EInvalidOperation);
  // An object that never received a picture has nothing to save and must throw as well, instead of
  // leaving an empty file.
  EXPECT_THROW(png.SaveToFile("/tmp/never-written.png"), EInvalidOperation);
}

}  // namespace
