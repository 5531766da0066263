#include "file_system.h"

#include "errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

QString XdgHome(const char* variable, const char* fallback) {
  const QString value = qEnvironmentVariable(variable);
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return value;
  return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
}

}  // namespace

std::optional<FileTime> GetModificationTime(const QString& path) {
  struct stat info {};
  if (::stat(Native(path).constData(), &info) != 0) return std::nullopt;
  return FileTime{info.st_mtim.tv_sec} * kNanosecondsPerSecond + info.st_mtim.tv_nsec;
}

int SetModificationTime(const QString& path, FileTime time) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(time / kNanosecondsPerSecond);
  times[1].tv_nsec = static_cast<long>(time % kNanosecondsPerSecond);
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += kNanosecondsPerSecond;
    --times[1].tv_sec;
  }
  return ::utimensat(AT_FDCWD, Native(path).constData(), times, 0) == 0 ? 0 : errno;
}

std::optional<mode_t> GetFileMode(const QString& path) {
  struct stat info {};
  if (::stat(Native(path).constData(), &info) != 0) return std::nullopt;
  return info.st_mode & 07777;
}

bool SetFileMode(const QString& path, mode_t mode) {
  return ::chmod(Native(path).constData(), mode & 07777) == 0;
}

bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

mode_t WithReadOnly(mode_t mode, bool readOnly) {
  if (readOnly == IsReadOnlyMode(mode)) return mode;
  return readOnly ? mode & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH} : mode | S_IWUSR;
}

bool CopyFileIfAbsent(const QString& source, const QString& target) {
  if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) return false;
  return QFile::copy(source, target);
}

QString ResolveFile(const QString& path) {
  char* resolved = ::realpath(Native(path).constData(), nullptr);
  if (resolved == nullptr) return {};
  const QString result = QFile::decodeName(resolved);
  std::free(resolved);
  return result;
}

QString XdgDataHome() { return XdgHome("XDG_DATA_HOME", ".local/share"); }
QString XdgConfigHome() { return XdgHome("XDG_CONFIG_HOME", ".config"); }

FileReplacement::FileReplacement(const QString& target) : target_(target) {
  const QFileInfo info(target);
  QByteArray pattern = Native(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                              QStringLiteral(".XXXXXX"));
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) {
    throw CannotCreateFile(target, SystemErrorText(errno));
  }
  temporary_ = QFile::decodeName(pattern);
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.isEmpty()) ::unlink(Native(temporary_).constData());
}

void FileReplacement::fail(int error) {
  throw Exception(QStringLiteral("Cannot write file \"%1\". %2")
                      .arg(QDir::toNativeSeparators(target_), SystemErrorText(error)));
}

void FileReplacement::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void FileReplacement::copyFrom(int sourceFd, off_t offset, off_t length) {
  // copy_file_range keeps the data in the kernel (or shares extents); where the file systems
  // cannot do that, fall back to an ordinary read and write.
  bool inKernel = true;
  std::vector<char> buffer;
  while (length > 0) {
    if (inKernel) {
      const ssize_t copied =
          ::copy_file_range(sourceFd, &offset, fd_, nullptr, static_cast<std::size_t>(length), 0);
      if (copied > 0) {
        length -= copied;
        continue;
      }
      if (copied == 0) throw EReadError();
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) fail(errno);
      inKernel = false;
      buffer.resize(1 << 20);
    }
    const std::size_t chunk =
        std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(length));
    const ssize_t got = ::pread(sourceFd, buffer.data(), chunk, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw EReadError();
    write(buffer.data(), static_cast<std::size_t>(got));
    offset += got;
    length -= got;
  }
}

void FileReplacement::commit() {
  struct stat original {};
  if (::stat(Native(target_).constData(), &original) != 0) fail(errno);
  // The owner first: changing it clears the set-id bits that the mode then restores. Only root may
  // give a file away; for anyone else the file simply stays theirs, as with an in-place write.
  if (::fchown(fd_, original.st_uid, original.st_gid) != 0 && errno != EPERM) fail(errno);
  if (::fchmod(fd_, original.st_mode & 07777) != 0) fail(errno);
  if (::fsync(fd_) != 0) fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail(errno);
  if (::rename(Native(temporary_).constData(), Native(target_).constData()) != 0) fail(errno);
  temporary_.clear();
  // Make the rename itself durable; a folder that cannot be synced does not undo the save.
  const int folder =
      ::open(Native(QFileInfo(target_).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}
