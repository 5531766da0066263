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
#include "utf8.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string_view>

namespace {

using Kind = Invocation::Kind;

// A command over many files shows its progress once it has run this long.
constexpr std::chrono::milliseconds kProgressAfter(500);

Invocation UsageError(std::string error) {
  Invocation invocation;
  invocation.kind = Kind::kUsageError;
  invocation.error = std::move(error);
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
int ToolkitOptionLength(const std::vector<std::string>& args, std::size_t i) {
  std::string_view name = args[i];
  // The argument must start with "-": ParseCommandLine() has already taken empty arguments and
  // those without a dash as paths, so there is a character to remove.
  name.remove_prefix(name.starts_with("--") ? 2 : 1);
  const std::size_t equals = name.find('=');
  const bool hasValue = equals != std::string_view::npos;
  name = name.substr(0, equals);
  for (const char* option : kToolkitValueOptions) {
    // "-style=NAME" counts 1 and "-style NAME" counts 2. "-style" as the last argument counts 0,
    // so the caller reports it as an unknown option.
    if (name == option) return hasValue ? 1 : i + 1 < args.size() ? 2 : 0;
  }
  for (const char* flag : kToolkitFlags) {
    // A flag written with a value, such as "-sync=1", does not match and ends as an unknown
    // option.
    if (name == flag && !hasValue) return 1;
  }
  return 0;
}

// Reads at most one byte more than a comment holds, so that no source (/dev/zero, a huge file,
// an endless pipe) costs more, and refuses a source that holds more.
std::string ReadCommentSource(const FilePath& path, std::istream& in) {
  std::string bytes(kMaxCommentBytes + 1, '\0');
  std::string source;
  if (path.bytes() == "-") {
    source = "Standard input";
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw Exception("Cannot read standard input.");
  } else {
    source = '"' + path.text() + '"';
    const InputFile file(path, InputFile::Use::kAnyFile);
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t read = ::read(file.fd(), bytes.data() + got, bytes.size() - got);
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) throw CannotOpenFile(path.text(), SystemErrorText(errno));
      if (read == 0) break;
      got += static_cast<std::size_t>(read);
    }
    bytes.resize(got);
  }
  if (bytes.size() > kMaxCommentBytes) {
    throw Exception(source + " holds more than " + std::to_string(kMaxCommentBytes) +
                    " bytes, more than vellumin stores as a comment. Nothing was saved.");
  }
  return bytes;
}

std::vector<std::string> Decoded(const std::vector<std::string>& lines, const CodePage& codePage) {
  std::vector<std::string> text;
  text.reserve(lines.size());
  for (const std::string& line : lines) text.push_back(codePage.decode(line));
  return text;
}

// Text given in the locale's encoding as the comment's text, its lines separated by CR LF as the
// window saves them; each file's code page then makes the bytes.
std::string CommentText(const std::string& input) {
  // The code page is chosen from the whole input, so that all lines are decoded alike. Input
  // "a\nb\n" becomes "a\r\nb": the final line break goes, as does everything from the first NUL
  // on. For a std::string argument this overload is chosen over the string_view one in
  // JPEG_Utils.h.
  return JoinCommentLines(Decoded(SplitCommentLines(input), CodePage::ForBytes(input)), "\r\n");
}

// What one file of a batch gave: its comment's lines as text (read, or saved), or why it failed.
struct FileOutcome {
  std::vector<std::string> lines;
  std::vector<std::string> warnings;
  std::optional<std::string> error;
};

// Exceptions stay in the worker: each file's failure is its own.
FileOutcome Outcome(const std::function<FileComment()>& work) {
  try {
    const FileComment comment = work();
    return {comment.text(), comment.warnings, std::nullopt};
  } catch (const std::exception& error) {
    return {{}, {}, ValidUtf8(error.what())};
  }
}

FileOutcome PrintFile(const FilePath& file) {
  return Outcome([&] { return LoadComment(file); });
}

FileOutcome SaveFile(const FilePath& file, const std::string& text, const SaveOptions& options) {
  if (DeferredTermination::Pending()) return {{}, {}, "Not saved: the program was asked to end."};
  return Outcome([&] {
    // The text in the code page of the comment it replaces, as the window saves what it showed.
    return SaveJpegComment(
        file, [&text](const FileComment& present) { return present.codePage.encode(text); },
        options);
  });
}

