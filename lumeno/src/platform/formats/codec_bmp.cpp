// Windows bitmap files (BMP) and the device-independent bitmaps inside them.

#include "codec_bmp.h"

#include "file_io.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

// DecodeRows copies 16- and 32-bit rows into QImage words with memcpy, and TDibEncoder::Write
// copies 32-bit rows out the same way. On a big-endian host the channels would come out swapped.
static_assert(std::endian::native == std::endian::little,
              "the pixel rows are copied as little-endian words");

namespace {

enum : std::uint32_t {
  BI_RGB = 0,
  BI_RLE8 = 1,
  BI_RLE4 = 2,
  BI_BITFIELDS = 3,
  BI_JPEG = 4,
  BI_PNG = 5,
  BI_ALPHABITFIELDS = 6
};

// Both header layouts end up in this one form, filled by ReadDibHeader and only read by the
// decoders.
struct TDibHeader {
  std::int64_t Width = 0;
  std::int64_t Height = 0;  // rows, positive
  bool BottomUp = true;
  int BitCount = 0;
  std::uint32_t Compression = BI_RGB;
  std::uint32_t Masks[3] = {0, 0, 0};  // red, green, blue
  int PaletteEntrySize = 4;
  // Counted from the start of the reader's bytes, not from the header; any masks stored behind the
  // header are already skipped.
  std::int64_t PaletteOffset = 0;
  std::int64_t PaletteEntries = 0;  // as stored in the file
};

// Handles two layouts: the 12-byte header with 16-bit sizes and 3-byte palette entries, and longer
// ones with 32-bit sizes and 4-byte entries. Pairs of depth and compression that the decoders
// cannot handle are rejected here, so they branch on these fields without checking them again.
TDibHeader ReadDibHeader(const TByteReader& bytes, std::int64_t at, bool iconHeader) {
  TDibHeader h;
  const std::uint32_t headerSize = bytes.U32(at);
  std::int64_t maskBytes = 0;
  std::uint32_t colorsUsed = 0;
  if (headerSize == 12) {
    h.Width = bytes.U16(at + 4);
    h.Height = bytes.U16(at + 6);
    h.BitCount = bytes.U16(at + 10);
    h.PaletteEntrySize = 3;
  } else if (headerSize >= 16 && headerSize <= 1024) {
    bytes.Span(at, headerSize);
    // Fields past the end of a short header read as zero. A 16-byte header therefore means BI_RGB
    // with a full palette, instead of taking palette bytes for a compression code.
    const auto field = [&](std::uint32_t offset) {
      return offset + 4 <= headerSize ? bytes.U32(at + offset) : 0u;
    };
    h.Width = std::int32_t(bytes.U32(at + 4));
    const std::int32_t height = std::int32_t(bytes.U32(at + 8));
    h.BottomUp = height > 0;
    // A negative height marks rows stored top-down. It is widened before the sign is flipped,
    // because negating the smallest 32-bit value would overflow.
    h.Height = h.BottomUp ? std::int64_t(height) : -std::int64_t(height);
    h.BitCount = bytes.U16(at + 14);
    h.Compression = field(16);
    colorsUsed = field(32);
    if (h.Compression == BI_BITFIELDS || h.Compression == BI_ALPHABITFIELDS) {
      const bool inHeader = headerSize >= 52;
      // Headers of 52 bytes or more contain the masks at offset 40. Shorter ones are followed by
      // them, so maskBytes must then push the palette back by 12 bytes, or by 16 when an alpha
      // mask is stored too.
      const std::int64_t maskAt = inHeader ? at + 40 : at + headerSize;
      for (int i = 0; i < 3; ++i) h.Masks[i] = bytes.U32(maskAt + 4 * i);
      if (!inHeader) maskBytes = h.Compression == BI_ALPHABITFIELDS ? 16 : 12;
    }
  } else {
    throw EInvalidGraphic(QStringLiteral("unsupported bitmap header size %1").arg(headerSize));
  }
  if (iconHeader) {
    h.Height /= 2;
    // Icons hold plain pixels; a run-length icon would let a few bytes claim a huge image.
    if (h.Compression == BI_RLE8 || h.Compression == BI_RLE4)
      throw EInvalidGraphic(QStringLiteral("run-length compressed icon images are not supported"));
  }
  switch (h.Compression) {
    case BI_RGB:
      if (h.BitCount != 1 && h.BitCount != 4 && h.BitCount != 8 && h.BitCount != 16 &&
          h.BitCount != 24 && h.BitCount != 32)
        throw EInvalidGraphic(
            QStringLiteral("unsupported bitmap depth of %1 bits").arg(h.BitCount));
      break;
    case BI_RLE8:
    case BI_RLE4:
      if (h.BitCount != (h.Compression == BI_RLE8 ? 8 : 4))
        throw EInvalidGraphic(
            QStringLiteral("run-length bitmap with %1 bits per pixel").arg(h.BitCount));
      break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
      if (h.BitCount != 16 && h.BitCount != 32)
        throw EInvalidGraphic(
            QStringLiteral("bit-field bitmap with %1 bits per pixel").arg(h.BitCount));
      break;
    case BI_JPEG:
    case BI_PNG:
      throw EInvalidGraphic(QStringLiteral("bitmaps holding JPEG or PNG data are not supported"));
    default:
      throw EInvalidGraphic(QStringLiteral("unknown bitmap compression %1").arg(h.Compression));
  }
  // Runs after the icon height is halved, so the limit applies to the picture itself, and before
  // anything is allocated from these numbers.
  CheckPictureSize(h.Width, h.Height);
  h.PaletteOffset = at + headerSize + maskBytes;
  if (h.BitCount <= 8) {
    const std::int64_t full = std::int64_t(1) << h.BitCount;
    // Zero means a full table, and a count above what the depth can index is cut down. At 4 bits,
    // 0 and 20 both give 16 entries, while 5 stays 5.
    h.PaletteEntries = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
  } else {
    h.PaletteEntries = colorsUsed;  // an optional table that true-colour pixels skip over
  }
  return h;
}

// Reads the stored entries, which are in blue, green, red order, then pads with black to
// 2^BitCount so that an index beyond a short table still has a colour. Call it only for depths up
// to 8 bits: the padding size is a shift by BitCount.
QList<QRgb> ReadPalette(const TByteReader& bytes, const TDibHeader& h) {
  if (!bytes.Has(h.PaletteOffset, h.PaletteEntries * h.PaletteEntrySize))
    throw EInvalidGraphic(QStringLiteral("the colour table is truncated"));
  QList<QRgb> table;
  const int full = 1 << h.BitCount;
  table.reserve(full);
  for (int i = 0; i < h.PaletteEntries; ++i) {
    const uchar* entry = bytes.Span(h.PaletteOffset + std::int64_t(i) * h.PaletteEntrySize, 3);
    table.append(qRgb(entry[2], entry[1], entry[0]));
  }
  while (table.size() < full) table.append(qRgb(0, 0, 0));
  return table;
}

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct TChannel {
  std::uint32_t Mask = 0;
  int Shift = 0;
  std::uint32_t Max = 0;
  // A zero mask leaves Max at 0, which makes the channel read as 0 and avoids both a division by
  // zero and a shift by 32.
  explicit TChannel(std::uint32_t mask) : Mask(mask) {
    if (mask == 0) return;
    Shift = std::countr_zero(mask);
    Max = mask >> Shift;
  }
  int operator()(std::uint32_t pixel) const {
    if (Max == 0) return 0;
    // Adding Max / 2 rounds to nearest. With mask 0x7C00, Shift is 10 and Max is 31, so a field
    // value of 16 gives (16 * 255 + 15) / 31 = 132, and 31 gives 255. The product needs 64 bits
    // because a mask may be up to 32 bits wide.
    return int((std::uint64_t((pixel & Mask) >> Shift) * 255 + Max / 2) / Max);
  }
};

// The slow path for masks that match no QImage layout: each pixel is assembled from its bytes and
// split by the three channels. DecodeRows has already checked that the rows lie within the data.
void DecodeMaskedRows(const TByteReader& bytes, const TDibHeader& h, std::int64_t pixelAt,
                      std::int64_t stride, QImage& image) {
  const TChannel red(h.Masks[0]), green(h.Masks[1]), blue(h.Masks[2]);
  const int bytesPerPixel = h.BitCount / 8;
  for (std::int64_t row = 0; row < h.Height; ++row) {
    const uchar* in = bytes.Span(pixelAt + row * stride, h.Width * bytesPerPixel);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(h.BottomUp ? h.Height - 1 - row : row)));
    for (std::int64_t x = 0; x < h.Width; ++x) {
      const uchar* p = in + x * bytesPerPixel;
      const std::uint32_t pixel =
          bytesPerPixel == 2
              ? std::uint32_t(p[0] | (p[1] << 8))
              : std::uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) | (std::uint32_t(p[3]) << 24);
      out[x] = qRgb(red(pixel), green(pixel), blue(pixel));
    }
  }
}

