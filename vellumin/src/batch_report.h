#pragma once
// What a command-line run writes: comments plain, headed or as JSON, warnings, failures and
// progress.

#include "file_path.h"

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// What a command over files writes: comments on standard output, failures (each naming its
// file) and the progress on standard error. Texts are UTF-8.
class BatchReport {
 public:
  enum class Form {
    kPlain,   // the comment's lines as they are: the output of a command on one file
    kHeaded,  // each file's block: a line "==> NAME <==", then each comment line behind a tab
    kJson,    // an array of {"file", "comment"} and {"file", "error"}
  };

  // Comment lines written plain or headed have their control characters escaped (EscapedControls)
  // unless raw.
  BatchReport(Form form, std::ostream& out, std::ostream& err, bool raw = false);

  // From now on err shows "[done/total] name" in one line, redrawn at most ten times a second,
  // once the work has taken longer than after; the line is gone before any other text on err
  // (and on out, when sharedWithOut: both go to the one terminal) and at the end.
  void showProgress(std::size_t total, std::chrono::milliseconds after, bool sharedWithOut);

  void comment(const FilePath& file, const std::vector<std::string>& lines);
  void failure(const FilePath& file, const std::string& reason);
  // Something read past in a file that was worked on all the same; the text names the file.
  void warning(const std::string& text);
  // done files are finished, next is the one worked on now (empty at the end).
  void advance(std::size_t done, const FilePath& next);
  // Ends the output. Returns whether standard output took all of it.
  bool finish();

  // A header's name: the path's bytes with backslash, the control characters (C0, DEL, C1) and
  // bytes that are not UTF-8 escaped (\\, \n, \r, \t, \xHH), so that a name always fits its one
  // line and gives back its bytes.
  static std::string EscapedName(std::string_view path);
  // UTF-8 text with the control characters that a terminal acts on (C0 but tab, DEL, C1) written
  // \xHH, so that a comment cannot retitle, clear or recolour the terminal it is printed on.
  static std::string EscapedControls(std::string_view text);
  // A line of standard error: "vellumin: " and the text (UTF-8 or not), its control characters
  // escaped as in comments, so that a file's name cannot act on the terminal either.
  static std::string ErrorLine(std::string_view text);

 private:
  void clearProgress();
  std::string shown(const std::string& line) const;
  void jsonEntry(const FilePath& file, const char* key, std::string_view value);

  using Clock = std::chrono::steady_clock;
  Form form_;
  std::ostream& out_;
  std::ostream& err_;
  bool raw_;
  bool jsonStarted_ = false;
  bool progress_ = false;
  bool progressShown_ = false;
  bool progressSharedWithOut_ = false;
  std::size_t total_ = 0;
  Clock::time_point progressFrom_;
  Clock::time_point lastDrawn_;
};
