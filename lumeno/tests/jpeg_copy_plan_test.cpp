#include "jpeg_copy_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// 6 x 4 MCUs, the mark over columns 2 and 3 of rows 1 and 2 (MCUs 8, 9, 14, 15), its context
// one MCU around it.
struct Plan {
  TScan Scan;
  QRect Marked{2, 1, 2, 2};
  QRect Context = QRect(1, 0, 4, 4);
  Plan() {
    Scan.McuColumns = 6;
    Scan.McuRows = 4;
  }
};

// Each interval decodes up to its last MCU of the context and codes anew from its first marked
// MCU to the one after its last, within the interval: a restart resets the DC prediction.
TEST(JpegCopyPlanTest, CodesAnewFromTheFirstMarkedMcuToTheOneAfterTheLastInEachInterval) {
  const Plan p;
  const struct {
    int First, End;
    TIntervalWork Wanted;
  } cases[] = {
      {0, 24, {0, 24, 23, 8, 17}},  // no restarts: the context ends at MCU 22
      {0, 5, {0, 5, 5, 0, 0}},      // context only
      {5, 10, {5, 10, 10, 8, 10}},  // the MCU after the last marked one begins the next
      {10, 15, {10, 15, 15, 14, 15}}, {15, 20, {15, 20, 20, 15, 17}},
      {20, 24, {20, 24, 23, 20, 20}},  // context to MCU 22, nothing marked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.First << ".." << c.End);
    EXPECT_EQ(WorkOf(p.Scan, c.First, c.End, p.Marked, p.Context), c.Wanted);
  }
}

// The stretch turns where MCUs coded anew (the marked ones and each one after them) and
// copied ones meet.
TEST(JpegCopyPlanTest, TurnsWhereCodedAnewAndCopiedMcusMeet) {
  const Plan p;
  EXPECT_EQ(TurnsOf(p.Scan, WorkOf(p.Scan, 0, 24, p.Marked, p.Context), p.Marked),
            (std::vector<int>{8, 11, 14, 17}));
  EXPECT_EQ(TurnsOf(p.Scan, WorkOf(p.Scan, 5, 10, p.Marked, p.Context), p.Marked),
            (std::vector<int>{8, 10}));
  EXPECT_TRUE(TurnsOf(p.Scan, WorkOf(p.Scan, 0, 5, p.Marked, p.Context), p.Marked).empty());
  std::vector<bool> changes;
  for (int mcu = 7; mcu <= 17; ++mcu) changes.push_back(Changes(p.Scan, mcu, p.Marked));
  EXPECT_EQ(changes, (std::vector<bool>{false, true, true, true, false, false, false, true, true,
                                        true, false}));
}

TEST(JpegCopyPlanTest, FindsTheFirstMcuInARectangleFromAnyMcuOn) {
  const Plan p;
  const std::vector<std::pair<int, int>> cases = {{0, 8},   {8, 8},   {9, 9},   {10, 14},
                                                  {13, 14}, {15, 15}, {16, 24}, {23, 24}};
  for (const auto& [mcu, first] : cases)
    EXPECT_EQ(FirstInRect(p.Scan, mcu, p.Marked), first) << mcu;
  EXPECT_EQ(FirstInRect(p.Scan, 0, QRect()), 24);
}

}  // namespace
