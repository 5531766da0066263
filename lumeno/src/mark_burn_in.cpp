/*
 * Reads a mark file into pixels plus a composing rule, and blends such a mark into a picture at
 * the size of the rectangle given.
 */
#include "mark_burn_in.h"

#include "bitmapstuff.h"
#include "halftone.h"
#include "jpeg_lossless_mark.h"
#include "screen_composition.h"
#include "svg_mark.h"

#include <algorithm>
#include <optional>

QImage MarkPixelsAt(const TMark& mark, QSize size) {
  if (mark.Pixels.size() == size) return mark.Pixels;
  if (mark.Draw) return mark.Draw(size);
  // Starting from the full-size master keeps the losses of an earlier resize out of this one.
  const QImage& master = mark.Master.isNull() ? mark.Pixels : mark.Master;
  if (master.size() == size) return master;
  const std::optional<QRgb> key =
      mark.Rule.ColorKey ? std::optional(ColorToRgb(mark.Rule.Key)) : std::nullopt;
  return HalftoneResample(master, size, QRect(QPoint(0, 0), size), key);
}

void BurnInMark(QImage& picture, const TMark& mark, const QRect& where, const QByteArray& profile) {
  // Tested only for emptiness: scaling to the clipped part would squash a mark that hangs over the
  // edge.
  const QRect inside = where & picture.rect();
  if (inside.isEmpty()) return;
  ComposeLayer(
      picture, picture.rect(),
      InPhotoColours(TScreenLayer{MarkPixelsAt(mark, where.size()), where.topLeft(), mark.Rule},
                     profile));
}

TMark ReadMarkFile(const QString& fileName, int alpha, bool keyed) {
  if (IsSvgMarkName(fileName)) return ReadSvgMark(fileName, alpha, keyed);
  const std::unique_ptr<TBitmap> bitmap = LoadBitmapFromFile(fileName);
  TMark mark;
  mark.Pixels = bitmap->Image().convertToFormat(QImage::Format_RGB32);
  mark.Rule.AlphaBlend = true;
  mark.Rule.AlphaBlendValue = std::clamp(alpha, 0, 255);
  // A picture under 2 x 2 has no pixel (1, 1) to take the key from, so it stays unkeyed.
  mark.Rule.ColorKey = keyed && mark.Pixels.width() >= 2 && mark.Pixels.height() >= 2;
  if (mark.Rule.ColorKey) mark.Rule.Key = RgbToColor(mark.Pixels.pixel(1, 1));
  return mark;
}
