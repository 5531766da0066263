#pragma once
// Device-independent bitmaps (DIB), the pixels of Windows bitmap files that icons and
// metafiles hold too.

#include "codec_support.h"
#include "graphic.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <functional>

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

// A BITMAPINFOHEADER, colour table and bottom-up pixel rows for the image's pixel format:
// 1, 4 or 8 bits with the palette, 24 or 32 bits uncompressed; other formats as 24 bits.
// True-colour rows are converted a strip at a time, not the whole picture at once.
class TDibEncoder {
 public:
  TDibEncoder(const QImage& image, TPixelFormat format);
  // The header with its colour table.
  std::int64_t HeaderSize() const;
  // Header, table and rows.
  std::int64_t Size() const;
  // Hands the bytes to write in file order, a row at a time.
  void Write(const std::function<void(const char*, qsizetype)>& write) const;

 private:
  QImage FImage;
  QImage::Format FRowFormat = QImage::Format_Invalid;
  QList<QRgb> FTable;
  int FBits = 0;
  std::int64_t FStride = 0;
};
