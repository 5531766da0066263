#include "folder_files.h"

#include "errors.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

QByteArray Child(const QByteArray& folder, const QByteArray& name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// d_type when the file system gives it, else asked of the file itself (without following links).
unsigned char EntryType(const QByteArray& path, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat status {};
  if (lstat(path.constData(), &status) != 0) return DT_UNKNOWN;
  if (S_ISDIR(status.st_mode)) return DT_DIR;
  if (S_ISLNK(status.st_mode)) return DT_LNK;
  return S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
}

bool LeadsToFile(const QByteArray& path) {
  struct stat status {};
  return stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode);
}

void Walk(const QByteArray& folder, bool recursive,
          const std::function<bool(const QByteArray&)>& wanted, FolderFiles& found) {
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(folder.constData()), closedir);
  if (!stream) {
    found.failures.append({FilePath::FromBytes(folder),
                           QStringLiteral("Cannot read folder \"%1\". %2")
                               .arg(FilePath::FromBytes(folder).text(), SystemErrorText(errno))});
    return;
  }
  QList<QByteArray> files;
  QList<QByteArray> folders;
  while (const dirent* entry = readdir(stream.get())) {
    const QByteArray name(entry->d_name);
    if (name == "." || name == "..") continue;
    const QByteArray path = Child(folder, name);
    switch (EntryType(path, *entry)) {
      case DT_DIR:
        if (recursive) folders.append(path);
        break;
      case DT_REG:
        if (wanted(name)) files.append(path);
        break;
      case DT_LNK:
        if (wanted(name) && LeadsToFile(path)) files.append(path);
        break;
      default:
        break;
    }
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const QByteArray& file : files) found.files.append(FilePath::FromBytes(file));
  for (const QByteArray& child : folders) Walk(child, recursive, wanted, found);
}

}  // namespace

FolderFiles ListFolderFiles(const FilePath& folder, bool recursive,
                            const std::function<bool(const QByteArray& name)>& wanted) {
  FolderFiles found;
  Walk(folder.bytes(), recursive, wanted, found);
  return found;
}

bool IsFolder(const FilePath& path) {
  struct stat status {};
  return stat(path.bytes().constData(), &status) == 0 && S_ISDIR(status.st_mode);
}
