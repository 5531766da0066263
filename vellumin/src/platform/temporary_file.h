#pragma once
// A temporary file that has no name until it is complete, and the removal of stale ones.

#include "unique_fd.h"

#include <string>
#include <string_view>

#include <sys/types.h>

// A new file in a folder that has no name until it is complete. It is made with O_TMPFILE where
// the file system can, so that a run killed meanwhile leaves nothing; otherwise, and for the
// moment between naming it and putting it in place, it is called ".vellumin-XXXXXX.tmp" and
// locked (flock) as long as it lives, so that one left by a killed run is told from one in use and
// removed by the next run (RemoveStaleTemporaries). A short name of its own, so that a temporary
// beside a 255-byte name still fits.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // In the folder (a descriptor, O_PATH will do), with the permission bits mode. Returns 0 or the
  // errno value.
  int create(int folder, mode_t mode);
  int fd() const { return fd_.get(); }
  // Gives the file the name, which must not exist yet (EEXIST then). Returns 0 or the errno value.
  int linkAs(const std::string& name);
  // Gives the file a name of stem and six random letters and digits that is free, and returns it
  // in name. Returns 0 or the errno value.
  int linkAsUnique(const std::string& stem, std::string& name);
  // Puts the file in the place of name in one step. Returns 0 or the errno value.
  int replace(const std::string& name);

 private:
  int nameTemporarily();

  int folder_ = -1;
  UniqueFd fd_;
  std::string temporaryName_;  // empty while the file has no name of ours
};

// Creates a new file named stem, six random letters and digits, and suffix, in the folder, with
// other letters while a name is taken. Returns 0 or the errno value.
int CreateUniqueFile(int folder, const std::string& stem, const std::string& suffix, mode_t mode,
                     UniqueFd& fd, std::string& name);

// Whether the name is one that TemporaryFile gives.
bool IsTemporaryFileName(std::string_view name);

// Removes the temporary files in the folder that no live run holds: those of a killed one. Looks
// at each folder once in a process, so that many files saved in one folder cost one scan.
void RemoveStaleTemporaries(int folder);
