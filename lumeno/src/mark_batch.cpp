#include "mark_batch.h"

#include "bitmapstuff.h"
#include "coefficient_memory.h"
#include "file_io.h"
#include "file_name.h"
#include "format_registry.h"
#include "jpeg_lossless_mark.h"
#include "numbered_name.h"
#include "picture_memory.h"
#include "save_by_extension.h"

#include <QSet>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

QString ReasonOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& error) {
    return error.Message();
  } catch (const std::bad_alloc&) {
    return QStringLiteral("Not enough memory");
  } catch (const std::exception& error) {
    return QString::fromLocal8Bit(error.what());
  }
}

}  // namespace

TScreenLayer MarkLayer(const TMarkJob& job, const QString& source, QSize picture) {
  const TPlacedMark placed =
      job.PlaceFor ? job.PlaceFor(source, picture) : TPlacedMark{job.Mark, job.Place(picture)};
  return PatternLayer(MarkPixelsAt(placed.Mark, placed.Where.size()), placed.Mark.Rule,
                      placed.Where, picture, job.Pattern);
}

TMarkRoute WriteMarkedPicture(const QString& source, const QString& target, const TMarkJob& job) {
  // A format that carries the photo's profile gets its own pixels, the mark in their colours.
  const std::unique_ptr<TBitmap> bitmap = LoadBitmapFromFile(source, ColoursWrittenFor(target));
  FitWithin(*bitmap, job.Copy.MaxSize);
  // Taken out of the bitmap, the pixels have one owner and are composed where they lie.
  QImage pixels = bitmap->Image();
  bitmap->SetImage(QImage());
  if (pixels.format() != QImage::Format_RGB32)
    pixels = std::move(pixels).convertToFormat(QImage::Format_RGB32);
  ComposeLayer(pixels, pixels.rect(),
               InPhotoColours(MarkLayer(job, source, pixels.size()), bitmap->PixelProfile()));
  bitmap->SetImage(pixels);
  pixels = QImage();
  QString written;
  // The copy keeps what Save keeps of the photo's metadata.
  WritePictureByExtension(bitmap.get(), target, kUnwrittenFormatExt, written, source,
                          job.Copy.Encoding);
  return TMarkRoute::Reencoded;
}

QString MarkedPictureName(const QString& source, const TBatchOptions& options,
                          const std::function<bool(const QString&)>& taken) {
  if (options.OutFolder.isEmpty()) return NumberedCopyName(source, taken, options.Format);
  QString name = NameInFolder(source, options.OutFolder, options.Format);
  if (taken(name))
    throw EFCreateError(
        QStringLiteral(
            "Cannot create file \"%1\". Another picture of the same name is written there")
            .arg(name));
  if (Exists(name) && !options.Overwrite)
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". It exists").arg(name));
  return name;
}

QString NameInFolder(const QString& source, const QString& folder, const QString& format) {
  return CopyName(PathInFolder(folder, FileNameOfPath(source)), format);
}

TMarkBatch::TMarkBatch(QStringList files, TMarkJob job, TBatchOptions options)
    : FFiles(std::move(files)), FJob(std::move(job)), FOptions(std::move(options)) {
  if (!FOptions.Writer) FOptions.Writer = WriteMarkedPicture;
}

int TMarkBatch::Workers() const {
  const int wanted = FOptions.Workers > 0 ? FOptions.Workers : QThread::idealThreadCount();
  return std::clamp(wanted, 1, std::max(1, Count()));
}

void TMarkBatch::Run(const std::atomic<bool>& cancel) {
  std::mutex lock;
  int next = 0, finished = 0, reported = 0;
  std::map<int, TBatchResult> waiting;  // done, but files before them are not
  QSet<QString> promised;
  const auto choose = [&](const QString& source) {
    QString chosen = MarkedPictureName(
        source, FOptions, [&](const QString& name) { return promised.contains(name); });
    promised.insert(chosen);
    return chosen;
  };
  // A copy there is an earlier run's, or another one's that marks the same files; a name
  // that this run gives to another file stays a failure.
  const auto writtenBefore = [&](TBatchResult& result) {
    if (!FOptions.SkipExisting) return false;
    const QString there = NameInFolder(result.Source, FOptions.OutFolder, FOptions.Format);
    if (promised.contains(there) || !Exists(there)) return false;
    result.Written = there;
    result.Route = TMarkRoute::Skipped;
    return true;
  };
  // A name of its own in OutFolder may replace what has it when asked to (a link itself, not
  // where it leads), but never a file the run reads, under any of its names; every other
  // name is new, and a file that takes it between the choice and the write keeps it.
  const bool replaces = !FOptions.OutFolder.isEmpty() && FOptions.Overwrite;
  std::set<TFileId> inputs;
  if (replaces) {
    for (const QString& file : FFiles)
      for (const bool followLinks : {false, true})
        if (const std::optional<TFileId> id = FileIdOf(file, followLinks)) inputs.insert(*id);
  }
  const auto write = [&](TBatchResult& result) {
    if (replaces) {
      const std::optional<TFileId> there = FileIdOf(result.Written, false);
      if (there && inputs.count(*there))
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". It is a picture that this run reads")
                .arg(result.Written));
      return ReplaceFile(result.Written, [&](const QString& scratch) {
        result.Route = FOptions.Writer(result.Source, scratch, FJob);
      });
    }
    bool takenByAnotherRun = false;
    try {
      result.Written = WriteNewFile(
          result.Written,
          [&](const QString& scratch) {
            result.Route = FOptions.Writer(result.Source, scratch, FJob);
          },
          [&](const QString& taken) {
            // Giving the taken name again ends the write.
            if (FOptions.SkipExisting) {
              takenByAnotherRun = true;
              return taken;
            }
            const std::lock_guard guard(lock);
            promised.remove(taken);
            return choose(result.Source);
          });
    } catch (const EFCreateError&) {
      if (!takenByAnotherRun) throw;
      result.Route = TMarkRoute::Skipped;
    }
  };
  const auto work = [&] {
    // Each worker keeps its pixel and coefficient memory from file to file.
    TPictureMemory memory;
    TCoefficientMemory coefficients;
    for (;;) {
      TBatchResult result;
      int index = 0;
      const auto started = std::chrono::steady_clock::now();
      {
        const std::lock_guard guard(lock);
        if (cancel || next >= Count()) return;
        index = next++;
        result.Source = FFiles[index];
        try {
          if (!writtenBefore(result)) result.Written = choose(result.Source);
        } catch (...) {
          // Another run may have written the copy between the two looks at its name.
          if (!writtenBefore(result)) result.Error = ReasonOf(std::current_exception());
        }
        if (OnStart) OnStart(result.Source, index);
      }
      if (result.Error.isEmpty() && result.Route != TMarkRoute::Skipped) {
        try {
          write(result);
        } catch (...) {
          result.Written.clear();
          result.Error = ReasonOf(std::current_exception());
        }
      }
      result.Seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const std::lock_guard guard(lock);
      ++finished;
      if (OnDone) OnDone(result, finished);
      if (!OnDoneInOrder) continue;
      waiting.emplace(index, std::move(result));
      while (!waiting.empty() && waiting.begin()->first == reported) {
        OnDoneInOrder(waiting.begin()->second);
        waiting.erase(waiting.begin());
        ++reported;
      }
    }
  };
  std::vector<std::thread> helpers;
  for (int i = 1; i < Workers(); ++i) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
}
