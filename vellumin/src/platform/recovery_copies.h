#pragma once
// The recovery folder: the copies of old content that in-place rewrites keep there, what each
// copy records of the file it was taken from, and the copies that stopped runs left behind.

#include "file_location.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// Where recovery copies of in-place rewrites are kept: $XDG_STATE_HOME/vellumin/recovery
// (~/.local/state by default).
std::string RecoveryFolder();

// The file a recovery copy was taken from: its absolute path (bytes, links resolved; empty when
// the system cannot tell it) and its device and inode, which tell whether the path still leads
// to it.
struct CopiedFile {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};

CopiedFile CopiedFileAt(const FileLocation& location, const struct stat& info);

// Records on the copy, before it is named, the file it was taken from: the extended attribute
// user.vellumin.original. Returns 0 or the errno value; where the file system refuses it (no user
// attributes, or a path longer than an attribute holds), the record goes in a sidecar instead.
int RecordCopiedFile(int copy, const CopiedFile& original);
// The record as a flushed file of its own beside the named copy: its name + ".original".
int WriteCopiedFileSidecar(int folder, const std::string& copyName, const CopiedFile& original);
std::string SidecarName(const std::string& copyName);

// A recovery copy that no save holds any more: one left by a run stopped in the middle of an
// in-place rewrite (kill -9, a power loss).
struct LeftCopy {
  std::string path;                    // of the copy (bytes)
  std::optional<CopiedFile> original;  // nullopt when the copy records none
  bool originalIsThere = false;        // original->path still leads to that device and inode
};

// The left copies in the recovery folder, by name; none when the folder does not exist. Removes
// the sidecars of copies that were put back.
std::vector<LeftCopy> LeftRecoveryCopies();
