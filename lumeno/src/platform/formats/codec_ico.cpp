/*
 * Turns the bytes of an icon or cursor file into ARGB32 images and picks one of them for each size
 * question or drawing. Loading walks the directory, decodes each entry as PNG or as bitmap with
 * mask, and stores the list only when the whole file has passed. Size queries and both ways of
 * drawing then go through one selection over that list, so they agree on which image counts as the
 * largest. With no entries loaded, the size is 0 by 0 and drawing does nothing.
 */
#include "codec_ico.h"

#include "codec_bmp.h"

#include <QHash>
#include <QPainter>
#include <QRect>

#include <cstring>
#include <utility>

DEFINE_GRAPHIC_CLASS(TIcon)

namespace {

constexpr int kDirectoryEntrySize = 16;

QImage DecodePngEntry(const TByteReader& bytes) {
  // The PNG header holds the size at 16 and 20, big-endian; check it before decoding.
  const uchar* header = bytes.Span(0, 24);
  // The top byte is widened before its shift: 0x80 shifted by 24 would not fit a 32-bit int, and
  // the size could turn negative before the check.
  const auto bigEndian = [](const uchar* p) {
    return (std::int64_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  };
  CheckPictureSize(bigEndian(header + 16), bigEndian(header + 20));
  QImage image;
  if (!image.loadFromData(bytes.Span(0, bytes.Size()), int(bytes.Size()), "PNG"))
    throw EInvalidGraphic(QStringLiteral("a damaged PNG image"));
  return image.convertToFormat(QImage::Format_ARGB32);
}

// A 32-bit entry whose alpha bytes are all 0 counts as having no alpha; its mask then decides, or
// it would load wholly invisible.
bool HasAlpha(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(row[x]) != 0) return true;
  }
  return false;
}

// The colour bits through the AND mask, or through their own alpha when a 32-bit entry
// has one (its mask is then only a fallback for old programs and may be missing).
TIcon::TEntry DecodeBitmapEntry(const TByteReader& bytes) {
  TDib dib = DecodeDib(bytes, 0, -1, true);
  const bool ownAlpha = dib.Image.format() == QImage::Format_ARGB32 && HasAlpha(dib.Image);
  QImage image = dib.Image.format() == QImage::Format_ARGB32
                     ? dib.Image
                     : dib.Image.convertToFormat(QImage::Format_ARGB32);
  if (ownAlpha) return {image, dib.BitCount};
  const int width = image.width(), height = image.height();
  // Mask rows hold one bit a pixel, padded to 4 bytes: a width of 48 gives 79 / 32 = 2 words, so 8
  // bytes.
  const std::int64_t stride = (std::int64_t(width) + 31) / 32 * 4;
  const bool maskPresent = bytes.Has(dib.PixelEnd, stride * height);
  if (!maskPresent && dib.BitCount != 32)
    throw EInvalidGraphic(QStringLiteral("the mask is truncated"));
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The mask runs in the same row order as the colours: bottom-up with height 32, picture row 0
    // takes mask row 31. Without a mask each pixel ends up opaque.
    const uchar* mask =
        maskPresent
            ? bytes.Span(dib.PixelEnd + (dib.BottomUp ? height - 1 - y : y) * stride, stride)
            : nullptr;
    for (int x = 0; x < width; ++x) {
      const bool clear = mask && PackedSample(mask, x, 1);
      row[x] = clear ? 0 : row[x] | 0xFF000000u;
    }
  }
  return {image, dib.BitCount};
}

TIcon::TEntry DecodeEntry(const TByteReader& bytes, std::int64_t offset, std::int64_t size) {
  if (!bytes.Has(offset, size)) throw EInvalidGraphic(QStringLiteral("it lies outside the file"));
  const TByteReader entry = bytes.Sub(offset, size);
  const bool png = entry.Has(0, 8) && std::memcmp(entry.Span(0, 8), "\x89PNG\r\n\x1a\n", 8) == 0;
  // A PNG counts as 32 bits whatever its own depth, which matters when BestEntry breaks a tie.
  if (png) return {DecodePngEntry(entry), 32};
  return DecodeBitmapEntry(entry);
}

}  // namespace

int TIcon::Width() const {
  // No entry is expected to cover so large a request, so the choice falls to the greatest area.
  const TEntry* entry = BestEntry(0x7FFFFFFF, 0x7FFFFFFF);
  return entry ? entry->Image.width() : 0;
}

