/*
 * Converts between a mark's pixel rectangle on one picture and a layout that fits pictures of
 * other sizes. LayoutOf picks the nearest of nine anchors and stores size and distance as
 * fractions of the picture's shorter side; PlaceMark turns a layout back into a rectangle.
 * CarryPlacement chains the two. DistanceFrom and StartAt must stay exact inverses, or a carried
 * mark would drift.
 */
#include "mark_placement.h"

#include "types.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Indexed by TAnchor's value, row by row from the top left, the order that Column, Row and
// NearestAnchor also count in.
const char* const kAnchorNames[] = {"nw", "n", "ne", "w", "c", "e", "sw", "s", "se"};
const char* const kAnchorDescriptions[] = {"top left corner",
                                           "middle of the top edge",
                                           "top right corner",
                                           "middle of the left edge",
                                           "centre",
                                           "middle of the right edge",
                                           "bottom left corner",
                                           "middle of the bottom edge",
                                           "bottom right corner"};

// Where an anchor lies on one axis: at the start, in the middle or at the end.
enum class TSide { Start, Middle, End };

// Anchor 5, "e", gives column 5 % 3 = 2, the end, and row 5 / 3 = 1, the middle.
TSide Column(TAnchor anchor) { return TSide(int(anchor) % 3); }
TSide Row(TAnchor anchor) { return TSide(int(anchor) / 3); }

// The mark's distance from the anchor along one axis, measured into the picture: from
// the edge at the start and the end, from the centred position in the middle.
int DistanceFrom(TSide side, int extent, int start, int length) {
  switch (side) {
    case TSide::Start:
      return start;
    case TSide::Middle:
      // StartAt halves the same difference, so its rounding cancels: extent 100, length 31 and
      // start 40 give 40 - 34 = 6, and 34 + 6 is 40 again.
      return start - (extent - length) / 2;
    case TSide::End:
      return extent - length - start;
  }
  return start;
}

// The inverse of DistanceFrom: where the mark starts.
int StartAt(TSide side, int extent, int distance, int length) {
  switch (side) {
    case TSide::Start:
      return distance;
    case TSide::Middle:
      return (extent - length) / 2 + distance;
    case TSide::End:
      return extent - length - distance;
  }
  return distance;
}

QRect AtAnchor(TAnchor anchor, QSize picture, QSize mark, QPoint distance) {
  return QRect(StartAt(Column(anchor), picture.width(), distance.x(), mark.width()),
               StartAt(Row(anchor), picture.height(), distance.y(), mark.height()), mark.width(),
               mark.height());
}

int ShorterSide(QSize size) { return std::min(size.width(), size.height()); }

}  // namespace

QString AnchorName(TAnchor anchor) { return QString::fromLatin1(kAnchorNames[int(anchor)]); }

QString AnchorDescription(TAnchor anchor) {
  return QString::fromLatin1(kAnchorDescriptions[int(anchor)]);
}

std::optional<TAnchor> AnchorNamed(const QString& name) {
  for (int i = 0; i < 9; ++i)
    if (name == QLatin1String(kAnchorNames[i])) return TAnchor(i);
  return std::nullopt;
}

// Compares squared distances from the mark's centre to the nine anchor points. On a 300 x 200
// picture, an 80 x 40 mark at (200, 10) has the doubled centre (480, 60), nearest to (600, 0):
// "ne".
TAnchor NearestAnchor(QSize picture, const QRect& mark) {
  // Doubled coordinates keep the centres of odd sizes whole.
  const qint64 cx = 2 * qint64(mark.x()) + mark.width();
  const qint64 cy = 2 * qint64(mark.y()) + mark.height();
  TAnchor best = TAnchor::NorthWest;
  qint64 bestDistance = std::numeric_limits<qint64>::max();
  for (int i = 0; i < 9; ++i) {
    const qint64 ax = qint64(picture.width()) * (i % 3);
    const qint64 ay = qint64(picture.height()) * (i / 3);
    const qint64 distance = (cx - ax) * (cx - ax) + (cy - ay) * (cy - ay);
    // Strictly less, so a tie goes to the anchor listed first.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = TAnchor(i);
    }
  }
  return best;
}

