#include "halftone.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

// The kernel is separable: every source row that a target row needs is first averaged
// horizontally into a row of floats (one lane per byte of a 32-bit pixel), and those
// rows are then summed with their vertical weights. Float lanes keep the two passes
// free of intermediate rounding, so the result is the exact area average rounded once.

namespace {

typedef float Lanes __attribute__((vector_size(16)));  // blue, green, red, fourth byte
typedef std::int32_t IntLanes __attribute__((vector_size(16)));

// For each target coordinate of [from, to): the run of source coordinates it covers and
// each one's share of it. Target t covers [t*S/T, (t+1)*S/T) of the source axis; in units
// of 1/T source pixels both ends are integers, so the covered lengths are exact.
struct Axis {
  std::vector<int> First;      // first source coordinate of each target coordinate
  std::vector<int> Count;      // number of source coordinates it covers
  std::vector<int> Offset;     // where its weights start in Weights
  std::vector<float> Weights;  // covered length / S, summing to 1 per target coordinate

  Axis(int sourceSize, int targetSize, int from, int to) {
    const std::int64_t s = sourceSize, t = targetSize;
    for (int target = from; target < to; ++target) {
      const std::int64_t begin = target * s, end = (target + 1) * s;
      const int first = int(begin / t);
      const int last = int((end + t - 1) / t) - 1;
      First.push_back(first);
      Count.push_back(last - first + 1);
      Offset.push_back(int(Weights.size()));
      for (int source = first; source <= last; ++source) {
        const std::int64_t covered = std::min(end, (source + 1) * t) - std::max(begin, source * t);
        Weights.push_back(float(double(covered) / double(s)));
      }
    }
  }
  int Size() const { return int(First.size()); }
  int SourceBegin() const { return First.front(); }
  int SourceEnd() const { return First.back() + Count.back(); }
};

// Reads source rows as lanes, from 32-bit or 24-bit pixels without a converted copy.
class RowReader {
 public:
  RowReader(const QImage& image, int columnBegin, int columnEnd)
      : FImage(image), FBegin(columnBegin), FRow(columnEnd - columnBegin) {
    FBytesPerPixel = image.format() == QImage::Format_BGR888 ? 3 : 4;
  }
  // The lanes of columns [columnBegin, columnEnd) of a row; index 0 is columnBegin.
  const Lanes* Read(int row) {
    const uchar* bytes = FImage.constScanLine(row) + std::size_t(FBegin) * FBytesPerPixel;
    if (FBytesPerPixel == 4) {
      for (std::size_t x = 0; x < FRow.size(); ++x, bytes += 4)
        FRow[x] = Lanes{float(bytes[0]), float(bytes[1]), float(bytes[2]), float(bytes[3])};
    } else {
      for (std::size_t x = 0; x < FRow.size(); ++x, bytes += 3)
        FRow[x] = Lanes{float(bytes[0]), float(bytes[1]), float(bytes[2]), 255.0f};
    }
    return FRow.data();
  }

 private:
  const QImage& FImage;
  int FBegin;
  int FBytesPerPixel;
  std::vector<Lanes> FRow;
};

// Horizontally averaged source rows. Consecutive target rows share their boundary source
// row, and when enlarging many target rows share the same one or two, so the last two
// rows are kept.
class HorizontalRows {
 public:
  HorizontalRows(const QImage& source, const Axis& columns)
      : FColumns(columns),
        FReader(source, columns.SourceBegin(), columns.SourceEnd()),
        FSlots{
            {{-1, std::vector<Lanes>(columns.Size())}, {-1, std::vector<Lanes>(columns.Size())}}} {}

  const Lanes* Row(int sourceRow) {
    for (Slot& slot : FSlots)
      if (slot.Row == sourceRow) return slot.Values.data();
    Slot& slot = FSlots[0].Row < FSlots[1].Row ? FSlots[0] : FSlots[1];
    slot.Row = sourceRow;
    const Lanes* in = FReader.Read(sourceRow);
    const int base = FColumns.SourceBegin();
    const float* weights = FColumns.Weights.data();
    for (int x = 0; x < FColumns.Size(); ++x) {
      const Lanes* taps = in + (FColumns.First[x] - base);
      const float* w = weights + FColumns.Offset[x];
      Lanes sum = taps[0] * w[0];
      for (int k = 1; k < FColumns.Count[x]; ++k) sum += taps[k] * w[k];
      slot.Values[x] = sum;
    }
    return slot.Values.data();
  }

 private:
  struct Slot {
    int Row;
    std::vector<Lanes> Values;
  };
  const Axis& FColumns;
  RowReader FReader;
  std::array<Slot, 2> FSlots;
};

void StoreRow(const std::vector<Lanes>& sums, QRgb* out) {
  const Lanes half = {0.5f, 0.5f, 0.5f, 0.5f};
  const Lanes top = {255.0f, 255.0f, 255.0f, 255.0f};
  const Lanes zero = {};
  for (std::size_t x = 0; x < sums.size(); ++x) {
    Lanes v = sums[x] + half;
    v = v > top ? top : v;
    v = v < zero ? zero : v;
    const IntLanes i = __builtin_convertvector(v, IntLanes);
    out[x] = 0xFF000000u | (std::uint32_t(i[2]) << 16) | (std::uint32_t(i[1]) << 8) |
             std::uint32_t(i[0]);
  }
}

}  // namespace

QImage HalftoneResample(const QImage& source, QSize targetSize, QRect region) {
  const QRect clipped = region.intersected(QRect(QPoint(0, 0), targetSize));
  if (clipped.isEmpty() || source.isNull()) return {};
  const bool direct =
      source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_BGR888;
  const QImage pixels = direct ? source : source.convertToFormat(QImage::Format_RGB32);
  QImage target(clipped.size(), QImage::Format_RGB32);
  if (target.isNull()) return {};

  const Axis columns(pixels.width(), targetSize.width(), clipped.left(), clipped.right() + 1);
  const Axis rows(pixels.height(), targetSize.height(), clipped.top(), clipped.bottom() + 1);
  HorizontalRows horizontal(pixels, columns);
  std::vector<Lanes> sums(columns.Size());
  for (int y = 0; y < rows.Size(); ++y) {
    const float* w = rows.Weights.data() + rows.Offset[y];
    const Lanes* first = horizontal.Row(rows.First[y]);
    for (int x = 0; x < columns.Size(); ++x) sums[x] = first[x] * w[0];
    for (int k = 1; k < rows.Count[y]; ++k) {
      const Lanes* row = horizontal.Row(rows.First[y] + k);
      for (int x = 0; x < columns.Size(); ++x) sums[x] += row[x] * w[k];
    }
    StoreRow(sums, reinterpret_cast<QRgb*>(target.scanLine(y)));
  }
  return target;
}