int TIcon::Height() const {
  const TEntry* entry = BestEntry(0x7FFFFFFF, 0x7FFFFFFF);
  return entry ? entry->Image.height() : 0;
}

void TIcon::LoadFromStream(QIODevice& stream) {
  const QByteArray data = RemainingBytes(stream);
  const TByteReader bytes(data);
  if (data.size() < 6 || bytes.U16(0) != 0 || (bytes.U16(2) != 1 && bytes.U16(2) != 2) ||
      bytes.U16(4) == 0)
    throw EInvalidGraphic(QStringLiteral("not a Windows icon"));
  const int count = bytes.U16(4);
  if (!bytes.Has(6, std::int64_t(count) * kDirectoryEntrySize))
    throw EInvalidGraphic(QStringLiteral("the icon directory is truncated"));
  QList<TEntry> entries;
  // Entries may share their data, so a small file can hold many: data decoded once is
  // shared by the entries that name it again, and the budget counts every entry.
  QHash<std::pair<std::int64_t, std::int64_t>, qsizetype> decoded;
  std::int64_t pixels = 0;
  for (int i = 0; i < count; ++i) {
    const std::int64_t at = 6 + std::int64_t(i) * kDirectoryEntrySize;
    // Only length and position are taken from the directory entry; dimensions and depth come from
    // the decoded image.
    const std::int64_t size = bytes.U32(at + 8), offset = bytes.U32(at + 12);
    try {
      if (const auto same = decoded.constFind({offset, size}); same != decoded.cend()) {
        entries.append(entries[*same]);
      } else {
        entries.append(DecodeEntry(bytes, offset, size));
        decoded.insert({offset, size}, entries.size() - 1);
      }
      pixels += std::int64_t(entries.last().Image.width()) * entries.last().Image.height();
      if (pixels > MaxPicturePixels)
        throw EInvalidGraphic(QStringLiteral("the images together exceed the limit of %1 pixels")
                                  .arg(MaxPicturePixels));
    } catch (const EInvalidGraphic& error) {
      // One bad entry rejects the file, named by its place counted from 1.
      throw EInvalidGraphic(
          QStringLiteral("icon image %1 of %2: %3").arg(i + 1).arg(count).arg(error.Message()));
    }
  }
  // Assigned last, so a failed load leaves the earlier entries as they were.
  FEntries = entries;
}

// The result points into FEntries, so it must not be kept across a load; null when there are none.
// With sides 16, 32 and 48, a request for 24 gives 32, and one for 64 gives 48.
const TIcon::TEntry* TIcon::BestEntry(int width, int height) const {
  const auto area = [](const TEntry& e) {
    return std::int64_t(e.Image.width()) * e.Image.height();
  };
  const auto covers = [&](const TEntry& e) {
    return e.Image.width() >= width && e.Image.height() >= height;
  };
  const TEntry* best = nullptr;
  for (const TEntry& entry : FEntries) {
    if (!best) {
      best = &entry;
      continue;
    }
    // An entry that covers the request beats one that doesn't, whatever their order in the file.
    if (covers(entry) != covers(*best)) {
      if (covers(entry)) best = &entry;
      continue;
    }
    // Among covering entries the smallest is closest; without one, the largest.
    const bool closer = covers(entry) ? area(entry) < area(*best) : area(entry) > area(*best);
    if (closer || (area(entry) == area(*best) && entry.BitCount > best->BitCount)) best = &entry;
  }
  return best;
}

void TIcon::Draw(QPainter& painter, int x, int y) const {
  if (const TEntry* entry = BestEntry(0x7FFFFFFF, 0x7FFFFFFF))
    painter.drawImage(QPoint(x, y), entry->Image);
}

void TIcon::DrawScaled(QPainter& painter, const QRect& target) const {
  if (target.isEmpty()) return;
  const TEntry* entry = BestEntry(target.width(), target.height());
  if (!entry) return;
  // An exact fit is drawn without resampling, which keeps its pixels unchanged.
  if (entry->Image.size() == target.size()) {
    painter.drawImage(target.topLeft(), entry->Image);
    return;
  }
  painter.drawImage(target.topLeft(), entry->Image.scaled(target.size(), Qt::IgnoreAspectRatio,
                                                          Qt::SmoothTransformation));
}
