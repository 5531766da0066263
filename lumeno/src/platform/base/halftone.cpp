#include "halftone.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

// The kernel is separable: source rows are weighted and summed vertically and averaged
// horizontally, in whichever order touches fewer lanes (sum first when shrinking
// vertically, average first when enlarging). Float lanes keep the two passes free of
// intermediate rounding, so the result is the exact area average rounded once.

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

// Reads source rows as lanes, from 32-bit, 24-bit or palette pixels without a converted
// copy of the picture (the view resamples a small part of a large one on every paint).
class RowReader {
 public:
  RowReader(const QImage& image, int columnBegin, int columnEnd)
      : FImage(image), FBegin(columnBegin), FRow(columnEnd - columnBegin) {
    for (QRgb colour : image.colorTable())
      FPalette.push_back(
          Lanes{float(qBlue(colour)), float(qGreen(colour)), float(qRed(colour)), 255.0f});
    FPalette.resize(256, Lanes{0, 0, 0, 255.0f});  // indices beyond the table read as black
  }
  // Whether rows of this format are read directly.
  static bool Reads(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_BGR888 ||
           format == QImage::Format_Indexed8;
  }
  // The lanes of columns [columnBegin, columnEnd) of a row; index 0 is columnBegin.
  const Lanes* Read(int row) {
    Visit(row, [this](std::size_t x, Lanes lanes) { FRow[x] = lanes; });
    return FRow.data();
  }
  // Adds the row's lanes, times weight, to sums.
  void Accumulate(int row, float weight, Lanes* sums) {
    Visit(row, [=](std::size_t x, Lanes lanes) { sums[x] += lanes * weight; });
  }

 private:
  template <class Sink>
  void Visit(int row, Sink sink) {
    const uchar* line = FImage.constScanLine(row);
    switch (FImage.format()) {
      case QImage::Format_BGR888:
        for (std::size_t x = 0, at = std::size_t(FBegin) * 3; x < FRow.size(); ++x, at += 3)
          sink(x, Lanes{float(line[at]), float(line[at + 1]), float(line[at + 2]), 255.0f});
        break;
      case QImage::Format_Indexed8:
        for (std::size_t x = 0; x < FRow.size(); ++x) sink(x, FPalette[line[FBegin + x]]);
        break;
      default:
        for (std::size_t x = 0, at = std::size_t(FBegin) * 4; x < FRow.size(); ++x, at += 4)
          sink(x, Lanes{float(line[at]), float(line[at + 1]), float(line[at + 2]),
                        float(line[at + 3])});
    }
  }

  const QImage& FImage;
  int FBegin;
  std::vector<Lanes> FPalette;
  std::vector<Lanes> FRow;
};

// Averages a row of lanes, whose index 0 is source column columns.SourceBegin(), into one
// lane per target column.
void AverageHorizontally(const Lanes* in, const Axis& columns, Lanes* out) {
  const int base = columns.SourceBegin();
  for (int x = 0; x < columns.Size(); ++x) {
    const Lanes* taps = in + (columns.First[x] - base);
    const float* w = columns.Weights.data() + columns.Offset[x];
    Lanes sum = taps[0] * w[0];
    for (int k = 1; k < columns.Count[x]; ++k) sum += taps[k] * w[k];
    out[x] = sum;
  }
}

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
    AverageHorizontally(FReader.Read(sourceRow), FColumns, slot.Values.data());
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

QRgb Rounded(Lanes v) {
  const Lanes half = {0.5f, 0.5f, 0.5f, 0.5f};
  const Lanes top = {255.0f, 255.0f, 255.0f, 255.0f};
  const Lanes zero = {};
  v += half;
  v = v > top ? top : v;
  v = v < zero ? zero : v;
  const IntLanes i = __builtin_convertvector(v, IntLanes);
  return 0xFF000000u | (std::uint32_t(i[2]) << 16) | (std::uint32_t(i[1]) << 8) |
         std::uint32_t(i[0]);
}