// Picks a QImage format with the file's own memory layout where there is one, so that those rows
// are plain copies. 4-bit rows are unpacked to one byte per pixel, and other masks go to
// DecodeMaskedRows.
void DecodeRows(const TByteReader& bytes, const TDibHeader& h, std::int64_t pixelAt, TDib& dib) {
  const QList<QRgb> palette = h.BitCount <= 8 ? ReadPalette(bytes, h) : QList<QRgb>();
  // Rows are padded to 4 bytes. Five pixels of 24 bits need 15 bytes (rowBytes) and take up 16
  // (stride).
  const std::int64_t stride = ((h.Width * h.BitCount + 31) / 32) * 4;
  const std::int64_t rowBytes = (h.Width * h.BitCount + 7) / 8;
  // The last row counts without its padding, so a file that ends right after its last pixel still
  // loads.
  if (!bytes.Has(pixelAt, stride * (h.Height - 1) + rowBytes))
    throw EInvalidGraphic(QStringLiteral("the pixel data is truncated"));
  dib.PixelEnd = pixelAt + stride * h.Height;
  const auto fileRow = [&](std::int64_t row) {
    return bytes.Span(pixelAt + row * stride, rowBytes);
  };
  const auto imageRow = [&](std::int64_t row) {
    return int(h.BottomUp ? h.Height - 1 - row : row);
  };

  const std::uint32_t* m = h.Masks;
  const bool bitFields = h.Compression != BI_RGB;
  QImage::Format format;
  if (h.BitCount == 1) {
    format = QImage::Format_Mono;
    dib.PixelFormat = pf1bit;
  } else if (h.BitCount <= 8) {
    format = QImage::Format_Indexed8;
    dib.PixelFormat = h.BitCount == 4 ? pf4bit : pf8bit;
  } else if (h.BitCount == 16 &&
             (!bitFields || (m[0] == 0x7C00 && m[1] == 0x3E0 && m[2] == 0x1F))) {
    format = QImage::Format_RGB555;
    dib.PixelFormat = pf15bit;
  } else if (h.BitCount == 16 && m[0] == 0xF800 && m[1] == 0x7E0 && m[2] == 0x1F) {
    format = QImage::Format_RGB16;
    dib.PixelFormat = pf16bit;
  } else if (h.BitCount == 24) {
    format = QImage::Format_BGR888;
    dib.PixelFormat = pf24bit;
  } else if (h.BitCount == 32 &&
             (!bitFields || (m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF))) {
    format = QImage::Format_ARGB32;
    dib.PixelFormat = pf32bit;
  } else {
    dib.Image = NewImage(h.Width, h.Height, QImage::Format_RGB32);
    dib.PixelFormat = pf32bit;
    DecodeMaskedRows(bytes, h, pixelAt, stride, dib.Image);
    return;
  }
  dib.Image = NewImage(h.Width, h.Height, format);
  if (h.BitCount <= 8) dib.Image.setColorTable(palette);
  for (std::int64_t row = 0; row < h.Height; ++row) {
    const uchar* in = fileRow(row);
    uchar* out = dib.Image.scanLine(imageRow(row));
    if (h.BitCount == 4) {
      for (std::int64_t x = 0; x < h.Width; ++x) out[x] = uchar(PackedSample(in, x, 4));
    } else if (format == QImage::Format_RGB555) {
      for (std::int64_t x = 0; x < h.Width; ++x) {
        // The top bit belongs to no channel in this layout and is cleared, so stray file bits do
        // not reach the image.
        const std::uint16_t pixel = std::uint16_t((in[2 * x] | (in[2 * x + 1] << 8)) & 0x7FFF);
        std::memcpy(out + 2 * x, &pixel, 2);
      }
    } else {
      std::memcpy(out, in, rowBytes);
    }
  }
}

