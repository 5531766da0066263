/*
 * InkOnKey flattens a drawing to opaque ink on a key colour. KeyedOut goes the other way and makes
 * the key transparent. DrawnMark wraps a draw function in the first, so that every size asked for
 * later is flattened alike.
 */
#include "drawn_mark.h"

#include "types.h"

#include <algorithm>

QImage InkOnKey(const QImage& drawing, QRgb key) {
  const QImage argb = drawing.convertToFormat(QImage::Format_ARGB32);
  QImage ink(argb.size(), QImage::Format_RGB32);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    auto* to = reinterpret_cast<QRgb*>(ink.scanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      // Made opaque, as the default key is, so that the comparison below rests on colour alone;
      // ink of 0xffff00ff becomes 0xffff01ff.
      const QRgb pixel = from[x] | 0xff000000;
      if (qAlpha(from[x]) < 128)
        to[x] = key;
      else
        to[x] = pixel == key ? pixel ^ 0x00000100 : pixel;
    }
  }
  return ink;
}

QImage KeyedOut(const QImage& pixels, const TLayerRule& rule) {
  QImage drawing = pixels.convertToFormat(QImage::Format_ARGB32);
  if (!rule.ColorKey) return drawing;
  const QRgb key = ColorToRgb(rule.Key) | 0xff000000;
  for (int y = 0; y < drawing.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(drawing.scanLine(y));
    for (int x = 0; x < drawing.width(); ++x)
      if ((line[x] | 0xff000000) == key) line[x] = 0;
  }
  return drawing;
}

TMark DrawnMark(std::function<QImage(QSize size)> draw, QSize natural, int alpha, bool keyed) {
  TMark mark;
  mark.Draw = [draw = std::move(draw)](QSize size) { return InkOnKey(draw(size)); };
  // A natural width or height below 1 is raised to 1, so that draw is asked for a size with
  // pixels.
  mark.Pixels = mark.Draw(natural.expandedTo(QSize(1, 1)));
  mark.Rule.AlphaBlend = true;
  mark.Rule.AlphaBlendValue = std::clamp(alpha, 0, 255);
  mark.Rule.ColorKey = keyed;
  mark.Rule.Key = RgbToColor(kDrawnMarkKey);
  return mark;
}
