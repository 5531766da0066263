#include "command_line.h"

#include "bitmapstuff.h"
#include "file_io.h"
#include "file_name.h"
#include "mark_batch.h"
#include "mark_jpeg_writer.h"
#include "mark_placement.h"
#include "picture_list.h"
#include "save_by_extension.h"
#include "svg_mark.h"
#include "text_mark.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include <unistd.h>

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailed = 1;

// What a command line asks for: the command, what its options set, and the arguments that
// are no options (the command's parameters and names).
struct TRequest {
  QString Command;
  QStringList Parameters;
  int Alpha = kDefaultMarkAlpha;
  bool Keyed = true;
  TMarkLayout Layout;
  TBatchOptions Batch;
  TTextMarkStyle Text;  // a text mark when its Text is not empty
  TLength TextSize{0.05, false};
  double OutlinePixels = 0;
  TMarkPattern Pattern;
};

// Makes ready to read the files: called before each group of files is read; drawsText when
// what is made of them draws text whatever they are (an SVG or text mark).
using TReadyToRead = std::function<void(const QStringList& files, bool drawsText)>;

// Which runs take an option.
enum TRunKind : unsigned { kWindowRun = 1, kPictureRun = 2, kMarkRun = 4, kHelpRun = 8 };

// The first argument of a command-line run, with the parameters that follow it in the usage.
struct TCommand {
  const char* Name;
  TRunKind Kind;
  const char* Parameters;
  int (*Run)(const TRequest& request, const TReadyToRead& readyToRead);
};

// An option: its name, the name of its value in the usage (nullptr for a switch; in
// brackets for a value that may be left out, which Take then gets empty), the runs that
// take it, and what it sets from its value (false: a wrong value).
struct TOption {
  const char* Name;
  const char* Value;
  unsigned Kinds;
  const char* Description;
  bool (*Take)(TRequest& request, const QString& value);
};

bool TakeOverwrite(TRequest& request, const QString&) {
  request.Batch.Overwrite = true;
  return true;
}

const TOption kOptions[] = {
    {"--alpha", "N", kMarkRun, "the mark's alpha, 0..255 (180)",
     [](TRequest& request, const QString& value) {
       bool ok = false;
       request.Alpha = value.toInt(&ok);
       return ok && request.Alpha >= 0 && request.Alpha <= 255;
     }},
    {"--no-key", nullptr, kMarkRun, "keep the colour of the mark's pixel (1, 1)",
     [](TRequest& request, const QString&) {
       request.Keyed = false;
       return true;
     }},
    {"--size", "S", kMarkRun,
     "the mark's long side: a fraction of the picture's shorter side (0.2) or pixels (400px)",
     [](TRequest& request, const QString& value) {
       const std::optional<TLength> length = LengthNamed(value);
       if (length) request.Layout.Size = *length;
       return length && length->Value != 0;
     }},
    {"--place", "ANCHOR", kMarkRun, "one of nw n ne w c e sw s se (se)",
     [](TRequest& request, const QString& value) {
       const std::optional<TAnchor> anchor = AnchorNamed(value);
       if (anchor) request.Layout.Anchor = *anchor;
       return anchor.has_value();
     }},
    {"--margin", "M", kMarkRun, "the mark's distance from the edges, as --size (0.03)",
     [](TRequest& request, const QString& value) {
       const std::optional<TLength> length = LengthNamed(value);
       if (length) request.Layout.Margin = *length;
       return length.has_value();
     }},
    {"--out", "FOLDER", kMarkRun, "write each picture under its own name into FOLDER",
     [](TRequest& request, const QString& value) {
       request.Batch.OutFolder = value;
       return true;
     }},
    {"--overwrite", nullptr, kMarkRun, "with --out, replace a file of that name", TakeOverwrite},
    {"--overwrite", nullptr, kPictureRun, "replace an existing OUT (never IN itself)",
     TakeOverwrite},
    {"--text", "TEXT", kMarkRun,
     "a line of text as the mark, instead of MARK; {name} {date} {year} {artist} {copyright} "
     "{camera} {width} {height} are filled for each picture",
     [](TRequest& request, const QString& value) {
       request.Text.Text = value;
       return !value.isEmpty();
     }},
    {"--font", "FAMILY", kMarkRun, "the text's font (the system's default)",
     [](TRequest& request, const QString& value) {
       request.Text.Family = value;
       return !value.isEmpty();
     }},
    {"--text-size", "S", kMarkRun, "the text's font size, as --size (0.05)",
     [](TRequest& request, const QString& value) {
       const std::optional<TLength> length = LengthNamed(value);
       if (length) request.TextSize = *length;
       return length && length->Value != 0;
     }},
    {"--colour", "#RRGGBB", kMarkRun, "the text's colour (#ffffff)",
     [](TRequest& request, const QString& value) {
       static const QRegularExpression colour(QStringLiteral("^#[0-9a-fA-F]{6}$"));
       if (!colour.match(value).hasMatch()) return false;
       request.Text.Colour = 0xff000000 | value.mid(1).toUInt(nullptr, 16);
       return true;
     }},
    {"--outline", "PX", kMarkRun, "a black outline this many pixels wide around the text",
     [](TRequest& request, const QString& value) {
       bool ok = false;
       request.OutlinePixels = value.toDouble(&ok);
       return ok && request.OutlinePixels >= 0 && request.OutlinePixels <= 1000;
     }},
    {"--tile", "[SPACING]", kMarkRun,
     "repeat the mark over the whole picture, SPACING (0.5) times its size apart",
     [](TRequest& request, const QString& value) {
       bool ok = value.isEmpty();
       const double spacing = ok ? kDefaultTileSpacing : value.toDouble(&ok);
       if (!ok || !(spacing >= 0 && spacing <= 100)) return false;
       request.Pattern.TileSpacing = spacing;
       return true;
     }},
    // Only the first argument names a command, so --rotate here is the mark's own.
    {"--rotate", "DEG", kMarkRun, "turn the mark by DEG degrees, clockwise",
     [](TRequest& request, const QString& value) {
       bool ok = false;
       request.Pattern.Angle = value.toDouble(&ok);
       return ok && std::isfinite(request.Pattern.Angle);
     }},
    {"--reencode", nullptr, kMarkRun, nullptr,
     [](TRequest& request, const QString&) {
       request.Batch.Writer = WriteMarkedPicture;
       return true;
     }},
};

