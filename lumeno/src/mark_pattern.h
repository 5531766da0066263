#pragma once
// A mark turned by any angle and repeated over the whole picture in a grid, as stock photo
// previews are: the turn is drawn into the mark's pixels (the picture is not turned), and the
// tiles are one layer over the picture, composed by the mark's rule.

#include "screen_composition.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

struct TMarkPattern {
  double Angle = 0;  // degrees, clockwise
  // The gap between tiles, a fraction of the (turned) mark's width and height; none: the
  // mark once.
  std::optional<double> TileSpacing;
};

// The command line's gap between tiles when it names none.
constexpr double kDefaultTileSpacing = 0.5;

// The size of the box that holds a size x size box turned by angle degrees, rounded up.
QSize TurnedSize(QSize size, double angle);

// The top-left corners of the tiles of a box placed at first on a picture: first and every
// step of (1 + spacing) times its size from it, across and down, each tile at least partly
// on the picture; row by row from the top.
std::vector<QPoint> TilePositions(const QRect& first, QSize picture, double spacing);

// The mark's pixels (composed by rule) placed at where on a picture of that size, turned
// about where's centre and tiled by the pattern. A turned mark is keyed: its corners are the
// key (rule's own, else drawn_mark.h's), so its rule keys whatever the mark's did.
TScreenLayer PatternLayer(const QImage& pixels, const TLayerRule& rule, const QRect& where,
                          QSize picture, const TMarkPattern& pattern);
