/*
 * Reduces a picture to indexed colour. ReduceColours lays down the fixed colours, then counts the
 * picture's own: if they fit in the remaining room they join the palette and each pixel is looked
 * up exactly, otherwise WuQuantiser supplies the entries and Dither maps the pixels through
 * NearestEntry. Pixels of alpha 0 are passed over in the counting and the histogram and get an
 * entry of their own, added last. The helpers read rows as QRgb, so they depend on the conversion
 * to Format_ARGB32 made at the start.
 */
#include "colour_quantiser.h"

#include "types.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

const QList<QRgb>& WindowsSystemColours() {
  static const QList<QRgb> colours{
      qRgb(0x00, 0x00, 0x00), qRgb(0x80, 0x00, 0x00), qRgb(0x00, 0x80, 0x00),
      qRgb(0x80, 0x80, 0x00), qRgb(0x00, 0x00, 0x80), qRgb(0x80, 0x00, 0x80),
      qRgb(0x00, 0x80, 0x80), qRgb(0xC0, 0xC0, 0xC0), qRgb(0xC0, 0xDC, 0xC0),
      qRgb(0xA6, 0xCA, 0xF0), qRgb(0xFF, 0xFB, 0xF0), qRgb(0xA0, 0xA0, 0xA4),
      qRgb(0x80, 0x80, 0x80), qRgb(0xFF, 0x00, 0x00), qRgb(0x00, 0xFF, 0x00),
      qRgb(0xFF, 0xFF, 0x00), qRgb(0x00, 0x00, 0xFF), qRgb(0xFF, 0x00, 0xFF),
      qRgb(0x00, 0xFF, 0xFF), qRgb(0xFF, 0xFF, 0xFF)};
  return colours;
}

namespace {

// Only alpha 0 counts as keyed; a pixel of alpha 1 is treated as fully opaque.
bool Keyed(QRgb pixel) { return qAlpha(pixel) == 0; }

// The picture's opaque colours when there are at most limit of them, else nothing.
std::optional<QList<QRgb>> FewColours(const QImage& picture, qsizetype limit) {
  // Alpha is forced to 255 before counting, so one colour at two opacities counts once. The scan
  // stops at the first colour over the limit. A picture with no opaque pixel gives an empty list,
  // not nullopt, even at a limit of 0. The list comes out in no particular order.
  QSet<QRgb> seen;
  for (int y = 0; y < picture.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      if (Keyed(row[x])) continue;
      seen.insert(row[x] | 0xFF000000u);
      if (seen.size() > limit) return std::nullopt;
    }
  }
  return QList<QRgb>(seen.begin(), seen.end());
}

// Wu's colour quantiser (Graphics Gems II): cumulative colour moments over a 32-level
// histogram per channel, and boxes split where the summed variance drops most.
class WuQuantiser {
 public:
  explicit WuQuantiser(const QImage& picture) {
    for (int y = 0; y < picture.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
      for (int x = 0; x < picture.width(); ++x) {
        if (Keyed(row[x])) continue;
        const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
        // Drops each channel to 5 bits and shifts it to 1..32, so red 200 falls in cell 26. Plane
        // 0 on each axis stays zero, which lets Accumulate and Volume read the cell below without
        // a bounds test.
        const size_t i = Index((r >> 3) + 1, (g >> 3) + 1, (b >> 3) + 1);
        FWeight[i] += 1;
        FRed[i] += r;
        FGreen[i] += g;
        FBlue[i] += b;
        FSquares[i] += double(r * r + g * g + b * b);
      }
    }
    // From here on each cell holds the sum over all cells at or below it on the three axes. Volume
    // depends on this, so no pixel can be added afterwards.
    for (auto* moment : {&FWeight, &FRed, &FGreen, &FBlue, &FSquares}) Accumulate(*moment);
  }

