#pragma once
// "Apply mark to all pictures": the mark as "Apply mark to image" burnt it in last, carried
// to every picture of the list by the rule of placement, with a progress dialog that can
// cancel while the window stays responsive, and a summary at the end.

#include "mark_batch.h"
#include "mark_placement.h"
#include "text_mark.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <vector>

class QWidget;

// Where "Apply mark to image" put the mark, in the pixels of the picture it gave.
struct TRecordedMark {
  TMark Mark;
  TMarkPlacement Placement;
  TMarkPattern Pattern = {};  // the tiles; a turn is in the mark's pixels
  // A text mark's font size, a fraction of the shorter side; 0 for a picture mark.
  double TextSize = 0;
  // A text drawn anew for each picture at TextSize, its variables filled for it; none: the
  // mark's pixels as seen.
  std::optional<TTextMarkStyle> Text = {};
};

// The same mark for every picture, each at the placement carried to its size; a text with
// variables is drawn for each.
TMarkJob JobOf(const TRecordedMark& recorded);

// What "all" will do, for the user to read before: size and anchor of the mark, its
// distance from the anchor, the picture it was placed on, alpha and key.
QString RecordedMarkText(const TRecordedMark& recorded);

// What the writers tell beside the results while a batch runs (a JPEG written by the full
// re-encode, and why), gathered from every worker thread.
class TBatchNotes {
 public:
  void Add(const QString& note);
  // The notes told since the last call, in the order they came.
  QStringList Take();

 private:
  std::mutex FLock;
  QStringList FNotes;
};

struct TBatchOutcome {
  int Count = 0;
  bool Cancelled = false;
  std::vector<TBatchResult> Results;  // in the order of the batch's list
  QStringList Notes;
};

// Runs the batch on a worker thread under a window-modal progress dialog of owner (count,
// current name, Cancel), returning once every started file is finished.
TBatchOutcome RunWithProgress(QWidget* owner, TMarkBatch& batch);

// The summary: how many were written, cancelled or not, then each failure with its reason,
// the notes and each name written, so that what needs a look comes first.
QString BatchSummary(const TBatchOutcome& outcome);
