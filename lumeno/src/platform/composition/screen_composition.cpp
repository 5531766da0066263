/*
 * Paints a window colour, then the view, then an optional mark into one RGB32 image, clipping each
 * layer to the requested screen rectangle and blending it by its rule.
 */
#include "screen_composition.h"

void ComposeLayer(QImage& target, const QRect& screenRect, const TScreenLayer& layer) {
  const QRect part = QRect(layer.Origin, layer.Pixels.size()) & screenRect;
  if (part.isEmpty()) return;
  const QImage pixels = layer.Pixels.convertToFormat(QImage::Format_RGB32);
  const int width = part.width();
  for (int y = part.top(); y <= part.bottom(); ++y) {
    // Both row pointers start at the clipped part's left edge: with Origin x 10 and screenRect
    // left 15, the first 5 layer pixels are skipped and out starts at column 0.
    const auto* in = reinterpret_cast<const QRgb*>(pixels.constScanLine(y - layer.Origin.y())) +
                     (part.left() - layer.Origin.x());
    auto* out = reinterpret_cast<QRgb*>(target.scanLine(y - screenRect.top())) +
                (part.left() - screenRect.left());
    for (int x = 0; x < width; ++x) {
      const QRgb m = in[x];
      const int a = layer.Rule.OpacityOf(m);
      // Opacity 255 skips the blend, and 0 leaves the target pixel untouched.
      if (a == 255) {
        out[x] = m | 0xFF000000;
      } else if (a > 0) {
        const QRgb p = out[x];
        out[x] = qRgb(BlendChannel(qRed(m), qRed(p), a), BlendChannel(qGreen(m), qGreen(p), a),
                      BlendChannel(qBlue(m), qBlue(p), a));
      }
    }
  }
}

QImage ComposeScreenRect(const QRect& screenRect, const TScreenLayer& view, QRgb windowColour,
                         const std::optional<TScreenLayer>& mark) {
  if (screenRect.isEmpty()) return QImage();
  QImage result(screenRect.size(), QImage::Format_RGB32);
  result.fill(windowColour | 0xFF000000);
  // The view gets a default rule, so its own Rule is ignored and it covers the window colour
  // fully.
  TScreenLayer opaqueView{view.Pixels, view.Origin, TLayerRule{}};
  ComposeLayer(result, screenRect, opaqueView);
  if (mark) ComposeLayer(result, screenRect, *mark);
  return result;
}
