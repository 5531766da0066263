#pragma once
// Pieces the picture codecs share: a stream's bytes without a copy, bounds-checked
// little-endian reads over them and appends for the writers, pixel buffers, packed samples,
// and the guard around C libraries that report fatal errors by longjmp.

#include "types.h"

#include <QByteArray>
#include <QImage>
#include <QList>

#include <csetjmp>
#include <cstdint>

class QIODevice;

// The bytes from the stream's position to its end, the stream left at its end. A buffer's
// bytes are shared rather than copied, so a large file is not held twice while it decodes.
QByteArray RemainingBytes(QIODevice& stream);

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

// The most memory that a codec library may take to decode one picture: what the largest
// picture takes at four bytes a pixel.
constexpr std::int64_t kMaxDecoderBytes = 4 * MaxPicturePixels;
// Throws EInvalidGraphic naming the picture's size, the library's estimate and the limit when
// the library would take more than kMaxDecoderBytes to decode it.
void CheckDecoderBytes(const char* library, std::int64_t width, std::int64_t height,
                       std::int64_t bytes);

// An image for a reader to fill, of a size CheckPictureSize accepted. Throws
// EInvalidGraphic("not enough memory for the picture") when it cannot be allocated.
QImage NewImage(std::int64_t width, std::int64_t height, QImage::Format format);

// A Format_ARGB32 image with every fourth byte set to 255, as Format_RGB32.
QImage OpaqueRgb32(QImage image);

// The highest index the pixels of a Format_Indexed8 image use.
int HighestIndex(const QImage& indexed);

// The colour table of 256 grey levels, black first.
QList<QRgb> GreyTable();

// Sample x of a row of 1, 2, 4 or 8-bit samples packed from the high bits of each byte.
inline int PackedSample(const uchar* row, std::int64_t x, int bits) {
  switch (bits) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 2:
      return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    case 4:
      return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default:
      return row[x];
  }
}

// Runs a step of a C library's work whose fatal errors longjmp to jump. Returns false when
// one did. The step must hold no object with a destructor, as the jump skips its frame.
template <typename Step>
bool RunCatchingJump(std::jmp_buf& jump, Step&& step) {
  if (setjmp(jump)) return false;
  step();
  return true;
}

// RunCatchingJump, turning a failure into EInvalidGraphic with the text the library's
// error handler left in message; outside the frame that called setjmp.
template <typename Step>
void RunGuarded(std::jmp_buf& jump, const char* message, Step&& step) {
  if (!RunCatchingJump(jump, step)) throw EInvalidGraphic(QString::fromLocal8Bit(message));
}