  // The means of up to count boxes that split the colours with the least variance.
  QList<QRgb> Palette(int count) const {
    // The first box covers cells 1..32 on each axis. boxes and variance run in parallel: entry i
    // of one belongs to entry i of the other.
    std::vector<Box> boxes{Box{0, 32, 0, 32, 0, 32}};
    std::vector<double> variance{Variance(boxes[0])};
    while (int(boxes.size()) < count) {
      const size_t next =
          size_t(std::max_element(variance.begin(), variance.end()) - variance.begin());
      if (variance[next] <= 0) break;
      Box second;
      if (!Cut(boxes[next], second)) {
        // Takes a box that cannot be split out of the running. Without this the same box would be
        // picked for ever.
        variance[next] = 0;
        continue;
      }
      boxes.push_back(second);
      variance[next] = Variance(boxes[next]);
      variance.push_back(Variance(second));
    }
    QList<QRgb> palette;
    for (const Box& box : boxes) {
      const double weight = Volume(box, FWeight);
      // Guards the divisions below. Only the starting box can be empty, when the picture has no
      // opaque pixel, because BestCut leaves pixels on both sides of a cut.
      if (weight <= 0) continue;
      palette.append(qRgb(int(std::lround(Volume(box, FRed) / weight)),
                          int(std::lround(Volume(box, FGreen) / weight)),
                          int(std::lround(Volume(box, FBlue) / weight))));
    }
    return palette;
  }

 private:
  static constexpr int Side = 33;
  using Moments = std::vector<double>;
  struct Box {
    int R0, R1, G0, G1, B0, B1;  // lower bounds exclusive, upper inclusive
  };
  enum Axis { Red, Green, Blue };

  static size_t Index(int r, int g, int b) { return size_t((r * Side + g) * Side + b); }

  // Works in place: with ascending loops the seven neighbours are already cumulative when a cell
  // is reached. Those that overlap are counted twice by the additions, so the subtractions take
  // them out and the last term puts the common corner back.
  static void Accumulate(Moments& m) {
    for (int r = 1; r < Side; ++r)
      for (int g = 1; g < Side; ++g)
        for (int b = 1; b < Side; ++b)
          m[Index(r, g, b)] += m[Index(r - 1, g, b)] + m[Index(r, g - 1, b)] +
                               m[Index(r, g, b - 1)] - m[Index(r - 1, g - 1, b)] -
                               m[Index(r - 1, g, b - 1)] - m[Index(r, g - 1, b - 1)] +
                               m[Index(r - 1, g - 1, b - 1)];
  }

  // Sum over a box from its eight corners, whatever its size. It is right only because lower
  // bounds are exclusive: the planes at R0, G0 and B0 are what gets subtracted.
  static double Volume(const Box& c, const Moments& m) {
    return m[Index(c.R1, c.G1, c.B1)] - m[Index(c.R1, c.G1, c.B0)] - m[Index(c.R1, c.G0, c.B1)] +
           m[Index(c.R1, c.G0, c.B0)] - m[Index(c.R0, c.G1, c.B1)] + m[Index(c.R0, c.G1, c.B0)] +
           m[Index(c.R0, c.G0, c.B1)] - m[Index(c.R0, c.G0, c.B0)];
  }

  // The moment of the box with its bound on the axis moved to position.
  static double WithUpper(const Box& box, Axis axis, int position, const Moments& m) {
    Box b = box;
    (axis == Red ? b.R1 : axis == Green ? b.G1 : b.B1) = position;
    return Volume(b, m);
  }

  // The summed squared distance of the box's pixels from their mean, not divided by their number.
  // One pixel of red 0 and one of red 10 give 100 - 10 * 10 / 2 = 50, which is 25 for each.
  double Variance(const Box& box) const {
    const double weight = Volume(box, FWeight);
    if (weight <= 0) return 0;
    const double r = Volume(box, FRed), g = Volume(box, FGreen), b = Volume(box, FBlue);
    return Volume(box, FSquares) - (r * r + g * g + b * b) / weight;
  }

  // The best cut along one axis: its position and the sum of the halves' (moment^2/weight).
  std::pair<int, double> BestCut(const Box& box, Axis axis,
                                 const std::array<double, 4>& whole) const {
    const int first = (axis == Red ? box.R0 : axis == Green ? box.G0 : box.B0) + 1;
    const int last = axis == Red ? box.R1 : axis == Green ? box.G1 : box.B1;
    const double base[4] = {
        WithUpper(box, axis, first - 1, FRed), WithUpper(box, axis, first - 1, FGreen),
        WithUpper(box, axis, first - 1, FBlue), WithUpper(box, axis, first - 1, FWeight)};
    int bestPosition = -1;
    double best = 0;
    // The sum of squares is the same wherever the cut falls, so the highest score leaves the least
    // variance. For pixels of red 0 and 10, in cells 1 and 2, a cut at 1 scores 0 + 100 against 50
    // for the whole box, which removes all its variance of 50. Stopping before last keeps the
    // upper half from having no cells.
    for (int position = first; position < last; ++position) {
      double half[4] = {WithUpper(box, axis, position, FRed) - base[0],
                        WithUpper(box, axis, position, FGreen) - base[1],
                        WithUpper(box, axis, position, FBlue) - base[2],
                        WithUpper(box, axis, position, FWeight) - base[3]};
      if (half[3] <= 0) continue;
      double score = (half[0] * half[0] + half[1] * half[1] + half[2] * half[2]) / half[3];
      // Turns the lower half into the upper one by subtracting it from the whole, so the order
      // red, green, blue, weight must be the same in both arrays.
      for (int k = 0; k < 4; ++k) half[k] = whole[size_t(k)] - half[k];
      if (half[3] <= 0) continue;
      score += (half[0] * half[0] + half[1] * half[1] + half[2] * half[2]) / half[3];
      if (score > best) best = score, bestPosition = position;
    }
    return {bestPosition, best};
  }

