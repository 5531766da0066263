#pragma once
// The files that a command-line run works on: the paths given, folders turned into their JPEG
// files.

#include "folder_files.h"

#include <vector>

// The files that a command over many paths works on.
struct BatchFiles {
  std::vector<FilePath> files;
  std::vector<PathFailure> failures;  // folders that could not be read
};

// A path that is a folder stands for its JPEG files (IsJpegFileName), with recursive those of
// its sub-folders too; any other path stands for itself, so that its read or save reports what
// is wrong with it. Each name given is taken (a name given twice, once), also when two of them
// lead to one file (a link, a hard link), so that the output names every one; a file inside a
// folder is taken only when no name given and no earlier folder reached it. Saves of one file
// through two names follow each other under the file's lock.
BatchFiles CollectBatchFiles(const std::vector<FilePath>& paths, bool recursive);
