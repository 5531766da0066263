/*
 * Reads and sets the times and permission bits of files, makes one-time copies, opens files for
 * reading and finds the XDG base folders. Functions that take a path first have it resolved into
 * an open folder and a name, then make the system call on that pair. CopyFileIfAbsent fills a
 * temporary file through a FileWriter and gives it the final name last. Times are one signed count
 * of nanoseconds, split into seconds and a remainder only for the system call that sets them.
 */
#include "file_system.h"

#include "deferred_termination.h"
#include "errors.h"
#include "file_writer.h"
#include "temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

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
  FileLocation location;
  struct stat info {};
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

bool CopyFileIfAbsent(const FilePath& source, const FilePath& target) {
  FileLocation location;
  if (const int error = LocateFile(target, location)) FailCopy(target, error);
  struct stat present {};
  // Links are not followed, so even a dangling link counts as present. This check only spares
  // needless copying; linkAs below decides when two runs race.
  if (::fstatat(location.folder.get(), location.name.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0) {
    return false;
  }
  const InputFile original(source);
  // Declared before copy and therefore destroyed after it, so the deferral lasts until copy's
  // destructor has run.
  const DeferredTermination deferred;
  TemporaryFile copy;
  // The temporary file is made in the target's own folder because a hard link cannot cross file
  // systems. It stays private to the owner until fchmod gives it the source's bits.
  if (const int error = copy.create(location.folder.get(), S_IRUSR | S_IWUSR)) {
    FailCopy(target, error);
  }
  FileWriter writer(copy.fd());
  const timespec times[2] = {original.info().st_atim, original.info().st_mtim};
  if (const int error = writer.copyFrom(original.fd(), 0, original.info().st_size)) {
    FailCopy(target, error);
  }
  // The times are set after the last write, which would otherwise change them again, and fsync
  // follows so that content, mode and times are on disk before the name appears. The mask leaves
  // out set-id and sticky bits.
  if (::fchmod(copy.fd(), original.info().st_mode & 0777) != 0 ||
      ::futimens(copy.fd(), times) != 0 || ::fsync(copy.fd()) != 0) {
    FailCopy(target, errno);
  }
  const int error = copy.linkAs(location.name);
  if (error == EEXIST) return false;  // made meanwhile by another run: the first copy is kept
  if (error != 0) FailCopy(target, error);
  return true;
}

InputFile::InputFile(const FilePath& path) {
  int error = LocateRealFile(path, location_);
  if (error == 0) {
    fd_.reset(::openat(location_.folder.get(), location_.name.c_str(), O_RDONLY | O_CLOEXEC));
    error = !fd_ || ::fstat(fd_.get(), &info_) != 0 ? errno : 0;
  }
  // A folder can be opened with O_RDONLY and fails only when read, so it is refused here.
  if (error == 0 && S_ISDIR(info_.st_mode)) error = EISDIR;
  if (error != 0) throw CannotOpenFile(path.text(), SystemErrorText(error));
}

std::string XdgDataHome() { return XdgHome("XDG_DATA_HOME", ".local/share"); }
std::string XdgConfigHome() { return XdgHome("XDG_CONFIG_HOME", ".config"); }
std::string XdgStateHome() { return XdgHome("XDG_STATE_HOME", ".local/state"); }