// --reencode's line names the encoder's quality, which lives with the JPEG writer.
QString DescriptionOf(const TOption& option) {
  if (option.Description) return QString::fromUtf8(option.Description);
  return QStringLiteral("every JPEG by %1, not only the mark's blocks").arg(FullReencodeName());
}

const TOption* OptionNamed(const QString& name, TRunKind kind) {
  for (const TOption& option : kOptions)
    if ((option.Kinds & kind) && name == QLatin1String(option.Name)) return &option;
  return nullptr;
}

bool IsAnyOption(const QString& name) {
  return std::any_of(std::begin(kOptions), std::end(kOptions),
                     [&](const TOption& option) { return name == QLatin1String(option.Name); });
}

// Sets the request's options from the arguments and leaves the others as its parameters:
// "--" and what follows it are no options. The problem, in words, with an option the run
// (runName) does not take, a missing value or a wrong one.
std::optional<QString> TakeArguments(const QStringList& arguments, TRunKind kind,
                                     const QString& runName, TRequest& request) {
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--")) {
      request.Parameters << arguments.mid(i + 1);
      return std::nullopt;
    }
    if (!argument.startsWith(QLatin1Char('-'))) {
      request.Parameters << argument;
      continue;
    }
    const TOption* option = OptionNamed(argument, kind);
    if (!option) {
      if (IsAnyOption(argument))
        return QStringLiteral("%1 does not go with %2").arg(argument, runName);
      return QStringLiteral("unknown option %1").arg(argument);
    }
    QString value;
    if (option->Value && option->Value[0] == '[') {
      // The next argument is the value when it is one.
      if (i + 1 < arguments.size() && option->Take(request, arguments[i + 1])) {
        ++i;
        continue;
      }
    } else if (option->Value) {
      if (i + 1 >= arguments.size()) return QStringLiteral("%1 needs a value").arg(argument);
      value = arguments[++i];
    }
    if (!option->Take(request, value))
      return QStringLiteral("wrong value for %1: %2").arg(argument, value);
  }
  return std::nullopt;
}

