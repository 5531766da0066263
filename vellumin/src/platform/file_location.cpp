/*
 * Splits a path into an open folder descriptor and a last name, so that later calls can work
 * relative to that folder. Both file lookups go through one splitter, which has the folder part
 * opened in one call or, when too long for that, piece by piece. The link-following lookup repeats
 * the split on each link's target, starting from the folder that holds the link. Failures come
 * back as errno values, and the caller's location is filled only once a split has succeeded.
 */
#include "file_location.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

namespace {

// The longest symbolic-link chain followed, as the kernel's own limit.
constexpr int kMaxLinkHops = 40;

// Opens the folder path relative to base, in pieces shorter than PATH_MAX, each cut at a '/'.
int OpenFolderFrom(int base, std::string_view path, UniqueFd& folder) {
  // A path that fits is opened in one call, as most are.
  if (path.size() < PATH_MAX) {
    folder.reset(::openat(base, path.empty() ? "." : std::string(path).c_str(),
                          O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folder ? 0 : errno;
  }
  UniqueFd current(
      ::openat(base, path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) return errno;
  while (!path.empty()) {
    std::size_t cut = path.size();
    if (cut >= PATH_MAX) {
      // The cut is at most PATH_MAX - 1 bytes, which leaves room for the terminating NUL. No slash
      // in that range means one component is itself too long.
      cut = path.rfind('/', PATH_MAX - 1);
      if (cut == 0 || cut == std::string_view::npos) return ENAMETOOLONG;
    }
    std::string_view piece = path.substr(0, cut);
    path.remove_prefix(cut);
    while (path.starts_with('/')) path.remove_prefix(1);
    while (piece.starts_with('/')) piece.remove_prefix(1);
    // A run of slashes alone names no new folder.
    if (piece.empty()) continue;
    UniqueFd next(
        ::openat(current.get(), std::string(piece).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!next) return errno;
    current = std::move(next);
  }
  folder = std::move(current);
  return 0;
}

int LocateFrom(int base, std::string_view path, FileLocation& location) {
  if (path.empty()) return ENOENT;
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty()) return EISDIR;
  UniqueFd folder;
  // The slash stays with the folder part: "/a.jpg" opens "/", while "a.jpg" passes an empty path,
  // which opens base itself.
  if (const int error = OpenFolderFrom(
          base, slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1),
          folder)) {
    return error;
  }
  location.folder = std::move(folder);
  location.name = std::string(name);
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
    if (::fstatat(location.folder.get(), location.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode)) {
      // A name that does not exist also ends here with success, so a file yet to be created can be
      // located.
      return 0;
    }
    // A link's target is shorter than PATH_MAX, whatever size the file system reports for it.
    std::string target(PATH_MAX, '\0');
    const ssize_t length =
        ::readlinkat(location.folder.get(), location.name.c_str(), target.data(), target.size());
    if (length < 0) return errno;
    target.resize(static_cast<std::size_t>(length));
    FileLocation next;
    // A relative target resolves against the link's own folder, so that folder must stay open
    // until next is complete.
    if (const int error = LocateFrom(location.folder.get(), target, next)) return error;
    location = std::move(next);
  }
  return ELOOP;
}
