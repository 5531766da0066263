#pragma once
// File dates, modes and identity, the backup copy, the locked input file, and the XDG folders.

#include "file_location.h"
#include "file_path.h"
#include "unique_fd.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// A file time in nanoseconds since 1970-01-01 UTC.
using FileTime = std::int64_t;

// Every path below is taken as bytes and reached through its folder (FileLocation), so names
// that are not valid text and paths longer than PATH_MAX work.

// The date that "Keep date" keeps: Linux cannot set a birth time, and the modification time is the
// one that file managers and photo tools show. nullopt when the file cannot be reached.
std::optional<FileTime> GetModificationTime(const FilePath& path);
// Sets the modification time, leaving the access time alone. Returns 0 or the errno value.
int SetModificationTime(const FilePath& path, FileTime time);

// Permission bits (and set-id/sticky bits) of the file a path leads to; nullopt when missing.
std::optional<mode_t> GetFileMode(const FilePath& path);
bool SetFileMode(const FilePath& path, mode_t mode);
// "Read-only" is the absence of the owner's write bit. Making a writable file read-only takes away
// every write bit, making a read-only file writable gives back the owner's; a mode already in the
// wanted state comes back unchanged.
bool IsReadOnlyMode(mode_t mode);
mode_t WithReadOnly(mode_t mode, bool readOnly);

// What tells one version of a file from another: another program that rewrites it changes at
// least one of these.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  FileTime modificationTime = 0;
  bool operator==(const FileIdentity&) const = default;
};
// nullopt when the file cannot be reached.
std::optional<FileIdentity> IdentifyFile(const FilePath& path);

// A file opened for reading by its path, links followed. Throws EFOpenError ("Cannot open file").
class InputFile {
 public:
  enum class Use {
    kAnyFile,  // whatever can be read: a pipe or a device too
    kRegular,  // a regular file; anything else (a FIFO, a device, a folder) is refused unread, so
               // that opening it cannot block. Held under a shared lock, so that a save of it
               // under way (kRewrite) is waited for and never read half-written.
    kRewrite,  // a regular file about to be rewritten: held under an exclusive lock (flock) that
               // every save takes for its whole read and rewrite, so that two saves of one file,
               // in two processes or through two hard links, follow each other and never mix.
               // Another save of the file is waited for; the file read is the one under the name
               // once the lock is held.
  };

  InputFile(const FilePath& path, Use use);

  int fd() const { return fd_.get(); }
  // Sets the file's permission bits. Returns whether that worked.
  bool setMode(mode_t mode);
  // The status of the file as opened (and its mode as set).
  const struct stat& info() const { return info_; }
  // Where the file itself is (the end of any links).
  const FileLocation& location() const { return location_; }

 private:
  // Returns 0, the errno value, or kNotRegular.
  int open(const FilePath& path, Use use);

  FileLocation location_;
  UniqueFd fd_;
  struct stat info_ {};
};

// Copies the file to target, as a file copy does: content, permission bits, access and
// modification times. The copy appears complete or not at all, and only when target does not
// exist yet (a regular file there is an earlier copy, kept). Returns whether a copy was made;
// throws EFCreateError naming target when it cannot be made, or when target is something else
// (a folder, a link that leads nowhere).
bool CopyFileIfAbsent(const InputFile& source, const FilePath& target);

// The XDG base folders (bytes), with their defaults when the variable is unset, empty or
// relative.
std::string XdgDataHome();
std::string XdgConfigHome();
std::string XdgStateHome();
