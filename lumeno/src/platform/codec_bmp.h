#pragma once
// Pieces of the Windows bitmap reader that icons and metafiles use too: bounds-checked
// little-endian reads over a file's bytes, and device-independent bitmap (DIB) decoding.

#include "graphic.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>

// Little-endian reads over a byte range. Every read outside the range throws
// EInvalidGraphic, so a damaged file can never make a reader look past its end.
class TByteReader {
 public:
  explicit TByteReader(const QByteArray& data)
      : FData(reinterpret_cast<const uchar*>(data.constData())), FSize(data.size()) {}
  TByteReader(const uchar* data, qsizetype size) : FData(data), FSize(size) {}

  qsizetype Size() const { return FSize; }
  bool Has(std::int64_t offset, std::int64_t count) const {
    return offset >= 0 && count >= 0 && offset <= FSize && count <= FSize - offset;
  }
  // The bytes [offset, offset + count); throws when they are not all there.
  const uchar* Span(std::int64_t offset, std::int64_t count) const;
  // A reader over a part of this one.
  TByteReader Sub(std::int64_t offset, std::int64_t count) const {
    return TByteReader(Span(offset, count), qsizetype(count));
  }
  std::uint8_t U8(std::int64_t offset) const { return *Span(offset, 1); }
  std::uint16_t U16(std::int64_t offset) const;
  std::uint32_t U32(std::int64_t offset) const;
  std::int32_t I32(std::int64_t offset) const { return std::int32_t(U32(offset)); }
  std::int16_t I16(std::int64_t offset) const { return std::int16_t(U16(offset)); }

 private:
  const uchar* FData;
  qsizetype FSize;
};

// Little-endian appends for the writers.
void PutU8(QByteArray& out, unsigned value);
void PutU16(QByteArray& out, unsigned value);
void PutU32(QByteArray& out, std::uint32_t value);

struct TDib {
  // Format_Mono or Format_Indexed8 for palette bitmaps (the colour table padded to the
  // full 2^bits entries, so every index is valid), Format_RGB555/RGB16 for 16-bit
  // pixels of those layouts, Format_BGR888 for 24 bits, Format_ARGB32 holding the raw
  // fourth byte for 32-bit pixels without masks, Format_RGB32 for other masks.
  QImage Image;
  TPixelFormat PixelFormat = pf32bit;
  int BitCount = 0;
  bool BottomUp = true;
  // Offset just past the pixel rows (where an icon's AND mask starts).
  std::int64_t PixelEnd = 0;
};

// Decodes the DIB whose header starts at headerOffset. pixelOffset < 0 means the pixels
// follow the colour table. An icon's header counts the AND mask in its height, so
// iconHeader halves it. Throws EInvalidGraphic saying what is wrong.
TDib DecodeDib(const TByteReader& bytes, std::int64_t headerOffset, std::int64_t pixelOffset,
               bool iconHeader = false);

// A Format_ARGB32 image with every fourth byte set to 255, as Format_RGB32.
QImage OpaqueRgb32(QImage image);

// The bytes of a BITMAPINFOHEADER, colour table and bottom-up pixel rows for the
// image's pixel format: 1, 4 or 8 bits with the palette, 24 or 32 bits uncompressed;
// other formats as 24 bits.
QByteArray EncodeDib(const QImage& image, TPixelFormat format);
