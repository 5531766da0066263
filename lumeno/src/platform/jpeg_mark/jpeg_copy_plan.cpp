/*
 * Plans an interval's copy by testing its MCUs against rectangles: WorkOf bounds the stretches to
 * decode and to code anew, and TurnsOf splits the latter where Changes flips.
 */
#include "jpeg_copy_plan.h"

#include <algorithm>

TIntervalWork WorkOf(const TScan& scan, int first, int end, const QRect& marked,
                     const QRect& context) {
  TIntervalWork work{first, end, first, first, first};
  int firstMarked = -1, lastMarked = -1;
  for (int mcu = first; mcu < end; ++mcu) {
    if (InRect(scan, mcu, context)) work.DecodeEnd = mcu + 1;
    if (!InRect(scan, mcu, marked)) continue;
    if (firstMarked < 0) firstMarked = mcu;
    lastMarked = mcu;
  }
  if (firstMarked < 0) return work;
  work.RecodeFirst = firstMarked;
  // The MCU after the last marked one is coded anew as well: its DC difference changes.
  work.RecodeEnd = std::min(lastMarked + 2, end);
  // The MCU after the last marked one may lie outside the context, yet must be decoded to be coded
  // anew.
  work.DecodeEnd = std::max(work.DecodeEnd, work.RecodeEnd);
  return work;
}

bool Changes(const TScan& scan, int mcu, const QRect& marked) {
  return InRect(scan, mcu, marked) || InRect(scan, mcu - 1, marked);
}

std::vector<int> TurnsOf(const TScan& scan, const TIntervalWork& w, const QRect& marked) {
  std::vector<int> turns;
  if (w.RecodeFirst == w.RecodeEnd) return turns;
  turns.push_back(w.RecodeFirst);
  // With only MCUs 5 and 9 marked, the stretch [5, 11) gives 5, 7, 9, 11.
  for (int mcu = w.RecodeFirst + 1; mcu < w.RecodeEnd; ++mcu)
    if (Changes(scan, mcu, marked) != Changes(scan, mcu - 1, marked)) turns.push_back(mcu);
  turns.push_back(w.RecodeEnd);
  return turns;
}
