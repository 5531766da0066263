#pragma once
// The drawing records of an enhanced metafile replayed onto a painter, as GDI draws them.

#include "codec_support.h"

#include <QSizeF>
#include <QTransform>

#include <cstdint>

class QPainter;

// Replays the records from byte `at` of data (after the header) up to EMR_EOF onto painter,
// whose device pixels base maps the records' device pixels to; pixelsPerMm is the reference
// device's. Without a painter it only checks the records. Throws EInvalidGraphic naming the
// record that is damaged or runs past the end.
void PlayEmfRecords(const TByteReader& data, std::int64_t at, QPainter* painter,
                    const QTransform& base, QSizeF pixelsPerMm);
