/*
 * Jumps from one 0xFF byte to the next, closing an interval at each restart marker and returning
 * at the end-of-image marker; running out of bytes or meeting another marker throws.
 */
#include "jpeg_intervals.h"

#include "jpeg_markers.h"
#include "jpeg_scan.h"

std::vector<TInterval> IntervalsOf(const QByteArray& file, qsizetype scanStart) {
  const auto* bytes = reinterpret_cast<const uchar*>(file.constData());
  const qsizetype size = file.size();
  std::vector<TInterval> intervals;
  TInterval current{scanStart, scanStart, scanStart};
  qsizetype at = scanStart;
  for (;;) {
    const void* found = std::memchr(bytes + at, 0xFF, std::size_t(size - at));
    if (!found) throw TCannotCopy{};
    at = static_cast<const uchar*>(found) - bytes;
    qsizetype marker = at + 1;
    while (marker < size && bytes[marker] == 0xFF) ++marker;
    if (marker >= size) throw TCannotCopy{};
    if (bytes[marker] == 0x00) {
      at = marker + 1;
      continue;
    }
    // Fill bytes stay out of the data: for FF FF D0 at 100, End is 100 and MarkerEnd 103.
    current.End = at;
    if (IsRestartMarker(bytes[marker])) {
      current.MarkerEnd = marker + 1;
      intervals.push_back(current);
      current = {marker + 1, marker + 1, marker + 1};
      at = marker + 1;
      continue;
    }
    if (bytes[marker] != kJpegEoi) throw TCannotCopy{};
    current.MarkerEnd = at;
    // Pushed even when empty, as when a restart marker directly precedes the end of image.
    intervals.push_back(current);
    return intervals;
  }
}
