#include "file_system.h"

#include "deferred_termination.h"
#include "errors.h"
#include "file_writer.h"
#include "temporary_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// How long a save waits for another save of the same file before it gives up. A save takes
// milliseconds; one held this long is stuck, and the user is told rather than left waiting.
constexpr std::chrono::seconds kRewriteLockWait(30);
constexpr std::chrono::milliseconds kLongestLockPause(20);
// What InputFile::open returns for a file that is not a regular one (no errno value says so).
constexpr int kNotRegular = -1;
// How often a save takes up the file anew when other saves keep replacing it under its name.
constexpr int kReopenAttempts = 100;

// Waits for the lock that every save holds on the file: operation LOCK_EX to save it, LOCK_SH to
// read it. Returns 0, EWOULDBLOCK when another save kept it too long, or the errno value.
int WaitForLock(int fd, int operation) {
  const auto deadline = std::chrono::steady_clock::now() + kRewriteLockWait;
  std::chrono::milliseconds pause(1);
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestLockPause);
  }
}

std::string NotRegularText(mode_t mode) {
  const char* kind = S_ISFIFO(mode)                   ? "a FIFO"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : "no regular file";
  return std::string("It is ") + kind + ", not a photo; nothing was read.";
}

std::string OpenFailureText(int error, mode_t mode) {
  switch (error) {
    case kNotRegular:
      return NotRegularText(mode);
    case EWOULDBLOCK:
      return "Another save of this file has not ended within " +
             std::to_string(kRewriteLockWait.count()) + " seconds; nothing was changed.";
    case ESTALE:
      return "Other programs kept replacing it while this save waited; nothing was changed.";
    default:
      return SystemErrorText(error);
  }
}

bool IsSameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

std::string XdgHome(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  // Without a usable HOME the fallback hangs from the root: ".config" then gives "//.config",
  // which Linux resolves as /.config.
  return std::string(home != nullptr && home[0] != '\0' ? home : "/") + '/' + fallback;
}

// The status of the file a path leads to, links followed.
std::optional<struct stat> StatusOf(const FilePath& path) {
  struct stat info {};
  // A path that fits needs no walk through its folders.
  if (path.bytes().size() < PATH_MAX) {
    if (::stat(path.bytes().c_str(), &info) != 0) return std::nullopt;
    return info;
  }
  FileLocation location;
  if (LocateFile(path, location) != 0 ||
      ::fstatat(location.folder.get(), location.name.c_str(), &info, 0) != 0) {
    return std::nullopt;
  }
  return info;
}

FileTime ToFileTime(const timespec& time) {
  return FileTime{time.tv_sec} * kNanosecondsPerSecond + time.tv_nsec;
}

[[noreturn]] void FailCopy(const FilePath& target, int error) {
  throw CannotCreateFile(target.text(), SystemErrorText(error));
}

}  // namespace

std::optional<FileTime> GetModificationTime(const FilePath& path) {
  const std::optional<struct stat> info = StatusOf(path);
  if (!info) return std::nullopt;
  return ToFileTime(info->st_mtim);
}

int SetModificationTime(const FilePath& path, FileTime time) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(time / kNanosecondsPerSecond);
  times[1].tv_nsec = static_cast<long>(time % kNanosecondsPerSecond);
  // Division truncates toward zero, so a time before 1970 can leave a negative remainder, which
  // utimensat refuses. A time of -1 splits into 0 s and -1 ns and becomes -1 s and 999999999 ns.
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += kNanosecondsPerSecond;
    --times[1].tv_sec;
  }
  FileLocation location;
  if (const int error = LocateFile(path, location)) return error;
  return ::utimensat(location.folder.get(), location.name.c_str(), times, 0) == 0 ? 0 : errno;
}

std::optional<mode_t> GetFileMode(const FilePath& path) {
  const std::optional<struct stat> info = StatusOf(path);
  if (!info) return std::nullopt;
  return info->st_mode & 07777;
}

bool SetFileMode(const FilePath& path, mode_t mode) {
  FileLocation location;
  return LocateFile(path, location) == 0 &&
         ::fchmodat(location.folder.get(), location.name.c_str(), mode & 07777, 0) == 0;
}

bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

