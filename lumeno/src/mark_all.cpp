#include "mark_all.h"

#include "file_name.h"
#include "text_mark_job.h"

#include <QEventLoop>
#include <QHash>
#include <QProgressDialog>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

namespace {

const QString kTitle = QStringLiteral("Apply mark to all pictures");

// The alpha the mark is composed at: opaque while the window's blending is off.
int BlendOf(const TLayerRule& rule) { return rule.AlphaBlend ? rule.AlphaBlendValue : 255; }

}  // namespace

TMarkJob JobOf(const TRecordedMark& recorded) {
  if (recorded.Text && recorded.Text->Text.contains(QLatin1Char('{'))) {
    TMarkJob job =
        TextMarkJob(*recorded.Text, TLength{recorded.TextSize, false}, std::nullopt,
                    LayoutOf(recorded.Placement), BlendOf(recorded.Mark.Rule), std::nullopt);
    job.Pattern = recorded.Pattern;
    return job;
  }
  return TMarkJob{recorded.Mark,
                  [placement = recorded.Placement](QSize picture) {
                    return CarryPlacement(placement, picture);
                  },
                  recorded.Pattern};
}

QString RecordedMarkText(const TRecordedMark& recorded) {
  const TMarkPlacement& placed = recorded.Placement;
  const TAnchor anchor = NearestAnchor(placed.Picture, placed.Mark);
  const QPoint distance = AnchorDistance(placed.Picture, placed.Mark, anchor);
  const TLayerRule& rule = recorded.Mark.Rule;
  return QStringLiteral(
             "Apply mark to all pictures: the mark of %1 x %2, %3 x %4 pixels from the %5 "
             "of this %6 x %7 picture, on others in proportion to their shorter side; "
             "alpha %8, key %9")
      .arg(placed.Mark.width())
      .arg(placed.Mark.height())
      .arg(distance.x())
      .arg(distance.y())
      .arg(AnchorDescription(anchor))
      .arg(placed.Picture.width())
      .arg(placed.Picture.height())
      .arg(BlendOf(rule))
      .arg(rule.ColorKey ? QStringLiteral("on") : QStringLiteral("off"));
}

void TBatchNotes::Add(const QString& note) {
  const std::lock_guard guard(FLock);
  FNotes << note;
}

QStringList TBatchNotes::Take() {
  const std::lock_guard guard(FLock);
  return std::exchange(FNotes, {});
}

TBatchOutcome RunWithProgress(QWidget* owner, TMarkBatch& batch) {
  TBatchOutcome outcome;
  outcome.Count = batch.Count();
  QProgressDialog progress(owner);
  progress.setWindowTitle(kTitle);
  progress.setWindowModality(Qt::WindowModal);
  progress.setRange(0, outcome.Count);
  progress.setMinimumDuration(0);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  std::atomic<bool> cancel{false};
  // The Cancel button and closing the dialog; Escape rejects it.
  QObject::connect(&progress, &QProgressDialog::canceled, [&] { cancel = true; });
  QObject::connect(&progress, &QDialog::rejected, [&] { cancel = true; });

  // The workers hand their news to this thread, which alone touches the dialog. With
  // several workers the file started last is not the last one done, so both are told.
  QString current;
  const auto showNews = [&] {
    progress.setLabelText(QStringLiteral("%1 of %2 done\n%3")
                              .arg(outcome.Results.size())
                              .arg(outcome.Count)
                              .arg(current));
  };
  batch.OnStart = [&](const QString& source, int) {
    QMetaObject::invokeMethod(
        &progress,
        [&current, &showNews, name = ReadableName(FileNameOfPath(source))] {
          current = name;
          showNews();
        },
        Qt::QueuedConnection);
  };
  batch.OnDone = [&](const TBatchResult& result, int finished) {
    QMetaObject::invokeMethod(
        &progress,
        [&outcome, &progress, &showNews, result, finished] {
          outcome.Results.push_back(result);
          showNews();
          progress.setValue(finished);
        },
        Qt::QueuedConnection);
  };
  QEventLoop loop;
  // Centred over the window it belongs to, at about the size the news gives it: left alone,
  // it opens at the screen's corner.
  showNews();
  progress.adjustSize();
  if (owner)
    progress.move(owner->frameGeometry().center() - progress.frameGeometry().center() +
                  progress.pos());
  progress.show();
  std::thread worker([&] {
    batch.Run(cancel);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Every piece of news is posted before the quit, so all of it is in when exec returns.
  loop.exec();
  worker.join();
  // Listed in the list's order, not in the order the workers finished.
  QHash<QString, qsizetype> positions;
  for (qsizetype i = batch.Files().size() - 1; i >= 0; --i) positions[batch.Files()[i]] = i;
  std::stable_sort(outcome.Results.begin(), outcome.Results.end(),
                   [&](const TBatchResult& first, const TBatchResult& second) {
                     return positions.value(first.Source) < positions.value(second.Source);
                   });
  outcome.Cancelled = cancel;
  return outcome;
}

QString BatchSummary(const TBatchOutcome& outcome) {
  QStringList written, failed;
  for (const TBatchResult& result : outcome.Results)
    (result.Error.isEmpty() ? written : failed)
        << (result.Error.isEmpty() ? result.Written : result.Error);
  QString text = QStringLiteral("%1 of %2 pictures written").arg(written.size()).arg(outcome.Count);
  if (!failed.isEmpty()) text += QStringLiteral(", %1 failed").arg(failed.size());
  if (outcome.Cancelled)
    text += QStringLiteral("; cancelled, %1 not started")
                .arg(outcome.Count - int(outcome.Results.size()));
  text += QLatin1Char('.');
  const auto addSection = [&text](const char* heading, const QStringList& lines) {
    if (!lines.isEmpty())
      text +=
          QStringLiteral("\n\n%1:\n").arg(QLatin1String(heading)) + lines.join(QLatin1Char('\n'));
  };
  addSection("Failed", failed);
  addSection("Notes", outcome.Notes);
  addSection("Written", written);
  return text;
}
