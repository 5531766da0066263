/*
 * Walks the marker segments of a JPEG held in memory. SegmentAt checks one segment against the
 * limit, HeaderSegments chains these checks from each segment's end to the next, and FrameHeaderOf
 * picks the first frame marker from that list.
 */
#include "jpeg_markers.h"

#include <algorithm>

std::optional<TJpegMarkerSegment> SegmentAt(const QByteArray& file, qsizetype at, qsizetype end) {
  const auto* bytes = reinterpret_cast<const uchar*>(file.constData());
  end = std::min(end, file.size());
  if (at < 0 || at + 2 > end || bytes[at] != 0xFF) return std::nullopt;
  while (at + 2 < end && bytes[at + 1] == 0xFF) ++at;
  // Still 0xFF here when fill bytes run up to the limit; 0xFF 0x00 is a stuffed data byte, not a
  // marker.
  const int marker = bytes[at + 1];
  if (marker == 0xFF || marker == 0x00) return std::nullopt;
  if (IsStandaloneMarker(marker)) return TJpegMarkerSegment{marker, at, at + 2};
  if (at + 4 > end) return std::nullopt;
  // The length counts its own two bytes: with the marker at 2 and length 4, data begins at 6 and
  // the segment ends at 8.
  const int length = (bytes[at + 2] << 8) | bytes[at + 3];
  if (length < 2 || at + 2 + length > end) return std::nullopt;
  return TJpegMarkerSegment{marker, at, at + 2 + length};
}

std::vector<TJpegMarkerSegment> HeaderSegments(const QByteArray& file, qsizetype end) {
  std::vector<TJpegMarkerSegment> segments;
  for (std::optional<TJpegMarkerSegment> segment = SegmentAt(file, 2, end); segment;
       segment = SegmentAt(file, segment->End, end)) {
    segments.push_back(*segment);
    if (segment->Marker == kJpegSos || segment->Marker == kJpegEoi) break;
  }
  return segments;
}

TJpegFrameHeader FrameHeaderOf(const QByteArray& file) {
  const auto* bytes = reinterpret_cast<const uchar*>(file.constData());
  for (const TJpegMarkerSegment& segment : HeaderSegments(file, file.size())) {
    if (!IsFrameMarker(segment.Marker)) continue;
    const qsizetype data = segment.Data();
    TJpegFrameHeader frame{segment.Marker, data < segment.End ? bytes[data] : 0, QSize()};
    // Precision, height, width.
    if (data + 5 <= segment.End)
      frame.Size =
          QSize(bytes[data + 3] << 8 | bytes[data + 4], bytes[data + 1] << 8 | bytes[data + 2]);
    return frame;
  }
  return {};
}
