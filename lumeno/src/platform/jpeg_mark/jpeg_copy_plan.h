#pragma once
// What the copy does with each restart interval: which of its MCUs are decoded, which coded
// anew, and where the stretch coded anew turns between MCUs coded anew and copied ones.

#include "jpeg_scan.h"

#include <QRect>

#include <vector>

// What happens to one interval: its MCUs [First, End), the part of them that must be
// decoded, and the part coded anew (empty when the interval is copied whole).
struct TIntervalWork {
  int First = 0, End = 0;
  int DecodeEnd = 0;                   // MCUs before it are decoded: First when none
  int RecodeFirst = 0, RecodeEnd = 0;  // coded anew; equal when none
  bool operator==(const TIntervalWork&) const = default;
};

// The work of the interval of MCUs [first, end), for the marked MCUs and those around them
// that the mark's burn needs decoded (context).
TIntervalWork WorkOf(const TScan& scan, int first, int end, const QRect& marked,
                     const QRect& context);

// Whether an MCU of the stretch is coded anew: a marked one, or the one after it (its DC
// difference changes).
bool Changes(const TScan& scan, int mcu, const QRect& marked);

// The MCUs of the stretch where the copy needs to know where the data is: its first, each
// where it turns between MCUs coded anew and copied ones, and the end of the last.
std::vector<int> TurnsOf(const TScan& scan, const TIntervalWork& w, const QRect& marked);
