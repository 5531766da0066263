#include "mark_burn_in.h"

#include "bitmapstuff.h"
#include "halftone.h"
#include "screen_composition.h"

#include <algorithm>

namespace {

// White where the mark has the key colour, black elsewhere.
QImage KeyCoverage(const QImage& mark, QRgb key) {
  QImage coverage(mark.size(), QImage::Format_RGB32);
  for (int y = 0; y < mark.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(mark.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(coverage.scanLine(y));
    for (int x = 0; x < mark.width(); ++x)
      out[x] = (in[x] & RGB_MASK) == (key & RGB_MASK) ? 0xFFFFFFFF : 0xFF000000;
  }
  return coverage;
}

// The channel of the mark's own colours in an average that covered the key by
// covered / 255: avg = f * key + (1 - f) * own.
int WithoutKey(int average, int key, int covered) {
  return std::clamp((average * 255 - key * covered) / (255 - covered), 0, 255);
}

QImage ResampledWithoutKey(const QImage& master, QSize size, QRgb key) {
  QImage colours = HalftoneResample(master, size, QRect(QPoint(0, 0), size));
  const QImage coverage = HalftoneResample(KeyCoverage(master, key), size, colours.rect());
  for (int y = 0; y < size.height(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(colours.scanLine(y));
    const auto* covered = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      const int f = qRed(covered[x]);
      if (f >= 128)
        out[x] = key | 0xFF000000;
      else if (f > 0)
        out[x] =
            qRgb(WithoutKey(qRed(out[x]), qRed(key), f), WithoutKey(qGreen(out[x]), qGreen(key), f),
                 WithoutKey(qBlue(out[x]), qBlue(key), f));
    }
  }
  return colours;
}

}  // namespace

QImage MarkPixelsAt(const TMark& mark, QSize size) {
  if (mark.Pixels.size() == size) return mark.Pixels;
  const QImage& master = mark.Master.isNull() ? mark.Pixels : mark.Master;
  if (master.size() == size) return master;
  if (!mark.Rule.ColorKey) return HalftoneResample(master, size, QRect(QPoint(0, 0), size));
  return ResampledWithoutKey(master, size, ColorToRgb(mark.Rule.Key));
}

void BurnInMark(QImage& picture, const TMark& mark, const QRect& where) {
  const QRect inside = where & picture.rect();
  if (inside.isEmpty()) return;
  ComposeLayer(picture, picture.rect(),
               TScreenLayer{MarkPixelsAt(mark, where.size()), where.topLeft(), mark.Rule});
}

TMark ReadMarkFile(const QString& fileName, int alpha, bool keyed) {
  const std::unique_ptr<TBitmap> bitmap = LoadBitmapFromFile(fileName);
  TMark mark;
  mark.Pixels = bitmap->Image().convertToFormat(QImage::Format_RGB32);
  mark.Rule.AlphaBlend = true;
  mark.Rule.AlphaBlendValue = std::clamp(alpha, 0, 255);
  mark.Rule.ColorKey = keyed && mark.Pixels.width() >= 2 && mark.Pixels.height() >= 2;
  if (mark.Rule.ColorKey) mark.Rule.Key = RgbToColor(mark.Pixels.pixel(1, 1));
  return mark;
}
