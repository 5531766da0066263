#include "command_line.h"

#include "JPEG_Utils.h"
#include "batch_files.h"
#include "batch_report.h"
#include "code_page.h"
#include "deferred_termination.h"
#include "errors.h"
#include "file_system.h"
#include "folder_files.h"
#include "ordered_jobs.h"

#include <QDir>
#include <QFile>

#include <array>
#include <chrono>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>

namespace {

using Kind = Invocation::Kind;

// A command over many files shows its progress once it has run this long.
constexpr std::chrono::milliseconds kProgressAfter(500);

Invocation UsageError(const QString& error) {
  Invocation invocation;
  invocation.kind = Kind::kUsageError;
  invocation.error = error;
  return invocation;
}

// Options that the toolkit takes from the window's command line, with "-" or "--": those with a
// value ("-style NAME" or "-style=NAME"), then those without.
constexpr std::array kToolkitValueOptions = {"platform",    "platformpluginpath", "platformtheme",
                                             "plugin",      "qmljsdebugger",      "qwindowgeometry",
                                             "qwindowicon", "qwindowtitle",       "session",
                                             "display",     "geometry",           "style",
                                             "stylesheet"};
constexpr std::array kToolkitFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// How many arguments from args[i] on form one of the toolkit's options; 0 when none does.
int ToolkitOptionLength(const QList<QByteArray>& args, qsizetype i) {
  QByteArray name = args[i].mid(args[i].startsWith("--") ? 2 : 1);
  const qsizetype equals = name.indexOf('=');
  if (equals >= 0) name.truncate(equals);
  for (const char* option : kToolkitValueOptions) {
    if (name == option) return equals >= 0 ? 1 : i + 1 < args.size() ? 2 : 0;
  }
  for (const char* flag : kToolkitFlags) {
    if (name == flag && equals < 0) return 1;
  }
  return 0;
}

// Reads at most one byte more than a comment holds, so that no source (/dev/zero, a huge file,
// an endless pipe) costs more, and refuses a source that holds more.
QByteArray ReadCommentSource(const FilePath& path, std::istream& in) {
  QByteArray bytes;
  QString source;
  if (path.bytes() == "-") {
    source = QStringLiteral("Standard input");
    bytes.resize(kMaxCommentBytes + 1);
    in.read(bytes.data(), bytes.size());
    bytes.resize(in.gcount());
    if (in.bad()) throw Exception(QStringLiteral("Cannot read standard input."));
  } else {
    source = QLatin1Char('"') + QDir::toNativeSeparators(path.text()) + QLatin1Char('"');
    InputFile file(path);
    bytes = file.device().read(kMaxCommentBytes + 1);
    if (file.device().error() != QFileDevice::NoError) {
      throw CannotOpenFile(path.text(), file.device().errorString());
    }
  }
  if (bytes.size() > kMaxCommentBytes) {
    throw Exception(QStringLiteral("%1 holds more than %2 bytes, more than vellumin stores as a "
                                   "comment. Nothing was saved.")
                        .arg(source)
                        .arg(kMaxCommentBytes));
  }
  return bytes;
}

// Text given in the locale's encoding becomes the comment's bytes in the file's code page, its
// lines separated by CR LF as the window saves them.
QByteArray CommentBytes(const QByteArray& input, const CodePage& fileCodePage) {
  QStringList lines;
  const CodePage inputCodePage = CodePage::ForBytes(input);
  for (const QByteArray& line : SplitCommentLines(input)) lines.append(inputCodePage.decode(line));
  return fileCodePage.encode(lines.join(QLatin1String("\r\n")));
}

// What one file of a batch gave: its comment's lines (read, or saved), or why it failed.
struct FileOutcome {
  QStringList lines;
  std::optional<QString> error;
};

QStringList Decoded(const QList<QByteArray>& lines, const CodePage& codePage) {
  QStringList text;
  for (const QByteArray& line : lines) text.append(codePage.decode(line));
  return text;
}

// Exceptions stay in the worker: each file's failure is its own.
FileOutcome Outcome(const std::function<QStringList()>& work) {
  try {
    return {work(), std::nullopt};
  } catch (const Exception& error) {
    return {{}, error.text()};
  } catch (const std::exception& error) {
    return {{}, QString::fromLocal8Bit(error.what())};
  }
}

FileOutcome PrintFile(const FilePath& file) {
  return Outcome([&] {
    QList<QByteArray> lines;
    ReadJpegComment(file, lines);
    return Decoded(lines, CodePage::ForLines(lines));
  });
}

FileOutcome SaveFile(const FilePath& file, const QByteArray& input, const SaveOptions& options) {
  if (DeferredTermination::Pending())
    return {{}, QStringLiteral("Not saved: the program was asked to end.")};
  return Outcome([&] {
    // Read first, as the window does when it shows the file: the date that "Keep date" keeps and
    // the code page of the comment come from here.
    QList<QByteArray> lines;
    ReadJpegComment(file, lines);
    const CodePage codePage = CodePage::ForLines(lines);
    const QByteArray comment = CommentBytes(input, codePage);
    SaveJpegComment(file, comment, options);
    return Decoded(SplitCommentLines(comment), codePage);
  });
}

// One file as it was given prints as before; several files, or a folder, print with headers.
BatchReport::Form ReportForm(const Invocation& invocation) {
  if (invocation.json) return BatchReport::Form::kJson;
  if (invocation.paths.size() == 1 && !IsFolder(invocation.paths.first())) {
    return BatchReport::Form::kPlain;
  }
  return BatchReport::Form::kHeaded;
}

int RunFiles(const Invocation& invocation, const QByteArray& input, std::ostream& out,
             std::ostream& err, Terminals terminals) {
  const BatchFiles batch = CollectBatchFiles(invocation.paths, invocation.recursive);
  BatchReport report(ReportForm(invocation), out, err);
  bool failed = !batch.failures.isEmpty();
  for (const PathFailure& failure : batch.failures) report.failure(failure.path, failure.reason);
  const QList<FilePath>& files = batch.files;
  if (terminals.err && files.size() > 1) {
    report.showProgress(files.size(), kProgressAfter, terminals.out);
  }
  const bool print = invocation.kind == Kind::kPrint;
  const bool showSaved = invocation.json;
  RunOrdered<FileOutcome>(
      files.size(), JobThreads(files.size()),
      [&](std::size_t i) {
        const FilePath& file = files[qsizetype(i)];
        return print ? PrintFile(file) : SaveFile(file, input, invocation.options);
      },
      [&](std::size_t i, FileOutcome& outcome) {
        const FilePath& file = files[qsizetype(i)];
        if (outcome.error) {
          report.failure(file, *outcome.error);
          failed = true;
        } else if (print || showSaved) {
          report.comment(file, outcome.lines);
        }
        report.advance(i + 1, files.value(qsizetype(i) + 1));
      });
  if (!report.finish()) {
    err << "vellumin: cannot write to standard output\n";
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace

Invocation ParseCommandLine(const QList<QByteArray>& args) {
  Invocation invocation;
  bool batch = false;
  bool saveFlags = false;
  bool optionsEnded = false;
  bool batchFlags = false;
  QList<FilePath> files;
  const auto setKind = [&](Kind kind) {
    if (batch && invocation.kind != kind) return false;
    invocation.kind = kind;
    batch = true;
    return true;
  };
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QByteArray& arg = args[i];
    if (optionsEnded || !arg.startsWith('-') || arg == "-") {
      files.append(FilePath::FromBytes(arg));
      continue;
    }
    const qsizetype equals = arg.indexOf('=');
    const QByteArray name = equals < 0 ? arg : arg.left(equals);
    // The value of an option that takes one: after "=", or the next argument, which must not
    // look like an option ("-" alone is standard input).
    const auto takeValue = [&](QByteArray& value) {
      if (equals >= 0) {
        value = arg.mid(equals + 1);
        return QString();
      }
      if (i + 1 >= args.size()) return QString::fromUtf8(name) + QStringLiteral(" needs a value");
      value = args[++i];
      if (value.startsWith('-') && value != "-") {
        return QStringLiteral(
                   "%1 is followed by %2, which looks like an option; for a value that "
                   "starts with \"-\", write %1=%2")
            .arg(QString::fromUtf8(name), QString::fromLocal8Bit(value));
      }
      return QString();
    };
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help") {
      Invocation help;
      help.kind = Kind::kHelp;
      return help;
    } else if (arg == "--toggle-shell-verb") {
      invocation.toggleShellVerb = true;
    } else if (arg == "--print") {
      if (!setKind(Kind::kPrint)) return UsageError(QStringLiteral("--print takes no comment"));
    } else if (name == "--comment" || name == "--comment-file") {
      if (!setKind(Kind::kSaveComment) || invocation.commentFile ||
          !invocation.commentText.isNull()) {
        return UsageError(QStringLiteral("give one of --print, --comment, --comment-file"));
      }
      QByteArray value;
      if (const QString error = takeValue(value); !error.isEmpty()) return UsageError(error);
      if (name == "--comment") {
        invocation.commentText = value.isNull() ? QByteArray("") : value;
      } else {
        invocation.commentFile = FilePath::FromBytes(value);
      }
    } else if (arg == "--backup") {
      invocation.options.backup = saveFlags = true;
    } else if (arg == "--keep-date") {
      invocation.options.keepDate = saveFlags = true;
    } else if (arg == "--readonly") {
      invocation.options.readOnly = saveFlags = true;
    } else if (arg == "-r" || arg == "--recursive") {
      invocation.recursive = batchFlags = true;
    } else if (arg == "--json") {
      invocation.json = batchFlags = true;
    } else if (const int taken = ToolkitOptionLength(args, i); taken > 0) {
      for (int k = 0; k < taken; ++k) invocation.toolkitArgs.append(args[i + k]);
      i += taken - 1;
    } else {
      return UsageError(QStringLiteral("unknown option ") + QString::fromLocal8Bit(arg));
    }
  }
  if (!batch) {
    if (batchFlags) {
      return UsageError(
          QStringLiteral("-r and --json go with --print, --comment or --comment-file"));
    }
    if (saveFlags) {
      return UsageError(QStringLiteral(
          "--backup, --keep-date and --readonly go with --comment or --comment-file"));
    }
    if (!files.isEmpty()) invocation.paths = {files.first()};  // the window shows the first only
    return invocation;
  }
  if (invocation.toggleShellVerb) {
    return UsageError(QStringLiteral("--toggle-shell-verb does not go with batch options"));
  }
  if (!invocation.toolkitArgs.isEmpty()) {
    return UsageError(QStringLiteral("the window's option %1 does not go with batch options")
                          .arg(QString::fromLocal8Bit(invocation.toolkitArgs.first())));
  }
  if (invocation.kind == Kind::kPrint && saveFlags) {
    return UsageError(QStringLiteral("--print takes no save options"));
  }
  if (files.isEmpty()) return UsageError(QStringLiteral("give a JPEG file or a folder"));
  invocation.paths = files;
  return invocation;
}

QString UsageText() {
  return QStringLiteral(
      "Usage: vellumin [TOOLKIT OPTIONS] [--] [FILE]   edit the comment of FILE in the window\n"
      "       vellumin --toggle-shell-verb     add or remove \"Edit Annotra\" in the file "
      "managers\n"
      "       vellumin --print [-r] [--json] [--] PATH...   write the comments to standard output\n"
      "       vellumin --comment TEXT [OPTIONS] [--] PATH...\n"
      "       vellumin --comment-file FILE [OPTIONS] [--] PATH...   (FILE \"-\": standard input)\n"
      "       vellumin --help\n"
      "Options of a save: --backup (FILE.bak, first one kept), --keep-date, --readonly, -r, "
      "--json\n"
      "PATH: a .jpg, .jpeg, .jpe or .jfif file, or a folder of them (-r, --recursive: with its\n"
      "sub-folders).\n"
      "Several files are headed \"==> NAME <==\", their comment lines behind a tab; --json gives\n"
      "an array of {\"file\", \"comment\"} and {\"file\", \"error\"}. A TEXT or FILE that starts\n"
      "with \"-\" is given as --comment=TEXT or --comment-file=FILE; after \"--\" every argument "
      "is\n"
      "a PATH, also one that starts with \"-\". The window takes the toolkit's options too:\n"
      "-platform NAME, -display NAME, -style NAME, -stylesheet FILE, -geometry WxH+X+Y, ...\n");
}

int RunBatch(const Invocation& invocation, std::istream& in, std::ostream& out, std::ostream& err,
             Terminals terminals) {
  switch (invocation.kind) {
    case Kind::kHelp:
      out << UsageText().toStdString();
      return 0;
    case Kind::kUsageError:
      err << "vellumin: " << invocation.error.toStdString() << '\n' << UsageText().toStdString();
      return 2;
    case Kind::kWindow:
      return 2;
    case Kind::kPrint:
    case Kind::kSaveComment:
      break;
  }
  QByteArray input;
  if (invocation.kind == Kind::kSaveComment) {
    try {
      input = invocation.commentFile ? ReadCommentSource(*invocation.commentFile, in)
                                     : invocation.commentText;
    } catch (const Exception& error) {
      err << "vellumin: " << error.text().toStdString() << '\n';
      return 1;
    }
  }
  return RunFiles(invocation, input, out, err, terminals);
}
