/*
 * Collects the files of a folder, and on request of its sub-folders, whose names the caller's
 * filter accepts. ListFolderFiles hands one result object down the recursive Walk, which adds a
 * folder's sorted files before entering its sorted sub-folders. A folder that cannot be opened is
 * noted as a failure and the walk goes on with the others.
 */
#include "folder_files.h"

#include "errors.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

std::string Child(const std::string& folder, std::string_view name) {
  std::string child = folder;
  // The root folder already ends in a slash: "/" and "a" give "/a", not "//a".
  if (!child.ends_with('/')) child += '/';
  return child.append(name);
}

// d_type when the file system gives it, else asked of the file itself (without following links).
unsigned char EntryType(const std::string& path, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return DT_UNKNOWN;
  if (S_ISDIR(status.st_mode)) return DT_DIR;
  if (S_ISLNK(status.st_mode)) return DT_LNK;
  return S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
}

bool LeadsToFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void Walk(const std::string& folder, bool recursive,
          const std::function<bool(std::string_view)>& wanted, FolderFiles& found) {
  // The stream is closed when this call returns, after the sub-folders are done, so each level of
  // depth keeps one descriptor open.
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(folder.c_str()), closedir);
  if (!stream) {
    // Saved at once, since building the message may change errno.
    const int error = errno;
    found.failures.push_back({folder, "Cannot read folder \"" + FilePath(folder).text() + "\". " +
                                          SystemErrorText(error)});
    return;
  }
  std::vector<std::string> files;
  std::vector<std::string> folders;
  while (const dirent* entry = readdir(stream.get())) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    std::string path = Child(folder, name);
    switch (EntryType(path, *entry)) {
      case DT_DIR:
        if (recursive) folders.push_back(std::move(path));
        break;
      case DT_REG:
        if (wanted(name)) files.push_back(std::move(path));
        break;
      case DT_LNK:
        // The name is tested first, so that only links with a wanted name cost a stat. Dangling
        // links and links to folders drop out here.
        if (wanted(name) && LeadsToFile(path)) files.push_back(std::move(path));
        break;
      // Pipes, sockets, devices and entries of unknown type are left out without a failure.
      default:
        break;
    }
  }
  // readdir promises no order. The paths share the folder's prefix, so comparing them compares the
  // names by byte: "B.jpg" comes before "a.jpg".
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (std::string& file : files) found.files.emplace_back(std::move(file));
  for (const std::string& child : folders) Walk(child, recursive, wanted, found);
}

}  // namespace

FolderFiles ListFolderFiles(const FilePath& folder, bool recursive,
                            const std::function<bool(std::string_view name)>& wanted) {
  FolderFiles found;
  Walk(folder.bytes(), recursive, wanted, found);
  return found;
}

bool IsFolder(const FilePath& path) {
  struct stat status {};
  return stat(path.bytes().c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}