// RLE8 and RLE4: runs, literal groups, end-of-line, delta and end-of-bitmap escapes.
// Pixels that fall outside the picture are dropped.
void DecodeRunLength(const TByteReader& bytes, const TDibHeader& h, std::int64_t pixelAt,
                     TDib& dib) {
  const bool rle8 = h.Compression == BI_RLE8;
  dib.PixelFormat = rle8 ? pf8bit : pf4bit;
  dib.Image = NewImage(h.Width, h.Height, QImage::Format_Indexed8);
  dib.Image.setColorTable(ReadPalette(bytes, h));
  // Pixels that a delta or an early end of line skips are never written, so they keep index 0 from
  // here.
  dib.Image.fill(0);
  std::int64_t x = 0, y = 0, pos = pixelAt;
  const auto put = [&](std::int64_t column, uchar index) {
    if (column < h.Width && y < h.Height)
      dib.Image.scanLine(int(h.BottomUp ? h.Height - 1 - y : y))[column] = index;
  };
  // Ends at the end-of-bitmap escape or once y passes the last row, so a missing final escape is
  // accepted. Each turn consumes at least two bytes, which bounds the loop by the data.
  while (y < h.Height) {
    if (!bytes.Has(pos, 2)) throw EInvalidGraphic(QStringLiteral("the run-length data ends early"));
    const int count = bytes.U8(pos), value = bytes.U8(pos + 1);
    pos += 2;
    // A run repeats one value count times. In RLE4 the value holds two alternating pixels, high
    // half first: count 5 with 0x3A gives 3, A, 3, A, 3.
    if (count > 0) {
      for (int i = 0; i < count; ++i)
        put(x + i, uchar(rle8 ? value : (i & 1) ? value & 0x0F : value >> 4));
      x += count;
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      // A delta moves right and down from the current position; unlike an end of line it does not
      // reset x.
      x += bytes.U8(pos);
      y += bytes.U8(pos + 1);
      pos += 2;
    } else {
      const std::int64_t length = rle8 ? value : (value + 1) / 2;
      const uchar* literal = bytes.Span(pos, length);
      for (int i = 0; i < value; ++i) put(x + i, uchar(PackedSample(literal, i, rle8 ? 8 : 4)));
      x += value;
      // Literal groups are padded to an even length. Five RLE4 pixels take 3 bytes, and pos moves
      // on by 4.
      pos += (length + 1) & ~std::int64_t(1);
    }
  }
  dib.PixelEnd = pos;
}

}  // namespace

