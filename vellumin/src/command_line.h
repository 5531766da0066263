#pragma once
// The command line: its parsing into an Invocation, its usage text, and the batch commands run
// without a display.

#include "file_path.h"
#include "save_comment.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// What the command line asks for. Batch work (--print, --comment, --comment-file) runs without a
// display; everything else opens the window.
struct Invocation {
  enum class Kind { kWindow, kPrint, kSaveComment, kHelp, kUsageError };
  Kind kind = Kind::kWindow;
  std::vector<FilePath> paths;  // a batch command's files and folders; the window's first file
  bool recursive = false;       // -r: folders' sub-folders too
  bool json = false;            // --json: the report as a JSON array
  bool raw = false;             // --raw: --print writes control characters as they are
  std::optional<std::string> commentText;  // --comment TEXT, as bytes
  std::optional<FilePath> commentFile;     // --comment-file PATH ("-": standard input)
  SaveOptions options;  // --backup, --keep-date, --readonly (each off unless given)
  bool toggleShellVerb = false;
  std::vector<std::string> toolkitArgs;  // the toolkit's own options for the window, with values
  std::string error;                     // for kUsageError
};

// args excludes the program name. Every argument that starts with "-" (but "-" alone, and any
// after "--") is an option: the program's own or one of the toolkit's, which go to the window;
// any other is a usage error.
Invocation ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

// Which of the output streams are terminals: progress is shown on a terminal only.
struct Terminals {
  bool out = false;
  bool err = false;
};

// Runs a batch command over its files, several at a time. Returns the exit code: 0 all done, 1
// any file (or the comment's source) failed, each reason on err, 2 usage.
int RunBatch(const Invocation& invocation, std::istream& in, std::ostream& out, std::ostream& err,
             Terminals terminals = {});