// Names are printed as their bytes, so that what a shell gets back is the file; a control
// byte is escaped, so that a name is always one line.
void PrintLine(std::FILE* stream, const QString& text) {
  const QByteArray bytes = PrintableBytes(text) + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

void PrintError(const QString& message) { PrintLine(stderr, QStringLiteral("lumeno: ") + message); }

QString UsageText();

// The problem, then the usage.
int UsageError(const QString& problem) {
  PrintError(problem);
  std::fputs(UsageText().toUtf8().constData(), stderr);
  return kExitUsage;
}

int WrongParameters(const TRequest& request) {
  return UsageError(QStringLiteral("wrong arguments for %1").arg(request.Command));
}

using Operation = std::function<void(TBitmap&)>;

// The operation a command names, or nothing when its parameters are wrong.
std::optional<Operation> ParseOperation(const QString& command, const QStringList& parameters) {
  if (command == QLatin1String("--convert") && parameters.isEmpty())
    return Operation([](TBitmap&) {});
  if (command == QLatin1String("--rotate") && parameters.size() == 1) {
    if (parameters[0] == QLatin1String("left")) return Operation(RotateBitmapLeft);
    if (parameters[0] == QLatin1String("right")) return Operation(RotateBitmapRight);
    return std::nullopt;
  }
  if (command == QLatin1String("--resize") && parameters.size() == 1) {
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
  job.Place = [layout = request.Layout, size = job.Mark.Pixels.size()](QSize picture) {
    return PlaceMark(layout, size, picture);
  };
  return job;
}

// The job of a text mark: the text filled and drawn for each picture at --text-size, its box
// placed by the anchor and margin.
TMarkJob TextJob(const TRequest& request) {
  TMarkJob job;
  // Drawn once ahead, to tell a missing font before the pictures.
  job.Mark = TextMark(request.Text, request.Text.Text, 16, request.Alpha);
  job.PlaceFor = [request](const QString& source, QSize picture) {
    const int pixelSize = std::max(1, request.TextSize.On(picture));
    TTextMarkStyle style = request.Text;
    style.Outline = request.OutlinePixels / pixelSize;
    const bool variables = style.Text.contains(QLatin1Char('{'));
    TMark mark = TextMark(
        style, variables ? FillVariables(style.Text, VariablesOf(source, picture)) : style.Text,
        pixelSize, request.Alpha);
    const QSize box = mark.Pixels.size();
    TMarkLayout layout = request.Layout;
    layout.Size = TLength{double(std::max(box.width(), box.height())), true};
    return TPlacedMark{std::move(mark), PlaceMark(layout, box, picture)};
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
  // A text mark takes the place of MARK.
  const bool text = !request.Text.Text.isEmpty();
  const qsizetype pathsFrom = text ? 0 : 1;
  if (request.Parameters.size() < pathsFrom + 1) return WrongParameters(request);
  if (!request.Batch.OutFolder.isEmpty() && !IsFolder(request.Batch.OutFolder)) {
    PrintError(QStringLiteral("No folder \"%1\"").arg(request.Batch.OutFolder));
    return ExitFailed;
  }
  TMarkJob job;
  TReadOnceFiles readOnce;
  const QString markFile = text ? QString() : request.Parameters[0];
  try {
    const QString mark = text ? QString() : readOnce.Readable(markFile);
    readyToRead(text ? QStringList() : QStringList{mark}, text || IsSvgMarkName(markFile));
    job = text ? TextJob(request) : PictureJob(request, mark);
  } catch (const Exception& error) {
    PrintError(readOnce.Named(error.Message()));
    return ExitFailed;
  }
  if (!job.Mark.Note.isEmpty()) PrintError(job.Mark.Note);
  job.Pattern = request.Pattern;
  int failures = 0;
  QStringList pictures, readable;
  for (const QString& picture : PicturesOf(request.Parameters.mid(pathsFrom), failures)) {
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
  options.Writer = [&readOnce, writer = request.Batch.Writer](
                       const QString& source, const QString& target, const TMarkJob& markJob) {
    try {
      writer(readOnce.Readable(source), target, markJob);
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

// Whether both names reach one file, through links or as hard links of it.
bool SameFile(const QString& first, const QString& second) {
  const std::optional<TFileId> one = FileIdOf(first, true);
  return one && one == FileIdOf(second, true);
}

// Every picture command ends with IN OUT; what lies before them is the command's own.
int RunPictureCommand(const TRequest& request, const TReadyToRead& readyToRead) {
  const QStringList& parameters = request.Parameters;
  if (parameters.size() < 2) return WrongParameters(request);
  const QString &input = parameters[parameters.size() - 2], &output = parameters.last();
  const std::optional<Operation> operation =
      ParseOperation(request.Command, parameters.mid(0, parameters.size() - 2));
  if (!operation) return WrongParameters(request);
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
    std::unique_ptr<TBitmap> bitmap = LoadBitmapFromFile(readable);
    (*operation)(*bitmap);
    RemoveStaleScratch({FolderOfPath(output)});
    QString savedName;
    if (request.Batch.Overwrite)
      SavePictureByExtension(bitmap.get(), output, kUnwrittenFormatExt, savedName, readable);
    else
      SaveNewPictureByExtension(
          bitmap.get(), [&] { return output; }, kUnwrittenFormatExt, savedName, readable);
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

int RunHelp(const TRequest& request, const TReadyToRead&) {
  if (!request.Parameters.isEmpty()) return WrongParameters(request);
  std::fputs(UsageText().toUtf8().constData(), stdout);
  return ExitSuccess;
}

const TCommand kCommands[] = {
    {"--convert", kPictureRun, "IN OUT", RunPictureCommand},
    {"--rotate", kPictureRun, "left|right IN OUT", RunPictureCommand},
    {"--resize", kPictureRun, "WIDTHxHEIGHT IN OUT", RunPictureCommand},
    {"--mark", kMarkRun, "MARK PATH...", RunMark},
    {"--help", kHelpRun, "", RunHelp},
};

const TCommand* CommandNamed(const char* name) {
  for (const TCommand& command : kCommands)
    if (std::strcmp(name, command.Name) == 0) return &command;
  return nullptr;
}

bool TakesOptions(TRunKind kind) {
  return std::any_of(std::begin(kOptions), std::end(kOptions),
                     [kind](const TOption& option) { return (option.Kinds & kind) != 0; });
}

// The usage, from the tables: a line a command, then each command's options, their
// descriptions in a column.
QString UsageText() {
  constexpr qsizetype kLineWidth = 80, kColumn = 18;
  QString text = QStringLiteral(
      "usage: lumeno [--] [FILE|FOLDER]...   the window, with these "
      "pictures listed\n");
  for (const TCommand& command : kCommands) {
    text += QStringLiteral("       lumeno ") + QLatin1String(command.Name);
    if (TakesOptions(command.Kind)) text += QStringLiteral(" [OPTION]...");
    if (*command.Parameters) text += QLatin1Char(' ') + QLatin1String(command.Parameters);
    text += QLatin1Char('\n');
  }
  for (const TRunKind kind : {kPictureRun, kMarkRun}) {
    QStringList commands;
    for (const TCommand& command : kCommands)
      if (command.Kind == kind) commands << QLatin1String(command.Name);
    text += QStringLiteral("options of %1:\n").arg(commands.join(QStringLiteral(", ")));
    for (const TOption& option : kOptions) {
      if (!(option.Kinds & kind)) continue;
      QString line = QStringLiteral("  ") + QLatin1String(option.Name);
      if (option.Value) line += QLatin1Char(' ') + QLatin1String(option.Value);
      for (const QString& word : DescriptionOf(option).split(QLatin1Char(' '))) {
        if (line.size() < kColumn) {
          line = line.leftJustified(kColumn) + word;
        } else if (line.size() + 1 + word.size() > kLineWidth) {
          text += line + QLatin1Char('\n');
          line = QString(kColumn, QLatin1Char(' ')) + word;
        } else {
          line += QLatin1Char(' ') + word;
        }
      }
      text += line + QLatin1Char('\n');
    }
  }
  return text;
}

int Run(const TCommand& command, const QStringList& arguments, const TReadyToRead& readyToRead) {
  TRequest request;
  request.Command = QLatin1String(command.Name);
  request.Batch.Writer = LosslessJpegWriter(PrintError);
  if (const std::optional<QString> problem =
          TakeArguments(arguments, command.Kind, request.Command, request))
    return UsageError(*problem);
  return command.Run(request, readyToRead);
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

bool IsCommandLineRun(int argc, char** argv) { return argc >= 2 && CommandNamed(argv[1]); }

std::optional<QStringList> WindowRunNames(const QStringList& arguments) {
  TRequest request;
  const std::optional<QString> problem =
      TakeArguments(arguments, kWindowRun, QStringLiteral("the window"), request);
  if (!problem) return request.Parameters;
  UsageError(*problem);
  return std::nullopt;
}

int RunCommandLine(int argc, char** argv) {
  const TCommand* command = argc >= 2 ? CommandNamed(argv[1]) : nullptr;
  if (!command) return UsageError(QStringLiteral("no command"));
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
  return Run(*command, ArgumentNames(argc, argv).mid(2), readyToRead);
}
