#pragma once
// Where a mark goes on a picture. A placement made by hand on one picture is carried to
// pictures of other sizes and orientations so that it looks placed the same way: it keeps
// to the nearest of nine anchors, and its distance from that anchor and its size follow
// the picture's shorter side. The command line places by anchor, size and margin instead.

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// The four corners, the four edge middles and the centre, row by row from the top left.
enum class TAnchor { NorthWest, North, NorthEast, West, Centre, East, SouthWest, South, SouthEast };

// The names of the command line and the status line: nw n ne w c e sw s se.
QString AnchorName(TAnchor anchor);
std::optional<TAnchor> AnchorNamed(const QString& name);
// In words: "top left corner", "middle of the top edge", ..., "centre".
QString AnchorDescription(TAnchor anchor);

// The anchor of a picture of that size nearest to the centre of the mark's rectangle;
// the first in row order on a tie.
TAnchor NearestAnchor(QSize picture, const QRect& mark);

// How far the mark lies from the anchor, measured into the picture: from the edges the
// anchor touches, from the centred position along an axis where it is a middle.
QPoint AnchorDistance(QSize picture, const QRect& mark, TAnchor anchor);

// A mark's rectangle in the pixels of the picture it was placed on.
struct TMarkPlacement {
  QSize Picture;
  QRect Mark;
};

// A length as a fraction of the picture's shorter side, or in pixels.
struct TLength {
  double Value = 0;
  bool Pixels = false;

  int On(QSize picture) const;
};

// "0.25" (a fraction, at most 1 for a size) or "400px". Nothing for anything else.
std::optional<TLength> LengthNamed(const QString& text);

// Placement by rule: the mark's long side is Size, its aspect kept, Margin away from the
// edges that the anchor touches (centred on the axes where the anchor is a middle).
struct TMarkLayout {
  TAnchor Anchor = TAnchor::SouthEast;
  TLength Size{0.2, false};
  TLength Margin{0.03, false};
  // A placement made by eye instead of Margin: the distance from the anchor along each axis
  // as AnchorDistance measures it, in fractions of the shorter side. A mark so placed shrinks
  // to fit a picture it would stick out of.
  std::optional<QPointF> Distance = {};
};

QRect PlaceMark(const TMarkLayout& layout, QSize mark, QSize picture);

// The mark's rectangle on a picture of another size: same nearest anchor, distance from
// it and size scaled by the ratio of the shorter sides, the size shrunk further where it
// would not fit the picture. The same size gives the same rectangle.
QRect CarryPlacement(const TMarkPlacement& placement, QSize picture);

// The layout that carries a placement made by eye to other pictures (CarryPlacement).
TMarkLayout LayoutOf(const TMarkPlacement& placement);
