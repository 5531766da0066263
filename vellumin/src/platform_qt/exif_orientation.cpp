/*
 * Finds the orientation value in an Exif payload and turns a stored image upright by it. A payload
 * that is cut short or has no usable value gives 1, for which the image is returned as it is.
 */
#include "exif_orientation.h"

#include <QTransform>

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kExifHeader = 6;  // "Exif\0\0", in front of the TIFF block
constexpr std::uint32_t kOrientationTag = 0x0112;
constexpr std::uint32_t kShortType = 3;
constexpr std::size_t kEntrySize = 12;

// Reads of the TIFF block in its byte order; a read past its end gives 0.
class TiffBlock {
 public:
  TiffBlock(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  bool bigEndian() const { return size_ >= 2 && data_[0] == 'M' && data_[1] == 'M'; }
  std::uint32_t u16(std::size_t at) const { return value(at, 2); }
  std::uint32_t u32(std::size_t at) const { return value(at, 4); }

 private:
  std::uint32_t value(std::size_t at, std::size_t count) const {
    // The first test keeps size_ - at from wrapping below zero.
    if (at > size_ || count > size_ - at) return 0;
    std::uint32_t result = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // The most significant byte goes in first: little-endian 06 00 is read from its end, 0 and
      // then 6, which gives 6.
      result = result << 8 | data_[at + (bigEndian() ? i : count - 1 - i)];
    }
    return result;
  }

  const unsigned char* data_;
  std::size_t size_;
};

QImage Turned(const QImage& image, int degrees) {
  return image.transformed(QTransform().rotate(degrees));
}

}  // namespace

int ExifOrientation(const unsigned char* payload, std::size_t size) {
  if (size < kExifHeader || std::memcmp(payload, "Exif\0\0", kExifHeader) != 0) return 1;
  const TiffBlock tiff(payload + kExifHeader, size - kExifHeader);
  // Offsets count from the start of the TIFF block, behind the Exif header. A block too short for
  // this reads as 0 entries.
  const std::uint32_t directory = tiff.u32(4);
  const std::uint32_t entries = tiff.u16(directory);
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Two bytes of entry count come first: with the directory at 8, entry 1 begins at 8 + 2 + 12 =
    // 22 and its value at 30.
    const std::size_t entry = directory + 2 + i * kEntrySize;
    if (tiff.u16(entry) != kOrientationTag) continue;
    if (tiff.u16(entry + 2) != kShortType) return 1;
    const std::uint32_t orientation = tiff.u16(entry + 8);
    return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
  }
  return 1;
}

QImage UprightImage(const QImage& stored, int orientation) {
  switch (orientation) {
    case 2:
      return stored.mirrored(true, false);
    case 3:
      return Turned(stored, 180);
    case 4:
      return stored.mirrored(false, true);
    case 5:
      // The turn comes before the mirroring; together they swap rows and columns, so the pixel at
      // (x, y) lands at (y, x).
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