void StoreRow(const std::vector<Lanes>& sums, QRgb* out) {
  for (std::size_t x = 0; x < sums.size(); ++x) out[x] = Rounded(sums[x]);
}

constexpr QRgb kRgbMask = 0x00FFFFFF;

// The source with the key left out: other pixels keep their colour with a fourth lane of
// 255, key pixels become all zero, so an average carries the ink's colour weighted by its
// coverage, and the coverage itself in the fourth lane.
QImage KeyedOut(const QImage& source, QRgb key) {
  QImage pixels = source.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < pixels.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
    for (int x = 0; x < pixels.width(); ++x)
      line[x] = (line[x] & kRgbMask) == (key & kRgbMask) ? 0 : (line[x] | 0xFF000000u);
  }
  return pixels;
}

// Stores coverage-weighted sums: the key where the coverage is below half, the ink's own
// average elsewhere.
void StoreKeyedRow(const std::vector<Lanes>& sums, QRgb key, QRgb* out) {
  for (std::size_t x = 0; x < sums.size(); ++x) {
    const float coverage = sums[x][3] / 255.0f;
    if (coverage < 0.5f) {
      out[x] = key | 0xFF000000u;
      continue;
    }
    out[x] = Rounded(sums[x] / coverage);
    if ((out[x] & kRgbMask) == (key & kRgbMask)) out[x] ^= 1;
  }
}

}  // namespace

QImage HalftoneResample(const QImage& source, QSize targetSize, QRect region,
                        std::optional<QRgb> key) {
  const QRect clipped = region.intersected(QRect(QPoint(0, 0), targetSize));
  if (clipped.isEmpty() || source.isNull()) return {};
  const QImage pixels = key ? KeyedOut(source, *key)
                        : RowReader::Reads(source.format())
                            ? source
                            : source.convertToFormat(QImage::Format_RGB32);
  QImage target(clipped.size(), QImage::Format_RGB32);
  if (target.isNull()) return {};
  const auto store = [&key](const std::vector<Lanes>& sums, QRgb* out) {
    if (key)
      StoreKeyedRow(sums, *key, out);
    else
      StoreRow(sums, out);
  };

  const Axis columns(pixels.width(), targetSize.width(), clipped.left(), clipped.right() + 1);
  const Axis rows(pixels.height(), targetSize.height(), clipped.top(), clipped.bottom() + 1);
  std::vector<Lanes> sums(columns.Size());
  if (targetSize.height() < pixels.height()) {
    // Shrinking vertically: the source rows of a target row are summed first, so each
    // source row is read once and only the sum is averaged horizontally.
    RowReader reader(pixels, columns.SourceBegin(), columns.SourceEnd());
    std::vector<Lanes> columnSums(columns.SourceEnd() - columns.SourceBegin());
    for (int y = 0; y < rows.Size(); ++y) {
      const float* w = rows.Weights.data() + rows.Offset[y];
      std::fill(columnSums.begin(), columnSums.end(), Lanes{});
      for (int k = 0; k < rows.Count[y]; ++k)
        reader.Accumulate(rows.First[y] + k, w[k], columnSums.data());
      AverageHorizontally(columnSums.data(), columns, sums.data());
      store(sums, reinterpret_cast<QRgb*>(target.scanLine(y)));
    }
    return target;
  }
  // Enlarging (or keeping) vertically: each source row is averaged horizontally once and
  // serves every target row that it covers.
  HorizontalRows horizontal(pixels, columns);
  for (int y = 0; y < rows.Size(); ++y) {
    const float* w = rows.Weights.data() + rows.Offset[y];
    const Lanes* first = horizontal.Row(rows.First[y]);
    for (int x = 0; x < columns.Size(); ++x) sums[x] = first[x] * w[0];
    for (int k = 1; k < rows.Count[y]; ++k) {
      const Lanes* row = horizontal.Row(rows.First[y] + k);
      for (int x = 0; x < columns.Size(); ++x) sums[x] += row[x] * w[k];
    }
    store(sums, reinterpret_cast<QRgb*>(target.scanLine(y)));
  }
  return target;
}
