#pragma once

#include "folder_files.h"

#include <vector>

// The files that a command over many paths works on.
struct BatchFiles {
  std::vector<FilePath> files;
  std::vector<PathFailure> failures;  // folders that could not be read
};

// A path that is a folder stands for its JPEG files (IsJpegFileName), with recursive those of
// its sub-folders too; any other path stands for itself, so that its read or save reports what
// is wrong with it. A file reached twice (named twice, through a link or a hard link, or inside a
// folder given as well) is taken once, where it comes first: two rewrites of one file must never
// run at the same time.
BatchFiles CollectBatchFiles(const std::vector<FilePath>& paths, bool recursive);
