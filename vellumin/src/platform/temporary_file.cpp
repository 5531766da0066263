/*
 * Makes files that get their final name only at the end, and clears away those that ended runs
 * left. After create(), linkAs() and linkAsUnique() give a name that must be free, while replace()
 * takes over an existing one. An empty temporaryName_ means that there is no temporary name to
 * clean up, and each step that gives or drops that name keeps it so. The flock taken in create()
 * is what RemoveStaleTemporaries() tests before it unlinks a file.
 */
#include "temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <set>
#include <utility>

namespace {

constexpr char kPrefix[] = ".vellumin-";
constexpr char kSuffix[] = ".tmp";
constexpr int kRandomLength = 6;
constexpr char kRandomCharacters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Attempts at a free random name before giving up.
constexpr int kNameAttempts = 100;

// Six random letters and digits, to make a name unique.
std::string RandomNamePart() {
  thread_local std::mt19937 random(std::random_device{}());
  // sizeof counts the closing null too: 62 characters make it 63, so the last index to pick is 61.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kRandomCharacters - 2);
  std::string part;
  for (int i = 0; i < kRandomLength; ++i) part += kRandomCharacters[pick(random)];
  return part;
}

std::string RandomTemporaryName() { return kPrefix + RandomNamePart() + kSuffix; }

// Some of these values can have other causes as well; create() then tries a named file, whose own
// error is the one reported.
bool LacksAnonymousFiles(int error) {
  // O_TMPFILE unknown to the kernel or unsupported by the file system.
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

int LinkAnonymous(int fd, int folder, const std::string& name) {
  // The entry, /proc/self/fd/7 for descriptor 7, is a symbolic link; AT_SYMLINK_FOLLOW makes
  // linkat name the open file behind it instead of the link.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  if (errno != ENOENT) return errno;
  // Without /proc: linking a descriptor directly, which needs CAP_DAC_READ_SEARCH.
  return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

}  // namespace

TemporaryFile::~TemporaryFile() {
  // The descriptor closes only after this body, so the lock is still held while the name goes. The
  // folder descriptor is borrowed and must stay open until here.
  if (!temporaryName_.empty()) ::unlinkat(folder_, temporaryName_.c_str(), 0);
}

int TemporaryFile::create(int folder, mode_t mode) {
  folder_ = folder;
  fd_.reset(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (!fd_) {
    if (!LacksAnonymousFiles(errno)) return errno;
    // Success fills temporaryName_, which turns the later steps and the destructor to the named
    // file.
    if (const int error = CreateUniqueFile(folder, kPrefix, kSuffix, mode, fd_, temporaryName_)) {
      return error;
    }
  }
  // The lock tells this file from one of a killed run once it has a temporary name.
  return ::flock(fd_.get(), LOCK_EX) == 0 ? 0 : errno;
}

int TemporaryFile::nameTemporarily() {
  if (!temporaryName_.empty()) return 0;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = RandomTemporaryName();
    const int error = LinkAnonymous(fd_.get(), folder_, name);
    // Only a name that was really given is stored, as the destructor unlinks whatever stands here.
    if (error == 0) temporaryName_ = std::move(name);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

int TemporaryFile::linkAs(const std::string& name) {
  if (temporaryName_.empty()) return LinkAnonymous(fd_.get(), folder_, name);
  // linkat refuses an existing name, where a rename would overwrite it. The temporary name goes
  // only after the new one is there.
  if (::linkat(folder_, temporaryName_.c_str(), folder_, name.c_str(), 0) != 0) {
    return errno;
  }
  ::unlinkat(folder_, std::exchange(temporaryName_, {}).c_str(), 0);
  return 0;
}

int TemporaryFile::linkAsUnique(const std::string& stem, std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = stem + RandomNamePart();
    // A taken name leaves the file unchanged, so the next candidate can be tried on it.
    const int error = linkAs(candidate);
    if (error == 0) name = std::move(candidate);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

int TemporaryFile::replace(const std::string& name) {
  // A link cannot take over an existing name but a rename can, and that needs a name to start
  // from.
  if (const int error = nameTemporarily()) return error;
  if (::renameat(folder_, temporaryName_.c_str(), folder_, name.c_str()) != 0) {
    return errno;
  }
  temporaryName_.clear();
  return 0;
}

int CreateUniqueFile(int folder, const std::string& stem, const std::string& suffix, mode_t mode,
                     UniqueFd& fd, std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = stem;
    candidate.append(RandomNamePart()).append(suffix);
    // O_EXCL makes a taken name fail with EEXIST, even when it is a symbolic link, so no existing
    // file is opened.
    fd.reset(::openat(folder, candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW,
                      mode));
    if (fd) {
      name = std::move(candidate);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

bool IsTemporaryFileName(std::string_view name) {
  const std::size_t prefix = sizeof kPrefix - 1;
  const std::size_t suffix = sizeof kSuffix - 1;
  // The length is 10 + 6 + 4 = 20; checking it first keeps the substr below within the name.
  return name.size() == prefix + kRandomLength + suffix && name.starts_with(kPrefix) &&
         name.ends_with(kSuffix) &&
         name.substr(prefix, kRandomLength).find_first_not_of(kRandomCharacters) ==
             std::string_view::npos;
}

void RemoveStaleTemporaries(int folder) {
  struct stat folderInfo {};
  if (::fstat(folder, &folderInfo) != 0) return;
  static std::mutex mutex;
  static std::set<std::pair<dev_t, ino_t>> scanned;
  {
    const std::lock_guard lock(mutex);
    // Device and inode identify the folder however it was reached. The mutex covers only this set,
    // not the scan.
    if (!scanned.insert({folderInfo.st_dev, folderInfo.st_ino}).second) return;
  }
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  // On success the stream owns the descriptor and closedir closes it; on failure it must be closed
  // here.
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (!IsTemporaryFileName(entry->d_name)) continue;
    // O_NONBLOCK keeps a FIFO of such a name from blocking the open, and O_NOFOLLOW refuses a
    // link.
    const UniqueFd file(
        ::openat(listing, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // The two are compared after locking, because the name may have been moved or given to another
    // file since the open.
    struct stat opened {
    }, named{};
    // Unlocked means that the run which made it has ended without removing it.
    if (!file || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::fstatat(listing, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
      continue;
    }
    ::unlinkat(listing, entry->d_name, 0);
  }
  ::closedir(entries);
}
