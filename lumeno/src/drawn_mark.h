#pragma once
// A mark drawn at the size it gets on each photo (an SVG logo, a line of text) rather than
// resampled from a bitmap: its ink on a key colour, so that the mark window's key and alpha
// rules compose it as they compose a picture mark.

#include "mark_burn_in.h"

#include <QImage>
#include <QRgb>
#include <QSize>

#include <functional>

// The key of drawn marks: a colour that logos and text rarely use.
constexpr QRgb kDrawnMarkKey = 0xffff00ff;

// A drawing (premultiplied ARGB) as ink on key (Format_RGB32). The layer rule gives
// every pixel that is not the key the same opacity, so a half-covered edge pixel blended over
// the key would show as a fringe of the key's colour: a pixel at least half covered takes its
// own colour, one less than half covered is the key. Ink of exactly the key's colour is moved
// off it by one step of green.
QImage InkOnKey(const QImage& drawing, QRgb key = kDrawnMarkKey);

// The other way: a mark's pixels as a drawing (Format_ARGB32), transparent where its rule's
// key leaves them out and opaque elsewhere.
QImage KeyedOut(const QImage& pixels, const TLayerRule& rule);

// A mark drawn by draw (premultiplied ARGB at any size it is asked for), its shape that of
// natural, blended at alpha and keyed by kDrawnMarkKey when keyed.
TMark DrawnMark(std::function<QImage(QSize size)> draw, QSize natural, int alpha, bool keyed);
