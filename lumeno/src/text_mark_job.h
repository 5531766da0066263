#pragma once
// The job of a text mark: its variables filled and the text drawn for each picture at the
// size it gets there, placed by a layout, or beside a picture mark: next to it on the side
// away from the edge the mark keeps to, the two one mark on the key of drawn marks, so that
// tiles and turns take them together.

#include "mark_batch.h"
#include "mark_placement.h"
#include "text_mark.h"

#include <QRect>
#include <QSize>

#include <optional>

// The text of style at a font size of size on each picture (outlinePixels wide, when given,
// instead of the style's outline), blended at alpha, its box placed by layout (whose Size
// the box takes), or beside the mark that beside places.
TMarkJob TextMarkJob(const TTextMarkStyle& style, TLength size, std::optional<double> outlinePixels,
                     const TMarkLayout& layout, int alpha, const std::optional<TMarkJob>& beside);

// Where a box goes beside a mark placed at mark by anchor, gap pixels from it: to the left of
// a mark kept to the right edge, to the right of one kept to the left edge, below one of the
// middle column (above one kept to the bottom edge); centred on the mark along the other axis.
QRect PlaceBeside(const QRect& mark, QSize box, TAnchor anchor, int gap);

// The two marks as one over the box that holds both, the second over the first where they
// meet, each one's key left out; blended by the second's alpha.
TPlacedMark JoinMarks(const TPlacedMark& first, const TPlacedMark& second);
