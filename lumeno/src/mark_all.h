#pragma once
// "Apply mark to all pictures": the mark as "Apply mark to image" burnt it in last, carried
// to every picture of the list by the rule of placement, with a progress dialog that can
// cancel while the window stays responsive, and a summary at the end.

#include "mark_batch.h"
#include "mark_placement.h"

#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

// Where "Apply mark to image" put the mark, in the pixels of the picture it gave.
struct TRecordedMark {
  TMark Mark;
  TMarkPlacement Placement;
};

// The same mark for every picture, each at the placement carried to its size.
TMarkJob JobOf(const TRecordedMark& recorded);

// What "all" will do, for the user to read before: size and anchor of the mark, its
// distance from the anchor, the picture it was placed on, alpha and key.
QString RecordedMarkText(const TRecordedMark& recorded);

struct TBatchOutcome {
  int Count = 0;
  bool Cancelled = false;
  std::vector<TBatchResult> Results;  // in the order of the batch's list
};

// Runs the batch on a worker thread under a window-modal progress dialog of owner (count,
// current name, Cancel), returning once every started file is finished.
TBatchOutcome RunWithProgress(QWidget* owner, TMarkBatch& batch);

// The summary: how many were written, cancelled or not, each name written and each
// failure with its reason.
QString BatchSummary(const TBatchOutcome& outcome);