mode_t WithReadOnly(mode_t mode, bool readOnly) {
  if (readOnly == IsReadOnlyMode(mode)) return mode;
  // The way back does not restore the group's and others' bits: 0664 made read-only is 0444, and
  // made writable again it is 0644.
  return readOnly ? mode & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH} : mode | S_IWUSR;
}

std::optional<FileIdentity> IdentifyFile(const FilePath& path) {
  const std::optional<struct stat> info = StatusOf(path);
  if (!info) return std::nullopt;
  return FileIdentity{info->st_dev, info->st_ino, info->st_size, ToFileTime(info->st_mtim)};
}

bool CopyFileIfAbsent(const InputFile& original, const FilePath& target) {
  FileLocation location;
  if (const int error = LocateFile(target, location)) FailCopy(target, error);
  struct stat present {};
  if (::fstatat(location.folder.get(), location.name.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0) {
    struct stat reached {};
    if (::fstatat(location.folder.get(), location.name.c_str(), &reached, 0) != 0) {
      throw CannotCreateFile(target.text(), "It is a link that leads nowhere.");
    }
    if (S_ISREG(reached.st_mode)) return false;
    throw CannotCreateFile(
        target.text(), S_ISDIR(reached.st_mode) ? "It is a folder." : "It is not a regular file.");
  }
  const DeferredTermination deferred;
  TemporaryFile copy;
  if (const int error = copy.create(location.folder.get(), S_IRUSR | S_IWUSR)) {
    FailCopy(target, error);
  }
  FileWriter writer(copy.fd());
  const timespec times[2] = {original.info().st_atim, original.info().st_mtim};
  if (const int error = writer.copyFrom(original.fd(), 0, original.info().st_size)) {
    FailCopy(target, error);
  }
  if (::fchmod(copy.fd(), original.info().st_mode & 0777) != 0 ||
      ::futimens(copy.fd(), times) != 0 || ::fsync(copy.fd()) != 0) {
    FailCopy(target, errno);
  }
  const int error = copy.linkAs(location.name);
  if (error == EEXIST) return false;  // made meanwhile by another run: the first copy is kept
  if (error != 0) FailCopy(target, error);
  return true;
}

InputFile::InputFile(const FilePath& path, Use use) {
  const int error = open(path, use);
  if (error != 0) throw CannotOpenFile(path.text(), OpenFailureText(error, info_.st_mode));
}

bool InputFile::setMode(mode_t mode) {
  if (::fchmod(fd_.get(), mode & 07777) != 0) return false;
  info_.st_mode = (info_.st_mode & ~mode_t{07777}) | (mode & 07777);
  return true;
}

int InputFile::open(const FilePath& path, Use use) {
  // Not blocking, so that a FIFO is refused instead of waited on; that flag changes nothing in
  // the reading of a regular file.
  const int flags = O_RDONLY | O_CLOEXEC | (use == Use::kAnyFile ? 0 : O_NONBLOCK);
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    if (const int error = LocateRealFile(path, location_)) return error;
    fd_.reset(::openat(location_.folder.get(), location_.name.c_str(), flags));
    if (!fd_) return errno;
    if (use != Use::kAnyFile) {
      if (const int error = WaitForLock(fd_.get(), use == Use::kRewrite ? LOCK_EX : LOCK_SH)) {
        return error;
      }
    }
    // Read under the lock: what the other save wrote is what this one works on.
    if (::fstat(fd_.get(), &info_) != 0) return errno;
    if (S_ISDIR(info_.st_mode)) return EISDIR;
    if (use != Use::kAnyFile && !S_ISREG(info_.st_mode)) return kNotRegular;
    if (use != Use::kRewrite) return 0;
    // Another save may have put a new file under the name while this one waited for the old.
    struct stat named {};
    if (::fstatat(location_.folder.get(), location_.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        IsSameFile(named, info_)) {
      return 0;
    }
  }
  return ESTALE;
}

std::string XdgDataHome() { return XdgHome("XDG_DATA_HOME", ".local/share"); }
std::string XdgConfigHome() { return XdgHome("XDG_CONFIG_HOME", ".config"); }
std::string XdgStateHome() { return XdgHome("XDG_STATE_HOME", ".local/state"); }
