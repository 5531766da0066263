#include "command_line.h"

#include "batch_report.h"
#include "bitmapstuff.h"
#include "copy_settings.h"
#include "file_io.h"
#include "file_name.h"
#include "format_registry.h"
#include "mark_batch.h"
#include "mark_jpeg_writer.h"
#include "mark_placement.h"
#include "mark_preset.h"
#include "picture_list.h"
#include "save_by_extension.h"
#include "svg_mark.h"
#include "text_mark.h"
#include "text_mark_job.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <functional>
#include <optional>

#include <unistd.h>

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailed = 1;

// Makes ready to read the files: called before each group of files is read; drawsText when
// what is made of them draws text whatever they are (an SVG or text mark).
using TReadyToRead = std::function<void(const QStringList& files, bool drawsText)>;

// The picture command's change as an operation on the picture.
std::function<void(TBitmap&)> OperationOf(const TPictureChange& change) {
  switch (change.Kind) {
    case TPictureChange::TKind::TurnLeft:
      return RotateBitmapLeft;
    case TPictureChange::TKind::TurnRight:
      return RotateBitmapRight;
    case TPictureChange::TKind::Resize:
      return [change](TBitmap& bitmap) {
        ResizeGraphic(&bitmap, change.Width, change.Height, HalftoneFilter);
      };
    case TPictureChange::TKind::Keep:
      break;
  }
  return [](TBitmap&) {};
}

// The pictures of the paths, a folder as a drop of it lists them; a folder without
// pictures is a failure of its own. A folder's FIFOs, devices and sockets are skipped.
QStringList PicturesOf(const QStringList& paths, int& failures) {
  QStringList files;
  for (const QString& path : paths) {
    if (!IsFolder(path)) {
      files << path;
      continue;
    }
    const qsizetype before = files.size();
    QStringList skipped;
    AddFolderImages(path, files, &skipped);
    for (const QString& name : skipped)
      PrintError(QStringLiteral("Skipped \"%1\": a FIFO, device or socket").arg(name));
    if (files.size() == before) {
      PrintError(QStringLiteral("No pictures in folder \"%1\"").arg(path));
      ++failures;
    }
  }
  return files;
}

// The job of a picture mark: MARK read as "Load image" reads it, placed by --size.
TMarkJob PictureJob(const TRequest& request, const QString& markFile) {
  TMarkJob job;
  job.Mark = ReadMarkFile(markFile, request.Alpha, request.Keyed);
  if (request.KeyColour && job.Mark.Rule.ColorKey)
    job.Mark.Rule.Key = RgbToColor(*request.KeyColour);
  job.Place = [layout = request.Layout, size = job.Mark.Pixels.size()](QSize picture) {
    return PlaceMark(layout, size, picture);
  };
  return job;
}

// Removes the scratch files that an interrupted run left in the folders a run writes into
// (a bare name's folder is empty), and says so.
void RemoveStaleScratch(const QStringList& folders) {
  QSet<QString> seen;
  for (const QString& given : folders) {
    const QString folder = given.isEmpty() ? QStringLiteral(".") : given;
    if (seen.contains(folder)) continue;
    seen.insert(folder);
    const qsizetype removed = RemoveStaleScratchFiles(folder).size();
    if (removed > 0)
      PrintError(QStringLiteral("Removed %1 scratch file%2 that an interrupted run left in \"%3\"")
                     .arg(removed)
                     .arg(removed == 1 ? "" : "s")
                     .arg(folder));
  }
}