TDib DecodeDib(const TByteReader& bytes, std::int64_t headerOffset, std::int64_t pixelOffset,
               bool iconHeader) {
  const TDibHeader h = ReadDibHeader(bytes, headerOffset, iconHeader);
  // For a 40-byte header at offset 14 with 256 entries of 4 bytes, the pixels start at 14 + 40 +
  // 1024 = 1078.
  if (pixelOffset < 0) pixelOffset = h.PaletteOffset + h.PaletteEntries * h.PaletteEntrySize;
  TDib dib;
  dib.BitCount = h.BitCount;
  dib.BottomUp = h.BottomUp;
  if (h.Compression == BI_RLE8 || h.Compression == BI_RLE4)
    DecodeRunLength(bytes, h, pixelOffset, dib);
  else
    DecodeRows(bytes, h, pixelOffset, dib);
  return dib;
}

namespace {

// Rows converted to a true-colour format in strips of this many, so that no whole copy of
// a large picture is made on the way out.
constexpr int kStripRows = 64;

}  // namespace

// Palette formats are converted whole here, while true-colour ones only note FRowFormat and leave
// the conversion to Write. FTable stays empty for them, which makes HeaderSize 40.
TDibEncoder::TDibEncoder(const QImage& source, TPixelFormat format) {
  switch (format) {
    case pf1bit:
      FImage = source.convertToFormat(QImage::Format_Mono);
      FBits = 1;
      break;
    case pf4bit:
    case pf8bit:
      FImage = source.convertToFormat(QImage::Format_Indexed8);
      // A pf4bit image with more than 16 colours is written with 8 bits, since its indices would
      // not fit in 4.
      FBits = format == pf4bit && FImage.colorCount() <= 16 ? 4 : 8;
      break;
    case pfDevice:
    case pf32bit:
      FImage = source;
      FRowFormat = QImage::Format_RGB32;
      FBits = 32;
      break;
    default:
      FImage = source;
      FRowFormat = QImage::Format_BGR888;
      FBits = 24;
      break;
  }
  if (FBits <= 8) {
    FTable = FImage.colorTable();
    while (FTable.size() < 2) FTable.append(qRgb(255, 255, 255));
  }
  FStride = ((std::int64_t(FImage.width()) * FBits + 31) / 32) * 4;
}

std::int64_t TDibEncoder::HeaderSize() const { return 40 + std::int64_t(FTable.size()) * 4; }

std::int64_t TDibEncoder::Size() const { return HeaderSize() + FStride * FImage.height(); }

