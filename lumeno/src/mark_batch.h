#pragma once
// Marking many pictures the same way: each file is read, the mark burnt in where the
// job places it, and the result written under a new name (a numbered sibling, or the
// file's own name in another folder), never over an existing file. The files are
// independent and run on worker threads, one picture in flight per worker.

#include "copy_settings.h"
#include "mark_burn_in.h"
#include "mark_pattern.h"
#include "screen_composition.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// A mark and where it goes on one picture.
struct TPlacedMark {
  TMark Mark;
  QRect Where;
};

// The same mark for every picture, placed by the picture's size, turned and tiled by
// Pattern, each copy written by Copy (the mark placed on the picture as it is shrunk).
struct TMarkJob {
  TMark Mark;
  std::function<QRect(QSize picture)> Place;
  TMarkPattern Pattern = {};
  TCopySettings Copy = {};
  // The mark and its place for one file when the mark depends on the file (a text's
  // variables): the file and the size of its upright picture. Null: Mark at Place.
  std::function<TPlacedMark(const QString& source, QSize picture)> PlaceFor = {};
};

// The job's mark as it lands on source's (upright) picture of that size.
TScreenLayer MarkLayer(const TMarkJob& job, const QString& source, QSize picture);

// How a file's marked copy came to be.
enum class TMarkRoute {
  Reencoded,  // decoded, marked and encoded anew
  Lossless,   // a JPEG's blocks under the mark coded anew, the rest of the file kept
  Skipped,    // not written: its name was taken by an earlier or another run's copy
};

// How one file's marked picture is written: read source, burn the mark in, write target
// (atomically: a failure leaves no file) and tell the route taken. Throws an Exception
// naming the file and the reason. A format may bring a way of its own (a JPEG marked
// without being decoded and encoded again); WriteMarkedPicture is the one for every format.
using TMarkedPictureWriter =
    std::function<TMarkRoute(const QString& source, const QString& target, const TMarkJob& job)>;

// Decodes source once, shrinks it to the job's size, composes in place and encodes once in
// the format of target's extension, with Save's settings and the job's encoding.
TMarkRoute WriteMarkedPicture(const QString& source, const QString& target, const TMarkJob& job);

struct TBatchOptions {
  // Empty: the numbered sibling name[n].ext beside each file; else FOLDER/name.ext.
  QString OutFolder;
  // The extension (no dot) of a written format that every copy takes; empty: Save's rule.
  QString Format;
  // Whether a name in OutFolder may replace an existing file.
  bool Overwrite = false;
  // Whether a file whose name in OutFolder is taken is skipped rather than failed: a run
  // that was stopped resumes, and runs that share the files share the work. The names
  // are written complete or not at all, so one that is there is a finished copy.
  bool SkipExisting = false;
  // 0: one per core.
  int Workers = 0;
  TMarkedPictureWriter Writer;  // empty: WriteMarkedPicture
};

// One file's outcome: Written is the name written (or, skipped, the copy found there),
// empty when it failed for Error; Seconds is the time it took.
struct TBatchResult {
  QString Source;
  QString Written;
  QString Error;
  TMarkRoute Route = TMarkRoute::Reencoded;
  double Seconds = 0;
};

// The name a file's marked picture is written under, by Save's rules: options' Format, else
// its own format when lumeno writes it, else a bitmap. taken tells names already given to
// other files.
// Throws EFCreateError when OutFolder holds the name and Overwrite is off.
QString MarkedPictureName(const QString& source, const TBatchOptions& options,
                          const std::function<bool(const QString&)>& taken);
// The file's own name in folder, with the extension of format (no dot), else of the format
// Save writes it in.
QString NameInFolder(const QString& source, const QString& folder, const QString& format = {});

class TMarkBatch {
 public:
  TMarkBatch(QStringList files, TMarkJob job, TBatchOptions options);

  // Called from the worker threads, one call at a time, in the order of the events.
  std::function<void(const QString& source, int index)> OnStart;
  std::function<void(const TBatchResult& result, int finished)> OnDone;
  // The same results in the order of the list, each as soon as it and all before it are
  // done, so that a report keeps the list's order and still shows progress.
  std::function<void(const TBatchResult& result)> OnDoneInOrder;

  // Marks every file, workers in parallel, and returns once all have finished or, after
  // cancel became true, those that had started. A cancelled file is not started.
  void Run(const std::atomic<bool>& cancel);

  int Count() const { return int(FFiles.size()); }
  const QStringList& Files() const { return FFiles; }
  // The number of workers Run uses: the cores, at most one per file.
  int Workers() const;

 private:
  QStringList FFiles;
  TMarkJob FJob;
  TBatchOptions FOptions;
};
