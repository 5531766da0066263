#include "batch_files.h"

#include "JPEG_Utils.h"
#include "file_system.h"
#include "folder_files.h"

#include <optional>
#include <set>
#include <string>
#include <utility>

BatchFiles CollectBatchFiles(const std::vector<FilePath>& paths, bool recursive) {
  BatchFiles batch;
  std::set<std::pair<dev_t, ino_t>> seen;  // the files taken, by device and inode
  std::set<std::string> named;             // the names given that were taken
  // Whether the file is new to the batch; it is seen from now on.
  const auto firstTime = [&](const FilePath& path) {
    const std::optional<FileIdentity> identity = IdentifyFile(path);
    return !identity || seen.insert({identity->device, identity->inode}).second;
  };
  // First the names given, so that no folder takes their files.
  std::vector<bool> isFolder;
  for (const FilePath& path : paths) {
    isFolder.push_back(IsFolder(path));
    if (!isFolder.back() && named.insert(path.bytes()).second) firstTime(path);
  }
  // In the order given, each folder's files among the names.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const FilePath& path = paths[i];
    if (!isFolder[i]) {
      if (named.erase(path.bytes()) > 0) batch.files.push_back(path);
      continue;
    }
    FolderFiles folder = ListFolderFiles(path, recursive, IsJpegFileName);
    for (PathFailure& failure : folder.failures) batch.failures.push_back(std::move(failure));
    for (const FilePath& file : folder.files) {
      if (firstTime(file)) batch.files.push_back(file);
    }
  }
  return batch;
}
