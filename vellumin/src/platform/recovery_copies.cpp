#include "recovery_copies.h"

#include "file_system.h"
#include "file_writer.h"
#include "temporary_file.h"
#include "unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace {

constexpr char kAttribute[] = "user.vellumin.original";
constexpr char kSidecarSuffix[] = ".original";
// A record is two numbers and a path; a longer one is no record of ours.
constexpr std::size_t kMaxRecordBytes = 1 << 16;

// "DEVICE INODE PATH": the numbers in decimal, the path's bytes up to the end.
std::string Encoded(const CopiedFile& original) {
  return std::to_string(original.device) + ' ' + std::to_string(original.inode) + ' ' +
         original.path;
}

std::optional<CopiedFile> Decoded(std::string_view record) {
  CopiedFile original;
  for (auto* number : {&original.device, &original.inode}) {
    const std::size_t space = record.find(' ');
    const std::string_view digits = record.substr(0, space);
    if (space == std::string_view::npos || digits.empty() ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    *number = std::strtoull(std::string(digits).c_str(), nullptr, 10);
    record.remove_prefix(space + 1);
  }
  original.path = record;
  return original;
}

// The absolute path of an open folder, as the system resolved it; empty when it cannot tell
// (a path longer than the system shows).
std::string FolderPathOf(int folder) {
  const std::string self = "/proc/self/fd/" + std::to_string(folder);
  std::string path(4096, '\0');
  const ssize_t length = ::readlink(self.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/') return {};
  path.resize(static_cast<std::size_t>(length));
  return path == "/" ? std::string() : path;
}

std::optional<std::string> AttributeRecord(int copy) {
  std::string record(kMaxRecordBytes, '\0');
  const ssize_t length = ::fgetxattr(copy, kAttribute, record.data(), record.size());
  if (length < 0) return std::nullopt;
  record.resize(static_cast<std::size_t>(length));
  return record;
}

std::optional<std::string> SidecarRecord(int folder, const std::string& copyName) {
  const UniqueFd sidecar(::openat(folder, SidecarName(copyName).c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!sidecar) return std::nullopt;
  std::string record(kMaxRecordBytes, '\0');
  const ssize_t length = ::read(sidecar.get(), record.data(), record.size());
  if (length < 0) return std::nullopt;
  record.resize(static_cast<std::size_t>(length));
  return record;
}

bool IsSidecarName(std::string_view name) {
  return name.size() > sizeof kSidecarSuffix - 1 && name.ends_with(kSidecarSuffix);
}

// A sidecar outlives its copy when the copy was put back by hand, or a save was stopped between
// removing the two. A save names its copy before it writes the sidecar, so one without a copy is
// no save's any more.
void RemoveIfOrphan(int folder, const std::string& sidecarName) {
  const std::string copyName =
      sidecarName.substr(0, sidecarName.size() - (sizeof kSidecarSuffix - 1));
  struct stat info {};
  if (::fstatat(folder, copyName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    ::unlinkat(folder, sidecarName.c_str(), 0);
  }
}

// The copy under the name, unless a save still holds it (its lock, see TemporaryFile).
std::optional<LeftCopy> LeftCopyNamed(int folder, const std::string& name) {
  const UniqueFd copy(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!copy || ::fstat(copy.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::flock(copy.get(), LOCK_SH | LOCK_NB) != 0) {
    return std::nullopt;
  }
  LeftCopy left{RecoveryFolder() + '/' + name, std::nullopt, false};
  std::optional<std::string> record = AttributeRecord(copy.get());
  if (!record) record = SidecarRecord(folder, name);
  if (record) left.original = Decoded(*record);
  struct stat now {};
  left.originalIsThere = left.original && !left.original->path.empty() &&
                         ::stat(left.original->path.c_str(), &now) == 0 &&
                         now.st_dev == left.original->device && now.st_ino == left.original->inode;
  return left;
}

}  // namespace

std::string RecoveryFolder() { return XdgStateHome() + "/vellumin/recovery"; }

CopiedFile CopiedFileAt(const FileLocation& location, const struct stat& info) {
  const std::string folder = FolderPathOf(location.folder.get());
  return {folder.empty() ? std::string() : folder + '/' + location.name, info.st_dev, info.st_ino};
}

int RecordCopiedFile(int copy, const CopiedFile& original) {
  const std::string record = Encoded(original);
  return ::fsetxattr(copy, kAttribute, record.data(), record.size(), 0) == 0 ? 0 : errno;
}

int WriteCopiedFileSidecar(int folder, const std::string& copyName, const CopiedFile& original) {
  const std::string name = SidecarName(copyName);
  const UniqueFd sidecar(::openat(folder, name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  S_IRUSR | S_IWUSR));
  if (!sidecar) return errno;
  const std::string record = Encoded(original);
  FileWriter writer(sidecar.get());
  int error = writer.write(record.data(), record.size());
  if (error == 0 && ::fsync(sidecar.get()) != 0) error = errno;
  // Never a part of a record.
  if (error != 0) ::unlinkat(folder, name.c_str(), 0);
  return error;
}

std::string SidecarName(const std::string& copyName) { return copyName + kSidecarSuffix; }

std::vector<LeftCopy> LeftRecoveryCopies() {
  std::vector<LeftCopy> copies;
  const int listing = ::open(RecoveryFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return copies;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return copies;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || IsTemporaryFileName(name)) continue;
    if (IsSidecarName(name)) {
      RemoveIfOrphan(listing, name);
      continue;
    }
    if (std::optional<LeftCopy> copy = LeftCopyNamed(listing, name)) {
      copies.push_back(std::move(*copy));
    }
  }
  ::closedir(entries);
  std::sort(copies.begin(), copies.end(),
            [](const LeftCopy& one, const LeftCopy& other) { return one.path < other.path; });
  return copies;
}
