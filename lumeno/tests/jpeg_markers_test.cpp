#include "jpeg_markers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Walked {
  int Marker;
  qsizetype Begin, End;
  bool operator==(const Walked&) const = default;
};

std::vector<Walked> WalkOf(const QByteArray& file) {
  std::vector<Walked> walked;
  for (const TJpegMarkerSegment& segment : HeaderSegments(file, file.size()))
    walked.push_back({segment.Marker, segment.Begin, segment.End});
  return walked;
}

// A start of image and the hex bytes after it.
QByteArray Jpeg(const char* hex) { return QByteArray::fromHex("ffd8") + QByteArray::fromHex(hex); }

// Every reader of the segments (the scan count's bound, the frame header's check, the header
// written with other tables, the tests' own) walks them by this one rule: fill bytes before a
// marker are passed over, markers that stand alone have no length, and the walk ends at the
// start of scan, the end of image, or the first damaged bytes.
TEST(JpegMarkersTest, WalksTheSegmentsUpToTheScanAndStopsAtDamage) {
  const struct {
    const char* Name;
    QByteArray File;
    std::vector<Walked> Segments;
  } cases[] = {
      {"segments up to the scan",
       Jpeg("ffe0000461 62 ffdb0003 00 ffda0002 1234"),
       {{0xE0, 2, 8}, {0xDB, 8, 13}, {0xDA, 13, 17}}},
      {"the end of image before a scan",
       Jpeg("fffe0003 41 ffd9 ffe00002"),
       {{0xFE, 2, 7}, {0xD9, 7, 9}}},
      {"fill bytes before markers", Jpeg("ffffffe00002 ffffda0002"), {{0xE0, 4, 8}, {0xDA, 9, 13}}},
      {"a marker that stands alone in the header",
       Jpeg("ffd3 ff01 ffda0002"),
       {{0xD3, 2, 4}, {0x01, 4, 6}, {0xDA, 6, 10}}},
      {"a byte where a marker belongs", Jpeg("ffe00002 00 ffda0002"), {{0xE0, 2, 6}}},
      {"a stuffed zero where a marker belongs", Jpeg("ffe00002 ff00"), {{0xE0, 2, 6}}},
      {"a length under 2", Jpeg("ffe00002 ffdb0001 ffda0002"), {{0xE0, 2, 6}}},
      {"a length of 0", Jpeg("ffdb0000 ffda0002"), {}},
      {"a segment past the end", Jpeg("ffe00002 ffe10010 4142"), {{0xE0, 2, 6}}},
      {"a length cut off", Jpeg("ffe00002 ffe100"), {{0xE0, 2, 6}}},
      {"a marker cut off", Jpeg("ffe00002 ff"), {{0xE0, 2, 6}}},
      {"only fill bytes at the end", Jpeg("ffe00002 ffffff"), {{0xE0, 2, 6}}},
      {"nothing after the start of image", Jpeg(""), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(WalkOf(c.File), c.Segments);
  }
}

// Where the walk is told to end (the start of the scan data, where libjpeg found it), a segment
// that runs past it is damaged.
TEST(JpegMarkersTest, ASegmentPastTheGivenEndIsDamaged) {
  const QByteArray file = Jpeg("ffe00004 6162 ffda0002");
  EXPECT_EQ(HeaderSegments(file, 8).size(), 1u);
  EXPECT_EQ(HeaderSegments(file, 7).size(), 0u);
  EXPECT_FALSE(SegmentAt(file, 2, 7));
  ASSERT_TRUE(SegmentAt(file, 8, file.size()));
  EXPECT_EQ(SegmentAt(file, 8, file.size())->Data(), 12);
}

TEST(JpegMarkersTest, NamesTheFrameMarkersAmongTheirNeighbours) {
  std::vector<int> frames;
  for (int marker = 0xC0; marker <= 0xCF; ++marker)
    if (IsFrameMarker(marker)) frames.push_back(marker);
  EXPECT_EQ(frames, (std::vector<int>{0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB,
                                      0xCD, 0xCE, 0xCF}));
}

// The frame header's size is height then width, after the precision; a header cut short has
// none, and a file without a frame gives zeros.
TEST(JpegMarkersTest, ReadsTheFrameHeadersCodingPrecisionAndSize) {
  const struct {
    QByteArray File;
    int Marker, Precision;
    QSize Size;
  } cases[] = {
      {Jpeg("fffe0003aaffc0000b08012c00c8010111ffd9"), 0xC0, 8, QSize(200, 300)},
      {Jpeg("ffc2000b0c1000200001011100ffd9"), 0xC2, 12, QSize(0x2000, 0x1000)},
      {Jpeg("ffc100040801"), 0xC1, 8, QSize()},
      {Jpeg("ffc4000400ffd9"), 0, 0, QSize()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File.toHex().toStdString());
    const TJpegFrameHeader frame = FrameHeaderOf(c.File);
    EXPECT_EQ(frame.Marker, c.Marker);
    EXPECT_EQ(frame.Precision, c.Precision);
    EXPECT_EQ(frame.Size, c.Size);
  }
}

}  // namespace
