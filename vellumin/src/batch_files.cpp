/*
 * Merges the paths of a command into one list without repeats, in the order given, with folder
 * failures kept beside it.
 */
#include "batch_files.h"

#include "JPEG_Utils.h"
#include "file_system.h"
#include "folder_files.h"

#include <optional>
#include <set>
#include <utility>

BatchFiles CollectBatchFiles(const std::vector<FilePath>& paths, bool recursive) {
  BatchFiles batch;
  std::set<std::pair<dev_t, ino_t>> seen;  // the files taken, by device and inode
  const auto add = [&](const FilePath& path) {
    const std::optional<FileIdentity> identity = IdentifyFile(path);
    // A path that cannot be identified skips the duplicate check and stays in the list, so that
    // its later read or save reports the fault.
    if (!identity || seen.insert({identity->device, identity->inode}).second) {
      batch.files.push_back(path);
    }
  };
  for (const FilePath& path : paths) {
    if (!IsFolder(path)) {
      add(path);
      continue;
    }
    FolderFiles folder = ListFolderFiles(path, recursive, IsJpegFileName);
    for (PathFailure& failure : folder.failures) batch.failures.push_back(std::move(failure));
    for (const FilePath& file : folder.files) add(file);
  }
  return batch;
}
