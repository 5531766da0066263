/*
 * Builds an enhanced metafile in memory from a bitmap, as three records appended to one byte
 * array: a header, a single bitmap blit and an end marker. The record sizes are worked out before
 * anything is written, because the header at the front already states the length of the whole.
 */
#include "emf_writer.h"

#include "codec_bmp.h"
#include "emf_header.h"

#include <uemf.h>

#include <algorithm>
#include <cstdint>

namespace {

// The reference device of the metafiles we write: 96 pixels an inch.
constexpr int kDevicePixels = 960;
// 254 mm are exactly ten inches, so 960 pixels across them make 96 an inch without a fraction.
constexpr int kDeviceMillimeters = 254;

}  // namespace

QByteArray EmfOfBitmap(const TBitmap& source) {
  if (source.Image().isNull())
    throw EInvalidOperation(
        QStringLiteral("Cannot write an empty picture as an enhanced metafile"));
  // 64-bit, since frame multiplies by 25400, which would overflow an int from 84547 pixels on.
  const std::int64_t width = source.Width(), height = source.Height();
  // The frame in hundredths of a millimetre, inclusive, as GDI records it.
  const auto frame = [](std::int64_t pixels) {
    // Half the divisor rounds to the nearest; 96 pixels give (2438400 + 480) / 960 - 1 = 2539.
    return (pixels * kDeviceMillimeters * 100 + kDevicePixels / 2) / kDevicePixels - 1;
  };
  if (frame(std::max(width, height)) > 0x7FFFFFFF)
    throw EInvalidOperation(QStringLiteral("The picture is too large for an enhanced metafile"));
  const TDibEncoder dib(source.Image(), source.PixelFormat() == pf24bit ? pf24bit : pf32bit);
  constexpr int kHeaderSize = 108, kBlitSize = 80, kEofSize = 20, kInfoSize = 40;

  QByteArray out;
  out.reserve(kHeaderSize + kBlitSize + dib.Size() + kEofSize);
  const std::uint32_t total = std::uint32_t(kHeaderSize + kBlitSize + dib.Size() + kEofSize);
  // 14 words here, two half-words and 12 more words make the 56 + 4 + 48 = 108 bytes of
  // kHeaderSize; the closing 3 counts the records.
  for (std::uint32_t value :
       {std::uint32_t(U_EMR_HEADER), std::uint32_t(kHeaderSize), 0u, 0u, std::uint32_t(width - 1),
        std::uint32_t(height - 1), 0u, 0u, std::uint32_t(frame(width)),
        std::uint32_t(frame(height)), kEmfSignature, 0x10000u, total, 3u})
    PutU32(out, value);
  PutU16(out, 1);  // handles: only the reserved one
  PutU16(out, 0);
  for (std::uint32_t value :
       {0u, 0u, 0u, std::uint32_t(kDevicePixels), std::uint32_t(kDevicePixels),
        std::uint32_t(kDeviceMillimeters), std::uint32_t(kDeviceMillimeters), 0u, 0u, 0u,
        std::uint32_t(kDeviceMillimeters * 1000), std::uint32_t(kDeviceMillimeters * 1000)})
    PutU32(out, value);

  // These 20 words fill kBlitSize. The offsets count from the record's start: the bitmap header at
  // 80, its pixels at 80 + 40 = 120, with no colour table between.
  for (std::uint32_t value : {std::uint32_t(U_EMR_STRETCHDIBITS),
                              std::uint32_t(kBlitSize + dib.Size()),
                              0u,
                              0u,
                              std::uint32_t(width - 1),
                              std::uint32_t(height - 1),
                              0u,
                              0u,
                              0u,
                              0u,
                              std::uint32_t(width),
                              std::uint32_t(height),
                              std::uint32_t(kBlitSize),
                              std::uint32_t(kInfoSize),
                              std::uint32_t(kBlitSize + kInfoSize),
                              std::uint32_t(dib.Size() - kInfoSize),
                              std::uint32_t(U_DIB_RGB_COLORS),
                              std::uint32_t(U_SRCCOPY),
                              std::uint32_t(width),
                              std::uint32_t(height)})
    PutU32(out, value);
  dib.Write([&](const char* data, qsizetype size) { out.append(data, size); });

  // No palette entries; the last word repeats the record's size.
  for (std::uint32_t value :
       {std::uint32_t(U_EMR_EOF), std::uint32_t(kEofSize), 0u, 16u, std::uint32_t(kEofSize)})
    PutU32(out, value);
  return out;
}