  // Splits box into box and second; false when it cannot be split.
  bool Cut(Box& box, Box& second) const {
    const std::array<double, 4> whole{Volume(box, FRed), Volume(box, FGreen), Volume(box, FBlue),
                                      Volume(box, FWeight)};
    Axis bestAxis = Red;
    std::pair<int, double> best{-1, 0};
    for (Axis axis : {Red, Green, Blue}) {
      const auto cut = BestCut(box, axis, whole);
      if (cut.first >= 0 && cut.second > best.second) best = cut, bestAxis = axis;
    }
    // Happens when all the box's pixels share one histogram cell, as no position then leaves
    // pixels on both sides.
    if (best.first < 0) return false;
    // Copied before box is changed, so second keeps the old upper bound. The cut cell stays in
    // box: a cut of 1..32 at 10 gives 1..10 and 11..32.
    second = box;
    switch (bestAxis) {
      case Red:
        box.R1 = second.R0 = best.first;
        break;
      case Green:
        box.G1 = second.G0 = best.first;
        break;
      case Blue:
        box.B1 = second.B0 = best.first;
        break;
    }
    return true;
  }

  // FWeight has to be declared first, as the other tables are initialised as copies of it while it
  // is still all zero.
  Moments FWeight = Moments(Side * Side * Side), FRed = FWeight, FGreen = FWeight, FBlue = FWeight,
          FSquares = FWeight;
};

// Nearest opaque palette entry of a colour, cached per cell of 6 bits a channel.
class NearestEntry {
 public:
  // Keeps a reference, so the palette must outlive this object and stay unchanged while the cache
  // is in use. The cache has 64 * 64 * 64 cells, and -1 marks one not yet searched.
  explicit NearestEntry(const QList<QRgb>& palette) : FPalette(palette), FCache(1 << 18, -1) {}

  int operator()(int r, int g, int b) {
    qint16& cached = FCache[size_t((r >> 2) << 12 | (g >> 2) << 6 | (b >> 2))];
    // Searches from the middle of the cell, so the answer does not depend on which of its colours
    // came first. Reds 200 to 203 share a cell and are all looked up as 202.
    if (cached < 0) cached = qint16(Search((r & ~3) + 2, (g & ~3) + 2, (b & ~3) + 2));
    return cached;
  }

 private:
  int Search(int r, int g, int b) const {
    int best = 0, bestDistance = -1;
    for (int i = 0; i < FPalette.size(); ++i) {
      // Keeps opaque pixels off the transparent entry, which would otherwise compete as black.
      if (qAlpha(FPalette[i]) == 0) continue;
      const int dr = qRed(FPalette[i]) - r, dg = qGreen(FPalette[i]) - g,
                db = qBlue(FPalette[i]) - b;
      const int distance = dr * dr + dg * dg + db * db;
      if (bestDistance < 0 || distance < bestDistance) best = i, bestDistance = distance;
    }
    return best;
  }

  const QList<QRgb>& FPalette;
  std::vector<qint16> FCache;
};

