#include "command_line.h"

#include "JPEG_Utils.h"
#include "code_page.h"
#include "errors.h"

#include <QFile>

#include <istream>
#include <iterator>
#include <ostream>

namespace {

using Kind = Invocation::Kind;

Invocation UsageError(const QString& error) {
  Invocation invocation;
  invocation.kind = Kind::kUsageError;
  invocation.error = error;
  return invocation;
}

QByteArray ReadCommentSource(const QString& path, std::istream& in) {
  if (path == QLatin1String("-")) {
    return QByteArray::fromStdString(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw CannotOpenFile(path, file.errorString());
  }
  return file.readAll();
}

// Text given in the locale's encoding becomes the comment's bytes in the file's code page, its
// lines separated by CR LF as the window saves them.
QByteArray CommentBytes(const QByteArray& input, const CodePage& fileCodePage) {
  QStringList lines;
  const CodePage inputCodePage = CodePage::ForBytes(input);
  for (const QByteArray& line : SplitCommentLines(input)) lines.append(inputCodePage.decode(line));
  return fileCodePage.encode(lines.join(QLatin1String("\r\n")));
}

void Print(const QString& file, std::ostream& out) {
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
  QList<QString> files;
  const auto setKind = [&](Kind kind) {
    if (batch && invocation.kind != kind) return false;
    invocation.kind = kind;
    batch = true;
    return true;
  };
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QByteArray& arg = args[i];
    if (optionsEnded || !arg.startsWith("--")) {
      files.append(QFile::decodeName(arg));
      continue;
    }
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
    } else if (arg == "--comment" || arg == "--comment-file") {
      if (i + 1 >= args.size()) return UsageError(QString::fromUtf8(arg) + " needs a value");
      if (!setKind(Kind::kSaveComment) || !invocation.commentFile.isNull() ||
          !invocation.commentText.isNull()) {
        return UsageError(QStringLiteral("give one of --print, --comment, --comment-file"));
      }
      if (arg == "--comment") {
        invocation.commentText = args[++i];
        if (invocation.commentText.isNull()) invocation.commentText = QByteArray("");
      } else {
        invocation.commentFile = QFile::decodeName(args[++i]);
      }
    } else if (arg == "--backup") {
      invocation.options.backup = saveFlags = true;
    } else if (arg == "--keep-date") {
      invocation.options.keepDate = saveFlags = true;
    } else if (arg == "--readonly") {
      invocation.options.readOnly = saveFlags = true;
    } else if (batch) {
      return UsageError(QStringLiteral("unknown option ") + QString::fromUtf8(arg));
    } else {
      files.append(QFile::decodeName(arg));  // left to the window and the toolkit
    }
  }
  if (!batch) {
    if (saveFlags)
      return UsageError(
          QStringLiteral("--backup, --keep-date and --readonly go "
                         "with --comment or --comment-file"));
    return invocation;
  }
  if (invocation.toggleShellVerb) {
    return UsageError(QStringLiteral("--toggle-shell-verb does not go with batch options"));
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
      "Usage: vellumin [FILE.jpg]                  edit the comment in the window\n"
      "       vellumin --toggle-shell-verb         add or remove \"Edit Annotra\" for all files\n"
      "       vellumin --print FILE                write the comment to standard output\n"
      "       vellumin --comment TEXT [OPTIONS] FILE\n"
      "       vellumin --comment-file PATH [OPTIONS] FILE   (PATH \"-\": standard input)\n"
      "Options of a save: --backup (FILE.bak, first one kept), --keep-date, --readonly\n");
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