// One file as it was given prints as before; several files, or a folder, print with headers.
BatchReport::Form ReportForm(const Invocation& invocation) {
  if (invocation.json) return BatchReport::Form::kJson;
  // A single folder gets headers even when it holds just one file, so the form depends on what was
  // asked for and not on what was found.
  if (invocation.paths.size() == 1 && !IsFolder(invocation.paths.front())) {
    return BatchReport::Form::kPlain;
  }
  return BatchReport::Form::kHeaded;
}

int RunFiles(const Invocation& invocation, const std::string& input, std::ostream& out,
             std::ostream& err, Terminals terminals) {
  const BatchFiles batch = CollectBatchFiles(invocation.paths, invocation.recursive);
  BatchReport report(ReportForm(invocation), out, err, invocation.raw);
  bool failed = !batch.failures.empty();
  for (const PathFailure& failure : batch.failures) report.failure(failure.path, failure.reason);
  const std::vector<FilePath>& files = batch.files;
  if (terminals.err && files.size() > 1) {
    report.showProgress(files.size(), kProgressAfter, terminals.out);
  }
  const bool print = invocation.kind == Kind::kPrint;
  const std::string text = print ? std::string() : CommentText(input);
  const bool showSaved = invocation.json;
  RunOrdered<FileOutcome>(
      files.size(), JobThreads(files.size()),
      [&](std::size_t i) {
        const FilePath& file = files[i];
        return print ? PrintFile(file) : SaveFile(file, text, invocation.options);
      },
      [&](std::size_t i, FileOutcome& outcome) {
        const FilePath& file = files[i];
        for (const std::string& warning : outcome.warnings) report.warning(warning);
        if (outcome.error) {
          report.failure(file, *outcome.error);
          failed = true;
        } else if (print || showSaved) {
          report.comment(file, outcome.lines);
        }
        report.advance(i + 1, i + 1 < files.size() ? files[i + 1] : FilePath());
      });
  if (!report.finish()) {
    err << "vellumin: cannot write to standard output\n";
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace

Invocation ParseCommandLine(const std::vector<std::string>& args) {
  Invocation invocation;
  // A command leaves a file alone whose comment already is the one asked for, as jhead does.
  invocation.options.rewriteUnchanged = false;
  bool batch = false;
  bool saveFlags = false;
  bool optionsEnded = false;
  bool batchFlags = false;
  std::vector<FilePath> files;
  const auto setKind = [&](Kind kind) {
    if (batch && invocation.kind != kind) return false;
    invocation.kind = kind;
    batch = true;
    return true;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || !arg.starts_with('-') || arg == "-") {
      files.emplace_back(arg);
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    // The value of an option that takes one: after "=", or the next argument, which must not
    // look like an option ("-" alone is standard input). Returns the usage error, if any.
    const auto takeValue = [&](std::string& value) -> std::string {
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
        return {};
      }
      if (i + 1 >= args.size()) return name + " needs a value";
      value = args[++i];
      if (value.starts_with('-') && value != "-") {
        const std::string shown = ValidUtf8(value);
        std::string error = name;
        error.append(" is followed by ").append(shown);
        error.append(", which looks like an option; for a value that starts with \"-\", write ");
        return error.append(name).append("=").append(shown);
      }
      return {};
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
      if (!setKind(Kind::kPrint)) return UsageError("--print takes no comment");
    } else if (name == "--comment" || name == "--comment-file") {
      if (!setKind(Kind::kSaveComment) || invocation.commentFile || invocation.commentText) {
        return UsageError("give one of --print, --comment, --comment-file");
      }
      std::string value;
      if (std::string error = takeValue(value); !error.empty()) {
        return UsageError(std::move(error));
      }
      if (name == "--comment") {
        invocation.commentText = std::move(value);
      } else {
        invocation.commentFile = FilePath(std::move(value));
      }
    } else if (arg == "--backup") {
      invocation.options.backup = saveFlags = true;
    } else if (arg == "--keep-date") {
      invocation.options.keepDate = saveFlags = true;
    } else if (arg == "--readonly") {
      invocation.options.readOnly = saveFlags = true;
    } else if (arg == "--rewrite") {
      invocation.options.rewriteUnchanged = saveFlags = true;
    } else if (arg == "-r" || arg == "--recursive") {
      invocation.recursive = batchFlags = true;
    } else if (arg == "--json") {
      invocation.json = batchFlags = true;
    } else if (arg == "--raw") {
      invocation.raw = batchFlags = true;
    } else if (const int taken = ToolkitOptionLength(args, i); taken > 0) {
      for (int k = 0; k < taken; ++k) invocation.toolkitArgs.push_back(args[i + k]);
      i += taken - 1;
    } else {
      return UsageError("unknown option " + ValidUtf8(arg));
    }
  }
  if (!batch) {
    if (batchFlags) {
      return UsageError("-r, --json and --raw go with --print, --comment or --comment-file");
    }
    if (saveFlags) {
      return UsageError(
          "--backup, --keep-date, --readonly and --rewrite go with --comment or --comment-file");
    }
    if (!files.empty()) invocation.paths = {files.front()};  // the window shows the first only
    return invocation;
  }
  if (invocation.toggleShellVerb) {
    return UsageError("--toggle-shell-verb does not go with batch options");
  }
  if (!invocation.toolkitArgs.empty()) {
    return UsageError("the window's option " + ValidUtf8(invocation.toolkitArgs.front()) +
                      " does not go with batch options");
  }
  if (invocation.kind == Kind::kPrint && saveFlags) {
    return UsageError("--print takes no save options");
  }
  if (invocation.raw && (invocation.kind != Kind::kPrint || invocation.json)) {
    return UsageError("--raw goes with --print alone (JSON escapes control characters itself)");
  }
  if (files.empty()) return UsageError("give a JPEG file or a folder");
  invocation.paths = std::move(files);
  return invocation;
}

std::string UsageText() {
  return "Usage: vellumin [TOOLKIT OPTIONS] [--] [FILE]   edit the comment of FILE in the window\n"
         "       vellumin --toggle-shell-verb     add or remove \"Edit Annotra\" in the file "
         "managers\n"
         "       vellumin --print [-r] [--json | --raw] [--] PATH...   write the comments to "
         "standard output\n"
         "       vellumin --comment TEXT [OPTIONS] [--] PATH...\n"
         "       vellumin --comment-file FILE [OPTIONS] [--] PATH...   (FILE \"-\": standard "
         "input)\n"
         "       vellumin --help\n"
         "Options of a save: --backup (FILE.bak, first one kept), --keep-date, --readonly, -r, "
         "--json,\n"
         "--rewrite (also a file whose comment already is TEXT, which is otherwise left alone)\n"
         "Control characters of a comment print as \\xHH; --raw prints them as they are.\n"
         "PATH: a .jpg, .jpeg, .jpe or .jfif file, or a folder of them (-r, --recursive: with its\n"
         "sub-folders).\n"
         "Several files are headed \"==> NAME <==\", their comment lines behind a tab; --json "
         "gives\n"
         "an array of {\"file\", \"comment\"} and {\"file\", \"error\"}. A TEXT or FILE that "
         "starts\n"
         "with \"-\" is given as --comment=TEXT or --comment-file=FILE; after \"--\" every "
         "argument "
         "is\n"
         "a PATH, also one that starts with \"-\". The window takes the toolkit's options too:\n"
         "-platform NAME, -display NAME, -style NAME, -stylesheet FILE, -geometry WxH+X+Y, ...\n";
}

int RunBatch(const Invocation& invocation, std::istream& in, std::ostream& out, std::ostream& err,
             Terminals terminals) {
  switch (invocation.kind) {
    case Kind::kHelp:
      out << UsageText();
      return 0;
    case Kind::kUsageError:
      err << BatchReport::ErrorLine(invocation.error) << UsageText();
      return 2;
    case Kind::kWindow:
      return 2;
    case Kind::kPrint:
    case Kind::kSaveComment:
      break;
  }
  std::string input;
  if (invocation.kind == Kind::kSaveComment) {
    try {
      input = invocation.commentFile ? ReadCommentSource(*invocation.commentFile, in)
                                     : invocation.commentText.value_or("");
    } catch (const Exception& error) {
      err << BatchReport::ErrorLine(error.text());
      return 1;
    }
  }
  return RunFiles(invocation, input, out, err, terminals);
}
