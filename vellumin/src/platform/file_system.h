#pragma once

#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <optional>

// A file time in nanoseconds since 1970-01-01 UTC.
using FileTime = std::int64_t;

// The date that "Keep date" keeps: Linux cannot set a birth time, and the modification time is the
// one that file managers and photo tools show. nullopt when the file cannot be reached.
std::optional<FileTime> GetModificationTime(const QString& path);
// Sets the modification time, leaving the access time alone. Returns 0 or the errno value.
int SetModificationTime(const QString& path, FileTime time);

// Permission bits (and set-id/sticky bits) of the file a path leads to; nullopt when missing.
std::optional<mode_t> GetFileMode(const QString& path);
bool SetFileMode(const QString& path, mode_t mode);
// "Read-only" is the absence of the owner's write bit. Making a writable file read-only takes away
// every write bit, making a read-only file writable gives back the owner's; a mode already in the
// wanted state comes back unchanged.
bool IsReadOnlyMode(mode_t mode);
mode_t WithReadOnly(mode_t mode, bool readOnly);

// Copies source to target unless target exists already. Returns whether a copy was made.
bool CopyFileIfAbsent(const QString& source, const QString& target);

// The real file behind a path, symbolic links followed (so that a rewrite keeps the link a link).
// Empty when the path leads nowhere.
QString ResolveFile(const QString& path);

// The XDG base folders, with their defaults when the variable is unset, empty or relative.
QString XdgDataHome();
QString XdgConfigHome();

// Writes a new content for an existing file without ever leaving it half written: the content goes
// to a temporary file in the same folder, is flushed to disk, takes the original's owner and
// permission bits, and is renamed over the original only by commit(). Until then, and on any
// failure, the original is untouched; the temporary file never outlives this object.
class FileReplacement {
 public:
  // Throws Exception when the temporary file cannot be created.
  explicit FileReplacement(const QString& target);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  void write(const char* data, std::size_t size);
  // Appends length bytes of the open file sourceFd from offset, inside the kernel where it can.
  void copyFrom(int sourceFd, off_t offset, off_t length);
  void commit();

 private:
  [[noreturn]] void fail(int error);

  QString target_;
  QString temporary_;
  int fd_ = -1;
};
