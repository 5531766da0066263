#pragma once
// The marker segments of a JPEG file (T.81 B.1.1): the markers by name, and one walk over the
// segments with one rule for what is damaged, which every reader of the segments shares.

#include <QByteArray>
#include <QSize>

#include <optional>
#include <vector>

// Markers: the byte after 0xFF.
constexpr int kJpegTem = 0x01;   // stands alone
constexpr int kJpegSof0 = 0xC0;  // baseline frame; SOF1 to SOF15 follow, DHT, JPG, DAC among them
constexpr int kJpegSof2 = 0xC2;  // progressive frame
constexpr int kJpegDht = 0xC4;
constexpr int kJpegJpg = 0xC8;
constexpr int kJpegDac = 0xCC;
constexpr int kJpegSof15 = 0xCF;
constexpr int kJpegRst0 = 0xD0;  // to RST7, 0xD7
constexpr int kJpegRst7 = 0xD7;
constexpr int kJpegSoi = 0xD8;
constexpr int kJpegEoi = 0xD9;
constexpr int kJpegSos = 0xDA;
constexpr int kJpegApp0 = 0xE0;  // to APP15, 0xEF
constexpr int kJpegApp15 = 0xEF;
constexpr int kJpegCom = 0xFE;

// Whether the marker begins a frame: SOF0 to SOF15, whose range DHT, JPG and DAC share.
constexpr bool IsFrameMarker(int marker) {
  return marker >= kJpegSof0 && marker <= kJpegSof15 && marker != kJpegDht && marker != kJpegJpg &&
         marker != kJpegDac;
}
constexpr bool IsRestartMarker(int marker) { return marker >= kJpegRst0 && marker <= kJpegRst7; }
// Whether the marker stands alone, without a length and data.
constexpr bool IsStandaloneMarker(int marker) {
  return marker == kJpegSoi || marker == kJpegEoi || marker == kJpegTem || IsRestartMarker(marker);
}

struct TJpegMarkerSegment {
  int Marker = 0;
  qsizetype Begin = 0;  // the marker's 0xFF, after the fill bytes before it
  qsizetype End = 0;    // after its data; after the marker for one that stands alone
  // Where its data begins, after the marker and the length.
  qsizetype Data() const { return Begin + (IsStandaloneMarker(Marker) ? 2 : 4); }
};

// The segment at `at` in the file's first `end` bytes, the fill bytes (0xFF) before its marker
// passed over; nothing where the bytes there are damaged: no 0xFF, a marker or length cut off
// at end, a length under 2, or data running past end.
std::optional<TJpegMarkerSegment> SegmentAt(const QByteArray& file, qsizetype at, qsizetype end);

// The segments after the start of image up to the first start of scan or the end of image, with
// it, in the file's first `end` bytes; up to where the bytes are damaged.
std::vector<TJpegMarkerSegment> HeaderSegments(const QByteArray& file, qsizetype end);

// What the frame header says: the coding process (its SOFn marker), the sample precision and
// the stored picture's size; zeros and no size for a file without a readable one.
struct TJpegFrameHeader {
  int Marker = 0;
  int Precision = 0;
  QSize Size;
};
TJpegFrameHeader FrameHeaderOf(const QByteArray& file);
