#pragma once
// An SVG logo as a mark: drawn by Qt SVG at the exact size it gets on each photo, so it is
// as sharp on a thumbnail as on a 100-megapixel photo. A file that would reach outside
// itself (a script, a reference to another file or address) is refused; its declared size
// only shapes the mark, and a huge one is clamped.

#include "mark_burn_in.h"

#include <QByteArray>
#include <QString>

// Whether a mark file is read as SVG: by its extension (.svg), as "Load image" chooses.
bool IsSvgMarkName(const QString& fileName);

// The longest side an SVG's declared size may give its shape-giving bitmap.
constexpr int kLargestSvgSide = 4096;

// The SVG drawn at that size (premultiplied ARGB, transparent where it draws nothing).
// Throws EInvalidGraphic naming fileName for a file refused as above or not readable.
QImage DrawSvg(const QByteArray& svg, const QString& fileName, QSize size);

// The SVG file's mark (drawn_mark.h), blended at alpha; its Note tells a clamped size.
TMark ReadSvgMark(const QString& fileName, int alpha, bool keyed);
