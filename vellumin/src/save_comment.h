#pragma once
// A file's comment as the window and the command line read it, and the save rule they share.

#include "code_page.h"
#include "file_path.h"

#include <functional>
#include <string>
#include <vector>

// How a save treats the file, as the window's check boxes set it.
struct SaveOptions {
  bool backup = false;    // copy the file to name + ".bak" first, unless that copy exists; a
                          // copy that cannot be made stops the save
  bool keepDate = false;  // the file keeps the date it has when the save reads it
  bool readOnly = false;  // leave the file read-only (else writable)
  // Rewrite also a file whose comment already reads as the one asked for; else such a file is
  // left as it is (no backup, no rewrite), as jhead leaves it, and only its read-only state set.
  bool rewriteUnchanged = true;
};

// A comment's lines as bytes, the code page that makes them text, and what the reading of its
// file read past (JpegFile::warnings).
struct FileComment {
  std::vector<std::string> lines;
  CodePage codePage;
  std::vector<std::string> warnings;

  explicit FileComment(std::vector<std::string> commentLines);
  // The lines as UTF-8 text.
  std::vector<std::string> text() const;
};

// Reads the file's comment. Throws what ReadJpegComment throws.
FileComment LoadComment(const FilePath& fileName);

// The comment (8-bit, lines separated by CR LF) that a save writes, given the file's comment as
// the save reads it.
using CommentFor = std::function<std::string(const FileComment& present)>;

// Saves the comment into the file: the window's Save and the command line's. The file is opened
// and read once, under the lock that keeps other saves of it waiting (see InputFile), for the
// backup and the rewrite alike. The read-only state is set at the end also when the rewrite fails.
// Returns the comment saved.
FileComment SaveJpegComment(const FilePath& fileName, const CommentFor& commentFor,
                            const SaveOptions& options);
// The same with a comment that does not depend on the file's.
FileComment SaveJpegComment(const FilePath& fileName, const std::string& comment,
                            const SaveOptions& options);