int RunMark(const TRequest& request, const TReadyToRead& readyToRead) {
  // A text mark takes the place of MARK unless MARK comes first.
  const bool text = !request.Text.Text.isEmpty();
  const bool hasMark = !text || request.MarkFirst;
  const qsizetype pathsFrom = hasMark ? 1 : 0;
  // Skipping is for names in a folder of copies, and the opposite of replacing them.
  if (request.Batch.SkipExisting && (request.Batch.OutFolder.isEmpty() || request.Batch.Overwrite))
    return UsageError(QStringLiteral("--skip-existing goes with --out, and not with --overwrite"));
  // The formats are the pictures' classes, which the options are read without.
  if (!request.Batch.Format.isEmpty() && !WrittenFormat(request.Batch.Format))
    return UsageError(
        QStringLiteral("--format %1: no picture format is written under that extension")
            .arg(request.Batch.Format));
  if (!request.Batch.OutFolder.isEmpty() && !IsFolder(request.Batch.OutFolder)) {
    PrintError(QStringLiteral("No folder \"%1\"").arg(request.Batch.OutFolder));
    return ExitFailed;
  }
  QStringList paths = request.Parameters.mid(pathsFrom);
  if (!request.FilesFrom.isEmpty()) {
    try {
      const bool standardInput = request.FilesFrom == QLatin1String("-");
      paths << NamesInList(
          ReadFileBytes(standardInput ? QStringLiteral("/dev/stdin") : request.FilesFrom));
    } catch (const Exception& error) {
      PrintError(error.Message());
      return ExitFailed;
    }
  }
  TMarkJob job;
  TReadOnceFiles readOnce;
  const QString markFile = hasMark ? request.Parameters[0] : QString();
  try {
    const QString mark = hasMark ? readOnce.Readable(markFile) : QString();
    readyToRead(hasMark ? QStringList{mark} : QStringList(), text || IsSvgMarkName(markFile));
    std::optional<TMarkJob> logo;
    if (hasMark) logo = PictureJob(request, mark);
    job = text ? TextMarkJob(request.Text, request.TextSize, request.OutlinePixels, request.Layout,
                             request.Alpha, logo)
               : std::move(*logo);
  } catch (const Exception& error) {
    PrintError(readOnce.Named(error.Message()));
    return ExitFailed;
  }
  if (!job.Mark.Note.isEmpty()) PrintError(job.Mark.Note);
  job.Pattern = request.Pattern;
  job.Copy = request.Copy;
  int failures = 0;
  QStringList pictures, readable;
  for (const QString& picture : PicturesOf(paths, failures)) {
    try {
      readable << readOnce.Readable(picture);
      pictures << picture;
    } catch (const Exception& error) {
      PrintError(error.Message());
      ++failures;
    }
  }
  readyToRead(readable, false);
  QStringList folders{request.Batch.OutFolder};
  if (request.Batch.OutFolder.isEmpty()) {
    folders.clear();
    for (const QString& picture : pictures) folders << FolderOfPath(picture);
  }
  RemoveStaleScratch(folders);
  TBatchOptions options = request.Batch;
  options.Writer = [&readOnce, writer = request.Reencode ? TMarkedPictureWriter(WriteMarkedPicture)
                                                         : LosslessJpegWriter(PrintError)](
                       const QString& source, const QString& target, const TMarkJob& markJob) {
    try {
      return writer(readOnce.Readable(source), target, markJob);
    } catch (const Exception& error) {
      RethrowWithMessage(error, readOnce.Named(error.Message()));
    }
  };
  TMarkBatch batch(std::move(pictures), std::move(job), options);
  const bool showProgress = isatty(fileno(stderr));
  const auto clearProgress = [&] {
    if (showProgress) std::fputs("\r\033[K", stderr);
  };
  batch.OnStart = [&](const QString& source, int index) {
    if (!showProgress) return;
    clearProgress();
    const QByteArray line = QStringLiteral("[%1/%2] ").arg(index + 1).arg(batch.Count()).toUtf8() +
                            PrintableBytes(source);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  };
  batch.OnDoneInOrder = [&](const TBatchResult& result) {
    clearProgress();
    if (!result.Error.isEmpty()) {
      PrintError(result.Error);
      ++failures;
    }
    const QByteArray line = ReportLine(result, request.Json);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
  };
  const std::atomic<bool> never{false};
  batch.Run(never);
  clearProgress();
  return failures == 0 ? ExitSuccess : ExitFailed;
}

// A run by a preset file: the mark it describes, marked as --mark marks.
int RunPreset(const TRequest& request, const TReadyToRead& readyToRead) {
  QStringList notes;
  TMarkPreset preset;
  try {
    preset = ReadMarkPreset(request.Parameters[0], notes);
  } catch (const Exception& error) {
    PrintError(error.Message());
    return ExitFailed;
  }
  for (const QString& note : notes) PrintError(note);
  TRequest marking = request;
  marking.Parameters = request.Parameters.mid(1);
  // A text beside a picture mark has the picture first, as on the command line.
  marking.MarkFirst = !preset.File.isEmpty();
  if (marking.MarkFirst) marking.Parameters.prepend(preset.File);
  marking.Alpha = preset.Alpha;
  marking.Keyed = preset.Key;
  marking.KeyColour = preset.KeyColour;
  marking.Layout = preset.Layout;
  marking.Text = preset.Text;
  marking.TextSize = TLength{preset.TextSize, false};
  marking.Pattern = preset.Pattern;
  return RunMark(marking, readyToRead);
}