QPoint AnchorDistance(QSize picture, const QRect& mark, TAnchor anchor) {
  return QPoint(DistanceFrom(Column(anchor), picture.width(), mark.x(), mark.width()),
                DistanceFrom(Row(anchor), picture.height(), mark.y(), mark.height()));
}

QRect CarryPlacement(const TMarkPlacement& placement, QSize picture) {
  // The same size skips the trip through fractions, whose rounding, or the shrink to fit, could
  // alter the rectangle.
  if (picture == placement.Picture) return placement.Mark;
  return PlaceMark(LayoutOf(placement), placement.Mark.size(), picture);
}

TMarkLayout LayoutOf(const TMarkPlacement& placement) {
  const QRect& mark = placement.Mark;
  // A double, so that the divisions below keep their fractions; the picture must not be empty, as
  // this is their divisor.
  const double of = ShorterSide(placement.Picture);
  TMarkLayout layout;
  layout.Anchor = NearestAnchor(placement.Picture, mark);
  layout.Size = TLength{std::max(mark.width(), mark.height()) / of, false};
  // Negative where the mark hangs over its anchor's edge, and carried over as such. The 80 x 40
  // mark at (200, 10) on 300 x 200 lies (20, 10) from "ne", stored as (0.1, 0.05) with size 0.4;
  // on 600 x 1000 it becomes 240 x 120 at (300, 30).
  const QPoint distance = AnchorDistance(placement.Picture, mark, layout.Anchor);
  layout.Distance = QPointF(distance.x() / of, distance.y() / of);
  return layout;
}

int TLength::On(QSize picture) const {
  const double length = Pixels ? Value : Value * ShorterSide(picture);
  return int(std::lround(length));
}

std::optional<TLength> LengthNamed(const QString& text) {
  const bool pixels = text.endsWith(QLatin1String("px"));
  bool ok = false;
  const double value = (pixels ? text.chopped(2) : text).toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < 0) return std::nullopt;
  // A fraction reaches at most the whole shorter side, so "0.25" and "40px" pass but a bare "40"
  // is refused. The pixel limit also keeps On's rounded result within an int.
  if (pixels ? value > 1e6 : value > 1) return std::nullopt;
  return TLength{value, pixels};
}

QRect PlaceMark(const TMarkLayout& layout, QSize mark, QSize picture) {
  const int longSide = std::max(1, layout.Size.On(picture));
  const int markLong = std::max(mark.width(), mark.height());
  // The longer side takes the layout's size and the other follows the aspect, at least one pixel
  // for a very thin mark.
  QSize size = mark.width() >= mark.height()
                   ? QSize(longSide, std::max(1, MulDiv(longSide, mark.height(), markLong)))
                   : QSize(std::max(1, MulDiv(longSide, mark.width(), markLong)), longSide);
  // Distance takes precedence over Margin, and only this branch shrinks a mark that is too big for
  // the picture.
  if (layout.Distance) {
    // A mark wide for the shorter side of a landscape picture would stick out of a portrait
    // one: it shrinks to fit, its aspect kept.
    if (size.width() > picture.width() || size.height() > picture.height())
      size = size.scaled(picture, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const auto on = [&](double fraction) { return TLength{fraction, false}.On(picture); };
    return AtAnchor(layout.Anchor, picture, size,
                    QPoint(on(layout.Distance->x()), on(layout.Distance->y())));
  }
  const int margin = layout.Margin.On(picture);
  // A margin pushes the mark in from an edge; on a centred axis it would only shift it off centre.
  const auto along = [&](TSide side) { return side == TSide::Middle ? 0 : margin; };
  return AtAnchor(layout.Anchor, picture, size,
                  QPoint(along(Column(layout.Anchor)), along(Row(layout.Anchor))));
}
