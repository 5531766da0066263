#include "jpeg_intervals.h"

#include "jpeg_scan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The coded data splits at each restart marker, with fill bytes before it and stuffed zeros
// inside an interval; the last interval ends at the end of image.
TEST(JpegIntervalsTest, SplitsTheCodedDataAtItsRestartMarkers) {
  //                                   0 1 2 3 4 5 6 7 8 9 10111213
  const QByteArray file = QByteArray::fromHex("1234ff0056ffd078ffffd19affd9");
  const std::vector<TInterval> wanted = {{0, 5, 7}, {7, 8, 11}, {11, 12, 12}};
  EXPECT_EQ(IntervalsOf(file, 0), wanted);
  // From where the scan's data begins.
  EXPECT_EQ(IntervalsOf(QByteArray::fromHex("aaaa") + file, 2).front(), (TInterval{2, 7, 9}));
}

TEST(JpegIntervalsTest, RefusesCodedDataWithoutTheEndOfImage) {
  for (const char* hex : {"123456", "12ff", "12ffff", "12ffc4000400", "12ffd034"}) {
    SCOPED_TRACE(hex);
    EXPECT_THROW(IntervalsOf(QByteArray::fromHex(hex), 0), TCannotCopy);
  }
}

// The stuffed zeros are left out, zero bytes follow the data for reads past its end, and a
// length in the data is told back as the file's.
TEST(JpegIntervalsTest, UnstuffsAnIntervalAndTellsItsLengthsInTheFile) {
  const QByteArray file = QByteArray::fromHex("12ff0034ff00ff0056ffd9");
  const TInterval interval = IntervalsOf(file, 0).front();
  const TUnstuffed whole(file, interval);
  ASSERT_EQ(whole.Size, 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(whole.Data.begin(), whole.Data.begin() + 6),
            (std::vector<std::uint8_t>{0x12, 0xFF, 0x34, 0xFF, 0xFF, 0x56}));
  EXPECT_EQ(whole.Data.size(), 6 + kReadPadding);
  EXPECT_EQ(whole.Data[6], 0);
  EXPECT_EQ(whole.Stuffed, (std::vector<std::size_t>{1, 3, 4}));
  for (const auto& [count, length] : std::vector<std::pair<std::size_t, qsizetype>>{
           {0, 0}, {1, 1}, {2, 3}, {3, 4}, {5, 8}, {6, 9}})
    EXPECT_EQ(whole.StuffedLength(count), length) << count;
  // From a byte inside the interval on.
  const TUnstuffed rest(file, interval, 3);
  ASSERT_EQ(rest.Size, 4u);
  EXPECT_EQ(rest.Data[0], 0x34);
  EXPECT_EQ(rest.StuffedLength(1), 4);
  EXPECT_EQ(rest.StuffedLength(4), 9);
}

}  // namespace
