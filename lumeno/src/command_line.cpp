#include "command_line.h"

#include "bitmapstuff.h"
#include "file_io.h"
#include "file_name.h"
#include "mark_batch.h"
#include "mark_jpeg_writer.h"
#include "mark_placement.h"
#include "picture_list.h"
#include "save_by_extension.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include <unistd.h>

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

const char* const Usage =
    "usage: lumeno [FILE|FOLDER]...        the window, with these pictures listed\n"
    "       lumeno --convert IN OUT\n"
    "       lumeno --rotate left|right IN OUT\n"
    "       lumeno --resize WIDTHxHEIGHT IN OUT\n"
    "       lumeno --mark MARK [--alpha N] [--no-key] [--size S] [--place ANCHOR]\n"
    "              [--margin M] [--out FOLDER] [--overwrite] [--reencode] PATH...\n"
    "         ANCHOR: nw n ne w c e sw s se (se); S, M: a fraction of the shorter side\n"
    "         (0.2, 0.03) or pixels (400px); N: 0..255 (180)\n"
    "         A JPEG is marked without re-encoding what lies outside the mark, unless\n"
    "         --reencode asks for the full decode and quality-90 encode\n"
    "       lumeno --help\n";

using Operation = std::function<void(TBitmap&)>;

// The operation an option names, or nothing when its parameters are wrong.
std::optional<Operation> ParseOperation(const QString& option, const QStringList& parameters) {
  if (option == QLatin1String("--convert") && parameters.isEmpty())
    return Operation([](TBitmap&) {});
  if (option == QLatin1String("--rotate") && parameters.size() == 1) {
    if (parameters[0] == QLatin1String("left")) return Operation(RotateBitmapLeft);
    if (parameters[0] == QLatin1String("right")) return Operation(RotateBitmapRight);
    return std::nullopt;
  }
  if (option == QLatin1String("--resize") && parameters.size() == 1) {
    static const QRegularExpression size(QStringLiteral("^([0-9]{1,9})x([0-9]{1,9})$"));
    const QRegularExpressionMatch match = size.match(parameters[0]);
    if (!match.hasMatch()) return std::nullopt;
    const int width = match.captured(1).toInt(), height = match.captured(2).toInt();
    if (width <= 0 || height <= 0) return std::nullopt;
    return Operation([width, height](TBitmap& bitmap) {
      ResizeGraphic(&bitmap, width, height, HalftoneFilter);
    });
  }
  return std::nullopt;
}

