#pragma once
// A file reached through its open folder, so that every call on it is relative and long paths work.

#include "file_path.h"
#include "unique_fd.h"

#include <string>

// A file reached through its folder: the folder held open and the name within it. Every call on
// the file is made relative to the folder (the *at() calls), so a path longer than PATH_MAX
// works, and a temporary file beside it needs no path longer than the original's.
struct FileLocation {
  UniqueFd folder;   // opened with O_PATH
  std::string name;  // one component, no '/'
};

// Opens the folder at path (O_PATH). Returns the errno value of a failure, or 0.
int OpenFolder(const FilePath& path, UniqueFd& folder);
// The folder of path (every component but the last, links followed) and the last component.
// Returns the errno value of a failure, or 0.
int LocateFile(const FilePath& path, FileLocation& location);
// The same, with a symbolic link in the last place followed to the file it leads to (so that a
// rewrite keeps the link a link). A link that leads nowhere leaves location at its last step.
int LocateRealFile(const FilePath& path, FileLocation& location);
