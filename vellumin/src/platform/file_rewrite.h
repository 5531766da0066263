#pragma once
// The rewrite of a file with new content: a new file renamed over it, or in place with a recovery
// copy.

#include "file_location.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

// The new content of a file, in order: bytes of its own and ranges of the file's old content.
class NewContent {
 public:
  struct Piece {
    std::string bytes;  // written as they are, or, when empty,
    off_t offset = 0;   // this range of the old content
    off_t length = 0;
  };

  void append(std::string bytes);
  void appendOld(off_t offset, off_t length);
  off_t size() const { return size_; }
  const std::vector<Piece>& pieces() const { return pieces_; }

 private:
  std::vector<Piece> pieces_;
  off_t size_ = 0;
};

// What a rewrite works on: the real file (links followed), open for reading as old, with its
// status read from that descriptor. The ranges of a NewContent refer to old.
struct RewriteTarget {
  const FileLocation& location;
  int old;
  const struct stat& oldInfo;
  std::string shownName;  // for messages
  mode_t mode;  // the permission bits a new file is given (in place, the file keeps its own)
};

// Puts content in the file's place, in one of two ways:
// - a new file, complete and flushed, renamed over the old one: the file is the old one or the
//   new one at every moment, a kill included, and nothing else is left in the folder;
// - the old file overwritten, so that its inode (owner, group, mode, ACL, extended attributes,
//   other hard links) stays: taken when a new file could not carry all of it, the file has more
//   than one link, or the folder cannot be written. The new length is reserved first and the old
//   content kept as a recovery copy (recovery_copies.h), which records the file it was taken
//   from, until the new one is on disk; a failed write puts the old content back.
// SIGINT, SIGTERM, SIGHUP and SIGQUIT wait until it is done. With modificationTime the new content
// gets that time, else the time of the write. A content (or, in place, an old content) larger
// than the process may write (RLIMIT_FSIZE, "ulimit -f") is refused before anything is written.
// Throws Exception; after any failure the file holds its old content.
void RewriteFile(const RewriteTarget& target, const NewContent& content,
                 const std::optional<timespec>& modificationTime);
