#pragma once
// The files of a folder, and of its sub-folders, in the byte order of their names.

#include "file_path.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A path that could not be worked on, and why ("Cannot read folder "<path>". <reason>").
struct PathFailure {
  FilePath path;
  std::string reason;
};

// What a folder holds: the paths of its files, and the folders that could not be read.
struct FolderFiles {
  std::vector<FilePath> files;
  std::vector<PathFailure> failures;
};

// The files of folder whose names wanted accepts, in the byte order of their names; with
// recursive, each sub-folder's files follow the folder's own, depth first in the same order.
// Symbolic links to files count as files; links to folders are not entered, so that a loop of
// links cannot make the walk endless.
FolderFiles ListFolderFiles(const FilePath& folder, bool recursive,
                            const std::function<bool(std::string_view name)>& wanted);

// The path leads to a folder (symbolic links followed).
bool IsFolder(const FilePath& path);
