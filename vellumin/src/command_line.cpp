#include "command_line.h"

#include "JPEG_Utils.h"
#include "code_page.h"
#include "errors.h"

#include <QDir>
#include <QFile>

#include <array>
#include <istream>
#include <ostream>

namespace {

using Kind = Invocation::Kind;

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
QByteArray ReadCommentSource(const QString& path, std::istream& in) {
  QByteArray bytes;
  QString source;
  if (path == QLatin1String("-")) {
    source = QStringLiteral("Standard input");
    bytes.resize(kMaxCommentBytes + 1);
    in.read(bytes.data(), bytes.size());
    bytes.resize(in.gcount());
    if (in.bad()) throw Exception(QStringLiteral("Cannot read standard input."));
  } else {
    source = QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw CannotOpenFile(path, file.errorString());
    bytes = file.read(kMaxCommentBytes + 1);
    if (file.error() != QFileDevice::NoError) throw CannotOpenFile(path, file.errorString());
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

void Print(const FilePath& file, std::ostream& out) {
  QList<QByteArray> lines;
  ReadJpegComment(file, lines);
  const CodePage codePage = CodePage::ForLines(lines);
  for (const QByteArray& line : lines) out << codePage.decode(line).toStdString() << '\n';
}

void SaveComment(const Invocation& invocation, std::istream& in) {
  const QByteArray input = invocation.commentFile.isNull()
                               ? invocation.commentText
                               : ReadCommentSource(invocation.commentFile, in);
  // Read first, as the window does when it shows the file: the date that "Keep date" keeps and the
  // code page of the comment come from here.
  QList<QByteArray> lines;
  ReadJpegComment(invocation.file, lines);
  SaveJpegComment(invocation.file, CommentBytes(input, CodePage::ForLines(lines)),
                  invocation.options);
}

}  // namespace

Invocation ParseCommandLine(const QList<QByteArray>& args) {
  Invocation invocation;
  bool batch = false;
  bool saveFlags = false;
  bool optionsEnded = false;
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
      if (!setKind(Kind::kSaveComment) || !invocation.commentFile.isNull() ||
          !invocation.commentText.isNull()) {
        return UsageError(QStringLiteral("give one of --print, --comment, --comment-file"));
      }
      QByteArray value;
      if (const QString error = takeValue(value); !error.isEmpty()) return UsageError(error);
      if (name == "--comment") {
        invocation.commentText = value.isNull() ? QByteArray("") : value;
      } else {
        invocation.commentFile = QFile::decodeName(value);
      }
    } else if (arg == "--backup") {
      invocation.options.backup = saveFlags = true;
    } else if (arg == "--keep-date") {
      invocation.options.keepDate = saveFlags = true;
    } else if (arg == "--readonly") {
      invocation.options.readOnly = saveFlags = true;
    } else if (const int taken = ToolkitOptionLength(args, i); taken > 0) {
      for (int k = 0; k < taken; ++k) invocation.toolkitArgs.append(args[i + k]);
      i += taken - 1;
    } else {
      return UsageError(QStringLiteral("unknown option ") + QString::fromLocal8Bit(arg));
    }
  }
  if (!batch) {
    if (saveFlags) {
      return UsageError(QStringLiteral(
          "--backup, --keep-date and --readonly go with --comment or --comment-file"));
    }
    if (!files.isEmpty()) invocation.file = files.first();  // the window shows the first only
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
  if (files.size() != 1) return UsageError(QStringLiteral("give exactly one JPEG file"));
  invocation.file = files.first();
  return invocation;
}

QString UsageText() {
  return QStringLiteral(
      "Usage: vellumin [TOOLKIT OPTIONS] [--] [FILE]   edit the comment of FILE in the window\n"
      "       vellumin --toggle-shell-verb     add or remove \"Edit Annotra\" in the file "
      "managers\n"
      "       vellumin --print [--] FILE       write the comment to standard output\n"
      "       vellumin --comment TEXT [OPTIONS] [--] FILE\n"
      "       vellumin --comment-file PATH [OPTIONS] [--] FILE   (PATH \"-\": standard input)\n"
      "Options of a save: --backup (FILE.bak, first one kept), --keep-date, --readonly\n"
      "FILE: a .jpg, .jpeg, .jpe or .jfif file. A TEXT or PATH that starts with \"-\" is given as\n"
      "--comment=TEXT or --comment-file=PATH; after \"--\" every argument is a FILE, also one "
      "that\n"
      "starts with \"-\". The window takes the toolkit's options too: -platform NAME, "
      "-display NAME,\n"
      "-style NAME, -stylesheet FILE, -geometry WxH+X+Y, -reverse, ...\n");
}

int RunBatch(const Invocation& invocation, std::istream& in, std::ostream& out, std::ostream& err) {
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
  try {
    if (invocation.kind == Kind::kPrint) {
      Print(invocation.file, out);
    } else {
      SaveComment(invocation, in);
    }
    out.flush();
    if (out) return 0;
    err << "vellumin: cannot write to standard output\n";
  } catch (const Exception& error) {
    err << "vellumin: " << error.text().toStdString() << '\n';
  }
  return 1;
}