// Whether both names reach one file, through links or as hard links of it.
bool SameFile(const QString& first, const QString& second) {
  const std::optional<TFileId> one = FileIdOf(first, true);
  return one && one == FileIdOf(second, true);
}

// Every picture command ends with IN OUT; what lies before them is the command's own.
int RunPictureCommand(const TRequest& request, const TReadyToRead& readyToRead) {
  const QStringList& parameters = request.Parameters;
  const QString &input = parameters[parameters.size() - 2], &output = parameters.last();
  if (request.Batch.Overwrite && SameFile(input, output)) {
    PrintError(QStringLiteral("Cannot write \"%1\": it is the picture read").arg(output));
    return ExitFailed;
  }
  // Written as named or not at all: another name would be one the user never gave.
  if (!FormatWrittenFor(output)) {
    PrintError(QStringLiteral("Cannot write \"%1\": no picture format is written under its "
                              "extension")
                   .arg(output));
    return ExitFailed;
  }
  TReadOnceFiles readOnce;
  try {
    const QString readable = readOnce.Readable(input);
    readyToRead({readable}, false);
    std::unique_ptr<TBitmap> bitmap = LoadBitmapFromFile(readable, ColoursWrittenFor(output));
    OperationOf(request.Change)(*bitmap);
    FitWithin(*bitmap, request.Copy.MaxSize);
    RemoveStaleScratch({FolderOfPath(output)});
    QString savedName;
    if (request.Batch.Overwrite)
      SavePictureByExtension(bitmap.get(), output, kUnwrittenFormatExt, savedName, readable,
                             request.Copy.Encoding);
    else
      SaveNewPictureByExtension(
          bitmap.get(), [&] { return output; }, kUnwrittenFormatExt, savedName, readable,
          request.Copy.Encoding);
    PrintLine(stdout, savedName);
    return ExitSuccess;
  } catch (const Exception& error) {
    PrintError(readOnce.Named(error.Message()));
  } catch (const std::bad_alloc&) {
    PrintError(
        QStringLiteral("Cannot make \"%1\" from \"%2\": not enough memory").arg(output, input));
  }
  return ExitFailed;
}

int Run(const TRequest& request, const TReadyToRead& readyToRead) {
  switch (request.Kind) {
    case kPictureRun:
      return RunPictureCommand(request, readyToRead);
    case kMarkRun:
      return RunMark(request, readyToRead);
    case kPresetRun:
      return RunPreset(request, readyToRead);
    default:
      return RunHelp();
  }
}

// Without a desktop session Qt warns, while it starts, that it has no runtime folder and
// makes one of its own; a batch run never uses that folder, so the warning is noise.
QtMessageHandler PreviousMessageHandler = nullptr;

void DropMissingRuntimeFolderWarning(QtMsgType type, const QMessageLogContext& context,
                                     const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
    return;
  PreviousMessageHandler(type, context, message);
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  const std::optional<TRequest> request = CommandRequest(argc, argv);
  if (!request) return kExitUsage;
  // Text needs the fonts of a GUI application, which takes a third of a batch run's start
  // (its platform plugin and fontconfig): it is made when a file to read draws text. Pixels
  // are read, composed and written without one. One that already runs (a test's) is used.
  int applicationArgc = 1;
  std::optional<QGuiApplication> application;
  const TReadyToRead readyToRead = [&](const QStringList& files, bool drawsText) {
    if (QCoreApplication::instance() ||
        (!drawsText && std::none_of(files.begin(), files.end(), LoadingDrawsText)))
      return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PreviousMessageHandler = qInstallMessageHandler(DropMissingRuntimeFolderWarning);
    // The program's arguments are the command's, none of them Qt's.
    application.emplace(applicationArgc, argv);
    qInstallMessageHandler(PreviousMessageHandler);
  };
  // As an application would, for the messages of the system and the encoding of names.
  if (!QCoreApplication::instance()) std::setlocale(LC_ALL, "");
  return Run(*request, readyToRead);
}
