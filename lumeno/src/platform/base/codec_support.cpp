/*
 * Helpers for picture codecs: bounds-checked little-endian reading, the matching writing, a memory
 * limit for decoders, and small QImage tasks. Failures are thrown as EInvalidGraphic.
 */
#include "codec_support.h"

#include <QBuffer>

#include <algorithm>

QByteArray RemainingBytes(QIODevice& stream) {
  auto* buffer = qobject_cast<QBuffer*>(&stream);
  if (!buffer) return stream.readAll();
  // From position 0, mid shares the buffer's bytes instead of copying them. The seek then leaves
  // the stream at its end, as readAll would.
  QByteArray rest = buffer->data().mid(buffer->pos());
  buffer->seek(buffer->size());
  return rest;
}

const uchar* TByteReader::Span(std::int64_t offset, std::int64_t count) const {
  if (!Has(offset, count))
    throw EInvalidGraphic(
        QStringLiteral("the file is truncated (needs %1 bytes at offset %2 of %3)")
            .arg(count)
            .arg(offset)
            .arg(FSize));
  return FData + offset;
}

std::uint16_t TByteReader::U16(std::int64_t offset) const {
  const uchar* p = Span(offset, 2);
  // Low byte first: the bytes 34 12 (hex) give 0x1234. Span has checked both.
  return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t TByteReader::U32(std::int64_t offset) const {
  const uchar* p = Span(offset, 4);
  // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would overflow
  // an int.
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

void CheckDecoderBytes(const char* library, std::int64_t width, std::int64_t height,
                       std::int64_t bytes) {
  if (bytes > kMaxDecoderBytes)
    throw EInvalidGraphic(
        QStringLiteral("decoding its %1 x %2 pixels would take %3 about %4 MiB, more than the "
                       "limit of %5 MiB")
            .arg(width)
            .arg(height)
            .arg(QLatin1String(library))
            .arg(bytes >> 20)
            .arg(kMaxDecoderBytes >> 20));
}

void PutU8(QByteArray& out, unsigned value) { out.append(char(value & 0xFF)); }
void PutU16(QByteArray& out, unsigned value) {
  PutU8(out, value);
  PutU8(out, value >> 8);
}
void PutU32(QByteArray& out, std::uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

QImage NewImage(std::int64_t width, std::int64_t height, QImage::Format format) {
  // The sizes are narrowed to int, so the caller must keep them within its range.
  QImage image(int(width), int(height), format);
  if (image.isNull()) throw EInvalidGraphic(QStringLiteral("not enough memory for the picture"));
  return image;
}

// Needs 32-bit pixels. The alpha bytes are filled first because the reinterpretation changes the
// format alone, not the pixels.
QImage OpaqueRgb32(QImage image) {
  for (int y = 0; y < image.height(); ++y) {
    auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) pixels[x] |= 0xFF000000u;
  }
  image.reinterpretAsFormat(QImage::Format_RGB32);
  return image;
}

int HighestIndex(const QImage& indexed) {
  int highest = 0;
  for (int y = 0; y < indexed.height(); ++y) {
    const uchar* row = indexed.constScanLine(y);
    // Takes one byte per pixel and stops at the width, leaving out the padding at the row's end.
    highest = std::max<int>(highest, *std::max_element(row, row + indexed.width()));
  }
  return highest;
}

QList<QRgb> GreyTable() {
  QList<QRgb> table;
  for (int i = 0; i < 256; ++i) table.append(qRgb(i, i, i));
  return table;
}