// Names are printed as their bytes, so that what a shell gets back is the file.
void PrintLine(std::FILE* stream, const QString& text) {
  const QByteArray bytes = FileNameBytes(text) + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

void PrintError(const QString& message) { PrintLine(stderr, QStringLiteral("lumeno: ") + message); }

// What --mark was asked to do.
struct MarkRequest {
  QString MarkFile;
  int Alpha = kDefaultMarkAlpha;
  bool Keyed = true;
  TMarkLayout Layout;
  TBatchOptions Batch;
  QStringList Paths;
};

// Nothing for wrong usage.
std::optional<MarkRequest> ParseMarkRequest(const QStringList& arguments) {
  MarkRequest request;
  request.Batch.Writer = LosslessJpegWriter(PrintError);
  request.MarkFile = arguments.value(1);
  if (request.MarkFile.isEmpty()) return std::nullopt;
  bool options = true;
  for (qsizetype i = 2; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (!options || !argument.startsWith(QLatin1String("--"))) {
      request.Paths << argument;
      continue;
    }
    if (argument == QLatin1String("--")) {
      options = false;
    } else if (argument == QLatin1String("--no-key")) {
      request.Keyed = false;
    } else if (argument == QLatin1String("--overwrite")) {
      request.Batch.Overwrite = true;
    } else if (argument == QLatin1String("--reencode")) {
      request.Batch.Writer = WriteMarkedPicture;
    } else {
      if (i + 1 >= arguments.size()) return std::nullopt;
      const QString& value = arguments[++i];
      if (argument == QLatin1String("--alpha")) {
        bool ok = false;
        request.Alpha = value.toInt(&ok);
        if (!ok || request.Alpha < 0 || request.Alpha > 255) return std::nullopt;
      } else if (argument == QLatin1String("--place")) {
        const std::optional<TAnchor> anchor = AnchorNamed(value);
        if (!anchor) return std::nullopt;
        request.Layout.Anchor = *anchor;
      } else if (argument == QLatin1String("--size") || argument == QLatin1String("--margin")) {
        const std::optional<TLength> length = LengthNamed(value);
        if (!length) return std::nullopt;
        (argument == QLatin1String("--size") ? request.Layout.Size : request.Layout.Margin) =
            *length;
      } else if (argument == QLatin1String("--out")) {
        request.Batch.OutFolder = value;
      } else {
        return std::nullopt;
      }
    }
  }
  if (request.Paths.isEmpty() || (request.Layout.Size.Value == 0)) return std::nullopt;
  return request;
}

// The pictures of the paths, a folder as a drop of it lists them; a folder without
// pictures is a failure of its own.
QStringList PicturesOf(const QStringList& paths, int& failures) {
  QStringList files;
  for (const QString& path : paths) {
    if (!IsFolder(path)) {
      files << path;
      continue;
    }
    const qsizetype before = files.size();
    AddFolderImages(path, files);
    if (files.size() == before) {
      PrintError(QStringLiteral("No pictures in folder \"%1\"").arg(path));
      ++failures;
    }
  }
  return files;
}

// Makes ready to read the files: called before each group of files is read.
using TReadyToRead = std::function<void(const QStringList& files)>;

int RunMark(const QStringList& arguments, const TReadyToRead& readyToRead) {
  const std::optional<MarkRequest> request = ParseMarkRequest(arguments);
  if (!request) {
    std::fputs(Usage, stderr);
    return ExitUsage;
  }
  if (!request->Batch.OutFolder.isEmpty() && !IsFolder(request->Batch.OutFolder)) {
    PrintError(QStringLiteral("No folder \"%1\"").arg(request->Batch.OutFolder));
    return ExitFailed;
  }
  TMarkJob job;
  readyToRead({request->MarkFile});
  try {
    job.Mark = ReadMarkFile(request->MarkFile, request->Alpha, request->Keyed);
  } catch (const Exception& error) {
    PrintError(error.Message());
    return ExitFailed;
  }
  job.Place = [layout = request->Layout, size = job.Mark.Pixels.size()](QSize picture) {
    return PlaceMark(layout, size, picture);
  };
  int failures = 0;
  QStringList pictures = PicturesOf(request->Paths, failures);
  readyToRead(pictures);
  TMarkBatch batch(std::move(pictures), std::move(job), request->Batch);
  const bool showProgress = isatty(fileno(stderr));
  const auto clearProgress = [&] {
    if (showProgress) std::fputs("\r\033[K", stderr);
  };
  batch.OnStart = [&](const QString& source, int index) {
    if (!showProgress) return;
    clearProgress();
    const QByteArray line = QStringLiteral("[%1/%2] ").arg(index + 1).arg(batch.Count()).toUtf8() +
                            FileNameBytes(source);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  };
  batch.OnDone = [&](const TBatchResult& result, int) {
    clearProgress();
    if (result.Error.isEmpty()) {
      PrintLine(stdout, result.Written);
      std::fflush(stdout);
    } else {
      PrintError(result.Error);
      ++failures;
    }
  };
  const std::atomic<bool> never{false};
  batch.Run(never);
  clearProgress();
  return failures == 0 ? ExitSuccess : ExitFailed;
}

int Run(const QStringList& arguments, const TReadyToRead& readyToRead) {
  const QString option = arguments.value(0);
  if (option == QLatin1String("--help") && arguments.size() == 1) {
    std::fputs(Usage, stdout);
    return ExitSuccess;
  }
  if (option == QLatin1String("--mark")) return RunMark(arguments, readyToRead);
  // Every option ends with IN OUT; what lies between is the option's own.
  if (arguments.size() < 3) {
    std::fputs(Usage, stderr);
    return ExitUsage;
  }
  const QString &input = arguments[arguments.size() - 2], &output = arguments.last();
  const std::optional<Operation> operation =
      ParseOperation(option, arguments.mid(1, arguments.size() - 3));
  if (!operation) {
    std::fputs(Usage, stderr);
    return ExitUsage;
  }
  try {
    readyToRead({input});
    std::unique_ptr<TBitmap> bitmap = LoadBitmapFromFile(input);
    (*operation)(*bitmap);
    QString savedName;
    SavePictureByExtension(bitmap.get(), output, QStringLiteral(".bmp"), savedName,
                           CopyableMetadata(input));
    PrintLine(stdout, savedName);
    return ExitSuccess;
  } catch (const Exception& error) {
    PrintError(error.Message());
  } catch (const std::bad_alloc&) {
    PrintError(
        QStringLiteral("Cannot make \"%1\" from \"%2\": not enough memory").arg(output, input));
  }
  return ExitFailed;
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

bool IsCommandLineRun(int argc, char** argv) {
  if (argc < 2) return false;
  for (const char* option : {"--convert", "--rotate", "--resize", "--mark", "--help"})
    if (std::strcmp(argv[1], option) == 0) return true;
  return false;
}

int RunCommandLine(int argc, char** argv) {
  // Text needs the fonts of a GUI application, which takes a third of a batch run's start
  // (its platform plugin and fontconfig): it is made when a file to read draws text. Pixels
  // are read, composed and written without one. One that already runs (a test's) is used.
  int applicationArgc = 1;
  std::optional<QGuiApplication> application;
  const TReadyToRead readyToRead = [&](const QStringList& files) {
    if (QCoreApplication::instance() || std::none_of(files.begin(), files.end(), LoadingDrawsText))
      return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PreviousMessageHandler = qInstallMessageHandler(DropMissingRuntimeFolderWarning);
    // The program's arguments are the command's, none of them Qt's.
    application.emplace(applicationArgc, argv);
    qInstallMessageHandler(PreviousMessageHandler);
  };
  // As an application would, for the messages of the system and the encoding of names.
  if (!QCoreApplication::instance()) std::setlocale(LC_ALL, "");
  return Run(ArgumentNames(argc, argv).mid(1), readyToRead);
}