// The positive height in the header declares bottom-up rows, so the loop below has to run from the
// last image row to the first.
void TDibEncoder::Write(const std::function<void(const char*, qsizetype)>& write) const {
  const std::int64_t width = FImage.width(), height = FImage.height();
  QByteArray header;
  header.reserve(qsizetype(HeaderSize()));
  for (std::uint32_t value : {40u, std::uint32_t(width), std::uint32_t(height)})
    PutU32(header, value);
  PutU16(header, 1);
  PutU16(header, FBits);
  for (std::uint32_t value : {std::uint32_t(BI_RGB), std::uint32_t(FStride * height), 0u, 0u,
                              std::uint32_t(FTable.size()), 0u})
    PutU32(header, value);
  for (QRgb entry : FTable) {
    for (int channel : {qBlue(entry), qGreen(entry), qRed(entry), 0}) PutU8(header, channel);
  }
  write(header.constData(), header.size());

  const std::int64_t rowBytes = (width * FBits + 7) / 8;
  // Starts zeroed, and only the first rowBytes are ever overwritten, so the padding stays zero in
  // every row.
  QByteArray row(qsizetype(FStride), '\0');
  uchar* packed = reinterpret_cast<uchar*>(row.data());
  const bool convert = FBits > 8 && FImage.format() != FRowFormat;
  QImage strip;
  int stripTop = 0;
  for (std::int64_t y = height - 1; y >= 0; --y) {
    const uchar* in;
    if (convert) {
      if (strip.isNull() || y < stripTop) {
        // Strips are cut from the bottom up, in step with y. At height 100 the first covers rows
        // 36 to 99 and the second rows 0 to 35.
        stripTop = int(std::max<std::int64_t>(0, y - kStripRows + 1));
        strip =
            FImage.copy(0, stripTop, int(width), int(y) - stripTop + 1).convertToFormat(FRowFormat);
      }
      in = strip.constScanLine(int(y) - stripTop);
    } else {
      in = FImage.constScanLine(int(y));
    }
    if (FBits == 4) {
      for (std::int64_t x = 0; x < width; ++x) {
        const uchar nibble = in[x] & 0x0F;
        // The even pixel sets the whole byte, clearing what the previous row left there, and the
        // odd one fills the low half. Pixels 1, 2, 3 become 0x12, 0x30.
        packed[x / 2] = (x & 1) ? uchar((packed[x / 2] & 0xF0) | nibble) : uchar(nibble << 4);
      }
    } else {
      std::memcpy(packed, in, rowBytes);
    }
    write(row.constData(), row.size());
  }
}

void TBitmap::LoadFromStream(QIODevice& stream) {
  const QByteArray data = RemainingBytes(stream);
  const TByteReader bytes(data);
  if (data.size() < 14 || data[0] != 'B' || data[1] != 'M')
    throw EInvalidGraphic(QStringLiteral("not a Windows bitmap (no \"BM\" signature)"));
  // Some writers leave the pixel offset zero or wrong; the pixels then follow the table.
  std::int64_t pixelOffset = bytes.U32(10);
  // The 14-byte file header and the smallest DIB header take 26 bytes, so a lower offset cannot
  // point at pixels.
  if (pixelOffset < 14 + 12) pixelOffset = -1;
  TDib dib = DecodeDib(bytes, 14, pixelOffset);
  // A BMP's fourth byte is no alpha: the pixels are opaque.
  if (dib.Image.format() == QImage::Format_ARGB32) dib.Image = OpaqueRgb32(std::move(dib.Image));
  // The old picture is dropped only now, after decoding has succeeded, so an exception from
  // DecodeDib leaves the bitmap unchanged.
  SetImage(QImage());
  SetPalette({});
  SetPixelFormat(dib.PixelFormat);
  SetImage(dib.Image);
  SetTransparent(false);
}

void TBitmap::SaveToFile(const QString& fileName) const {
  if (FImage.isNull())
    throw EInvalidOperation(QStringLiteral("Cannot save an empty bitmap as \"%1\"").arg(fileName));
  const TDibEncoder dib(FImage, FPixelFormat);
  QByteArray header;
  header.append("BM");
  PutU32(header, std::uint32_t(14 + dib.Size()));
  PutU32(header, 0);
  // For 3 x 2 pixels at 24 bits this offset is 14 + 40 = 54, and the file size above is 54 + 2 *
  // 12 = 78.
  PutU32(header, std::uint32_t(14 + dib.HeaderSize()));
  // The rows go to the file as they are made: no second copy of the picture in memory.
  SaveStreamToFile(fileName, [&](TFileStream& file) {
    file.Write(header.constData(), header.size());
    dib.Write([&](const char* data, qsizetype size) { file.Write(data, size); });
  });
}
