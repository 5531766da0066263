/*
 * Converts pictures between their stored and upright forms and reads the orientation value out of
 * an EXIF block. UprightImage moves the pixels, StoredImage runs it with the inverse value, and
 * UprightTransform gives the same mapping for points, so a change to a case in one must be matched
 * in the other. ExifOrientation reads through TiffBytes and falls back to upright whenever the
 * block does not hold up.
 */
#include "orientation.h"

#include <cstdint>

namespace {

// A quarter-turn multiple clockwise; Qt moves the pixels exactly for these.
QImage Turned(const QImage& image, int degrees) {
  return image.transformed(QTransform().rotate(degrees));
}

// The orientation that undoes another: the quarter turns swap, the rest undo themselves.
int Inverse(int orientation) {
  if (orientation == 6) return 8;
  if (orientation == 8) return 6;
  return orientation;
}

// Big- or little-endian reads over a TIFF-structured block; out of range reads give nothing.
class TiffBytes {
 public:
  explicit TiffBytes(const QByteArray& data) : FData(data) {}
  bool Has(std::int64_t at, std::int64_t count) const {
    // The sum cannot overflow: offsets start from a 32-bit value and grow by at most 65535 entries
    // of 12 bytes.
    return at >= 0 && count >= 0 && at + count <= FData.size();
  }
  bool BigEndian() const { return FData.startsWith("MM"); }
  std::uint32_t U16(std::int64_t at) const { return Value(at, 2); }
  std::uint32_t U32(std::int64_t at) const { return Value(at, 4); }

 private:
  std::uint32_t Value(std::int64_t at, int count) const {
    if (!Has(at, count)) return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      // Takes the most significant byte first in either order: the little-endian bytes 12 01 are
      // read from the back and give 0x0112.
      const std::uint32_t byte =
          std::uint8_t(FData[qsizetype(at + (BigEndian() ? i : count - 1 - i))]);
      value = value << 8 | byte;
    }
    return value;
  }

  const QByteArray& FData;
};

constexpr std::uint32_t kOrientationTag = 0x0112;
constexpr std::uint32_t kShortType = 3;

}  // namespace

QImage UprightImage(const QImage& stored, int orientation) {
  switch (orientation) {
    case 2:
      return stored.mirrored(true, false);
    case 3:
      return Turned(stored, 180);
    case 4:
      return stored.mirrored(false, true);
    case 5:
      // The turn takes pixel (x, y) to (h-1-y, x), and the mirroring then takes that to (y, x), a
      // transposition.
      return Turned(stored, 90).mirrored(true, false);
    case 6:
      return Turned(stored, 90);
    case 7:
      return Turned(stored, 90).mirrored(false, true);
    case 8:
      return Turned(stored, 270);
    default:
      return stored;
  }
}

QImage StoredImage(const QImage& upright, int orientation) {
  return UprightImage(upright, Inverse(orientation));
}

QTransform UprightTransform(int orientation, QSize storedSize) {
  // The offsets are w and h, not w-1 and h-1, because points lie on pixel edges: with orientation
  // 6 and a stored size of 40 x 30, (0, 0) goes to (30, 0) and (40, 30) to (0, 40).
  const qreal w = storedSize.width(), h = storedSize.height();
  switch (orientation) {
    case 2:
      return QTransform(-1, 0, 0, 1, w, 0);
    case 3:
      return QTransform(-1, 0, 0, -1, w, h);
    case 4:
      return QTransform(1, 0, 0, -1, 0, h);
    case 5:
      return QTransform(0, 1, 1, 0, 0, 0);
    case 6:
      return QTransform(0, 1, -1, 0, h, 0);
    case 7:
      return QTransform(0, -1, -1, 0, h, w);
    case 8:
      return QTransform(0, -1, 1, 0, 0, w);
    default:
      return QTransform();
  }
}

int ExifOrientation(const QByteArray& exif) {
  const QByteArray block = exif.startsWith(QByteArrayLiteral("Exif\0\0")) ? exif.mid(6) : exif;
  if (!block.startsWith("II*\0") && !block.startsWith(QByteArrayLiteral("MM\0*")))
    return kUprightOrientation;
  const TiffBytes bytes(block);
  const std::int64_t directory = bytes.U32(4);
  const std::int64_t entries = bytes.U16(directory);
  if (!bytes.Has(directory + 2, entries * 12)) return kUprightOrientation;
  for (std::int64_t i = 0; i < entries; ++i) {
    const std::int64_t entry = directory + 2 + i * 12;
    if (bytes.U16(entry) != kOrientationTag) continue;
    // A single short sits in the first two bytes of the four-byte value field in both byte orders,
    // so it is not read as U32.
    const int value = int(bytes.U16(entry + 8));
    const bool valid = bytes.U16(entry + 2) == kShortType && bytes.U32(entry + 4) == 1;
    return valid && IsOrientation(value) ? value : kUprightOrientation;
  }
  return kUprightOrientation;
}