// Floyd-Steinberg error diffusion in serpentine order; keyed pixels take the transparent
// index and drop the error that reaches them.
void Dither(const QImage& picture, const QList<QRgb>& palette, int transparentIndex, QImage& out) {
  NearestEntry nearest(palette);
  const int width = picture.width();
  // Errors in sixteenths, one row ahead, with a guard pixel on each side.
  std::vector<std::array<int, 3>> current(size_t(width) + 2), below(size_t(width) + 2);
  for (int y = 0; y < picture.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    uchar* indices = out.scanLine(y);
    const bool leftToRight = y % 2 == 0;
    const int step = leftToRight ? 1 : -1;
    std::fill(below.begin(), below.end(), std::array<int, 3>{});
    for (int i = 0; i < width; ++i) {
      const int x = leftToRight ? i : width - 1 - i;
      // Shifted by one for the guard pixel, so e - step and e + step stay within 0..width + 1 at
      // both ends of a row.
      const int e = x + 1;
      if (Keyed(row[x])) {
        indices[x] = uchar(transparentIndex);
        continue;
      }
      const auto& carried = current[size_t(e)];
      // The clamp also keeps the cache index in NearestEntry within bounds, since carried error
      // can push a channel below 0 or above 255.
      const int wanted[3] = {std::clamp(qRed(row[x]) + carried[0] / 16, 0, 255),
                             std::clamp(qGreen(row[x]) + carried[1] / 16, 0, 255),
                             std::clamp(qBlue(row[x]) + carried[2] / 16, 0, 255)};
      const int index = nearest(wanted[0], wanted[1], wanted[2]);
      indices[x] = uchar(index);
      const int got[3] = {qRed(palette[index]), qGreen(palette[index]), qBlue(palette[index])};
      for (size_t c = 0; c < 3; ++c) {
        const int error = wanted[c] - got[c];
        // The shares 7, 3, 5 and 1 add up to 16, so the whole error is passed on. An error of 10
        // adds 70 ahead, 30 below and behind, 50 below, and 10 below and ahead. The step's sign
        // mirrors the pattern on rows that run right to left.
        current[size_t(e + step)][c] += error * 7;
        below[size_t(e - step)][c] += error * 3;
        below[size_t(e)][c] += error * 5;
        below[size_t(e + step)][c] += error;
      }
    }
    // The errors gathered for the next row become current, and the used row is cleared at the top
    // of the loop.
    std::swap(current, below);
  }
}

// Each pixel to the entry of its own colour, for a palette that holds every colour.
void MapExactly(const QImage& picture, const QList<QRgb>& palette, int transparentIndex,
                QImage& out) {
  // The transparent entry's key is 0, which no lookup can hit because pixels are looked up with
  // alpha 255.
  QHash<QRgb, int> entries;
  for (int i = 0; i < palette.size(); ++i) entries.insert(palette[i], i);
  for (int y = 0; y < picture.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    uchar* indices = out.scanLine(y);
    for (int x = 0; x < picture.width(); ++x)
      indices[x] = uchar(Keyed(row[x]) ? transparentIndex : entries.value(row[x] | 0xFF000000u));
  }
}

}  // namespace

TColourReduction ReduceColours(const QImage& source, const QList<QRgb>& fixedColours,
                               int maxColours) {
  const QImage picture = source.convertToFormat(QImage::Format_ARGB32);
  if (picture.isNull()) throw EInvalidOperation(QStringLiteral("Out of memory"));
  // Decides whether a palette place is held back for the transparent entry.
  const bool anyKeyed = [&] {
    for (int y = 0; y < picture.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
      if (std::any_of(row, row + picture.width(), Keyed)) return true;
    }
    return false;
  }();

  QList<QRgb> palette;
  // Fixed colours come first, so they keep their order and indices. Alpha 255 is needed for the
  // exact lookup, and because the nearest search skips entries of alpha 0.
  for (QRgb colour : fixedColours) palette.append(colour | 0xFF000000u);
  // With 256 colours, 20 of them fixed, and a keyed pixel, 235 places are left for the picture.
  const int room = std::max(0, maxColours - int(palette.size()) - (anyKeyed ? 1 : 0));
  const std::optional<QList<QRgb>> few = FewColours(picture, room);
  for (QRgb colour : few ? *few : WuQuantiser(picture).Palette(room))
    if (!palette.contains(colour)) palette.append(colour);

  TColourReduction reduction;
  if (anyKeyed) {
    // Read before the append, so it is the index of the entry about to be added. It stays -1 when
    // no pixel is keyed, and then neither mapping uses it.
    reduction.TransparentIndex = int(palette.size());
    palette.append(0);
  }
  reduction.Indexed = QImage(picture.size(), QImage::Format_Indexed8);
  if (reduction.Indexed.isNull()) throw EInvalidOperation(QStringLiteral("Out of memory"));
  if (few)
    MapExactly(picture, palette, reduction.TransparentIndex, reduction.Indexed);
  else
    Dither(picture, palette, reduction.TransparentIndex, reduction.Indexed);
  reduction.Indexed.setColorTable(palette);
  return reduction;
}
