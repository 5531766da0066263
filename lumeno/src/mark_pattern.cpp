#include "mark_pattern.h"

#include "drawn_mark.h"
#include "types.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Whole turns are drawn exactly; only the rest of a turn is resampled.
bool IsTurned(double angle) { return std::fmod(angle, 360.0) != 0; }

// The tiles' starts along one axis: from first, every step, the ones reaching into [0, extent).
std::vector<int> Starts(int first, int length, int step, int extent) {
  // The first start whose tile ends after 0: first - k * step + length > 0.
  const int back = first + length > 0 ? (first + length - 1) / step : 0;
  std::vector<int> starts;
  for (qint64 at = qint64(first) - qint64(back) * step; at < extent; at += step)
    if (at + length > 0) starts.push_back(int(at));
  return starts;
}

}  // namespace

QSize TurnedSize(QSize size, double angle) {
  if (!IsTurned(angle)) return size;
  const double radians = angle * std::numbers::pi / 180;
  const double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
  // A hair under a whole pixel stays that pixel: cos(90°) is not exactly 0.
  const auto up = [](double length) { return std::max(1, int(std::ceil(length - 1e-9))); };
  return QSize(up(size.width() * c + size.height() * s), up(size.width() * s + size.height() * c));
}

std::vector<QPoint> TilePositions(const QRect& first, QSize picture, double spacing) {
  const int stepX = std::max(1, int(std::lround(first.width() * (1 + spacing))));
  const int stepY = std::max(1, int(std::lround(first.height() * (1 + spacing))));
  std::vector<QPoint> positions;
  for (const int y : Starts(first.y(), first.height(), stepY, picture.height()))
    for (const int x : Starts(first.x(), first.width(), stepX, picture.width()))
      positions.emplace_back(x, y);
  return positions;
}

TScreenLayer PatternLayer(const QImage& pixels, const TLayerRule& rule, const QRect& where,
                          QSize picture, const TMarkPattern& pattern) {
  TScreenLayer mark{pixels, where.topLeft(), rule};
  if (IsTurned(pattern.Angle)) {
    const QRgb key = rule.ColorKey ? ColorToRgb(rule.Key) | 0xff000000 : kDrawnMarkKey;
    const QSize turnedSize = TurnedSize(pixels.size(), pattern.Angle);
    QImage turned(turnedSize, QImage::Format_ARGB32_Premultiplied);
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(turnedSize.width() / 2.0, turnedSize.height() / 2.0);
    painter.rotate(pattern.Angle);
    painter.drawImage(QPointF(-pixels.width() / 2.0, -pixels.height() / 2.0),
                      KeyedOut(pixels, rule));
    painter.end();
    mark.Pixels = InkOnKey(turned, key);
    mark.Origin = where.topLeft() + QPoint((where.width() - turnedSize.width()) / 2,
                                           (where.height() - turnedSize.height()) / 2);
    mark.Rule.ColorKey = true;
    mark.Rule.Key = RgbToColor(key);
  }
  if (!pattern.TileSpacing) return mark;
  // One layer over the whole picture: the key where no tile lies.
  QImage tiles(picture, QImage::Format_RGB32);
  const QRgb key = mark.Rule.ColorKey ? ColorToRgb(mark.Rule.Key) | 0xff000000 : kDrawnMarkKey;
  tiles.fill(key);
  // Where the key colour was ink, the key now stands for nothing: the ink moves off it.
  if (!mark.Rule.ColorKey) mark.Pixels = InkOnKey(mark.Pixels, key);
  QPainter painter(&tiles);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  const QRect first(mark.Origin, mark.Pixels.size());
  for (const QPoint at : TilePositions(first, picture, std::max(0.0, *pattern.TileSpacing)))
    painter.drawImage(at, mark.Pixels);
  painter.end();
  mark.Rule.ColorKey = true;
  mark.Rule.Key = RgbToColor(key);
  return {tiles, QPoint(0, 0), mark.Rule};
}
