#include "folder_files.h"

#include "errors.h"
#include "file_location.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

PathFailure ReadFailure(const std::string& folder, int error) {
  return {folder,
          "Cannot read folder \"" + FilePath(folder).text() + "\". " + SystemErrorText(error)};
}

// d_type when the file system gives it, else asked of the file itself (without following links).
unsigned char EntryType(int folder, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat status {};
  if (fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISDIR(status.st_mode)) return DT_DIR;
  if (S_ISLNK(status.st_mode)) return DT_LNK;
  return S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
}

bool LeadsToFile(int folder, const char* name) {
  struct stat status {};
  return fstatat(folder, name, &status, 0) == 0 && S_ISREG(status.st_mode);
}

// Each folder is opened relative to its parent, so that a tree deeper than PATH_MAX is walked
// whole: only the paths handed out grow, and the file calls on those cut them into pieces.
void Walk(int parent, const char* name, const std::string& folder, bool recursive,
          const std::function<bool(std::string_view)>& wanted, FolderFiles& found) {
  const int descriptor = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(descriptor < 0 ? nullptr : fdopendir(descriptor),
                                                   closedir);
  if (!stream) {
    const int error = errno;
    if (descriptor >= 0) close(descriptor);
    found.failures.push_back(ReadFailure(folder, error));
    return;
  }
  std::vector<std::string> files;
  std::vector<std::string> folders;
  while (const dirent* entry = readdir(stream.get())) {
    const std::string_view entryName(entry->d_name);
    if (entryName == "." || entryName == "..") continue;
    switch (EntryType(descriptor, *entry)) {
      case DT_DIR:
        if (recursive) folders.emplace_back(entryName);
        break;
      case DT_REG:
        if (wanted(entryName)) files.emplace_back(entryName);
        break;
      case DT_LNK:
        if (wanted(entryName) && LeadsToFile(descriptor, entry->d_name)) {
          files.emplace_back(entryName);
        }
        break;
      default:
        break;
    }
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& file : files) found.files.emplace_back(Child(folder, file));
  for (const std::string& child : folders) {
    Walk(descriptor, child.c_str(), Child(folder, child), recursive, wanted, found);
  }
}

}  // namespace

FolderFiles ListFolderFiles(const FilePath& folder, bool recursive,
                            const std::function<bool(std::string_view name)>& wanted) {
  FolderFiles found;
  // The folder named may itself lie deeper than PATH_MAX: it is reached in pieces.
  UniqueFd named;
  if (const int error = OpenFolder(folder, named)) {
    found.failures.push_back(ReadFailure(folder.bytes(), error));
    return found;
  }
  Walk(named.get(), ".", folder.bytes(), recursive, wanted, found);
  return found;
}

bool IsFolder(const FilePath& path) {
  struct stat status {};
  return stat(path.bytes().c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}
