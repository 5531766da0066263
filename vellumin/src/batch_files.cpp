#include "batch_files.h"

#include "JPEG_Utils.h"
#include "file_system.h"
#include "folder_files.h"

#include <QFile>

#include <optional>
#include <set>
#include <utility>

BatchFiles CollectBatchFiles(const QList<FilePath>& paths, bool recursive) {
  BatchFiles batch;
  std::set<std::pair<dev_t, ino_t>> seen;  // the files taken, by device and inode
  const auto add = [&](const FilePath& path) {
    const std::optional<FileIdentity> identity = IdentifyFile(path);
    if (!identity || seen.insert({identity->device, identity->inode}).second) {
      batch.files.append(path);
    }
  };
  const auto isJpeg = [](const QByteArray& name) {
    return IsJpegFileName(QFile::decodeName(name));
  };
  for (const FilePath& path : paths) {
    if (!IsFolder(path)) {
      add(path);
      continue;
    }
    const FolderFiles folder = ListFolderFiles(path, recursive, isJpeg);
    batch.failures.append(folder.failures);
    for (const FilePath& file : folder.files) add(file);
  }
  return batch;
}
