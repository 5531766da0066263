#include "file_location.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

namespace {

// The longest symbolic-link chain followed, as the kernel's own limit.
constexpr int kMaxLinkHops = 40;

// Opens the folder path relative to base, in pieces shorter than PATH_MAX, each cut at a '/'.
int OpenFolderFrom(int base, QByteArray path, UniqueFd& folder) {
  UniqueFd current(
      ::openat(base, path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) return errno;
  while (!path.isEmpty()) {
    qsizetype cut = path.size();
    if (cut >= PATH_MAX) {
      cut = path.lastIndexOf('/', PATH_MAX - 1);
      if (cut <= 0) return ENAMETOOLONG;
    }
    QByteArray piece = path.left(cut);
    path.remove(0, cut);
    while (path.startsWith('/')) path.remove(0, 1);
    while (piece.startsWith('/')) piece.remove(0, 1);
    if (piece.isEmpty()) continue;
    UniqueFd next(::openat(current.get(), piece.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!next) return errno;
    current = std::move(next);
  }
  folder = std::move(current);
  return 0;
}

int LocateFrom(int base, const QByteArray& path, FileLocation& location) {
  if (path.isEmpty()) return ENOENT;
  const qsizetype slash = path.lastIndexOf('/');
  QByteArray name = path.mid(slash + 1);
  if (name.isEmpty()) return EISDIR;
  UniqueFd folder;
  if (const int error =
          OpenFolderFrom(base, slash < 0 ? QByteArray() : path.left(slash + 1), folder)) {
    return error;
  }
  location.folder = std::move(folder);
  location.name = std::move(name);
  return 0;
}

}  // namespace

int OpenFolder(const FilePath& path, UniqueFd& folder) {
  return OpenFolderFrom(AT_FDCWD, path.bytes(), folder);
}

int LocateFile(const FilePath& path, FileLocation& location) {
  return LocateFrom(AT_FDCWD, path.bytes(), location);
}

int LocateRealFile(const FilePath& path, FileLocation& location) {
  if (const int error = LocateFile(path, location)) return error;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::fstatat(location.folder.get(), location.name.constData(), &info, AT_SYMLINK_NOFOLLOW) !=
            0 ||
        !S_ISLNK(info.st_mode)) {
      return 0;
    }
    // A link's target is shorter than PATH_MAX, whatever size the file system reports for it.
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(location.folder.get(), location.name.constData(),
                                        target.data(), static_cast<std::size_t>(target.size()));
    if (length < 0) return errno;
    target.truncate(length);
    FileLocation next;
    if (const int error = LocateFrom(location.folder.get(), target, next)) return error;
    location = std::move(next);
  }
  return ELOOP;
}
