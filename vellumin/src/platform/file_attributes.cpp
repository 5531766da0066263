/*
 * Makes a copy match its original in owner, extended attributes and permission bits, working on
 * open descriptors. Each of the two entry points reads the result back, so true means the match
 * was seen and not merely requested.
 */
#include "file_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

namespace {

using Attributes = std::map<std::string, std::string>;

// Reads a list or a value that may grow between asking for its size and reading it.
template <typename Read>
bool ReadGrowing(Read read, std::string& bytes) {
  // A size of 0 asks for the length alone. If the data grows before the second call, that call
  // fails with ERANGE and the loop asks again; if it shrinks, the second resize cuts the rest: 40
  // bytes announced and 25 read leave 25.
  for (;;) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return false;
    bytes.resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got = read(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool ReadAttributes(int fd, Attributes& attributes) {
  std::string names;
  if (!ReadGrowing([fd](char* data, std::size_t size) { return ::flistxattr(fd, data, size); },
                   names)) {
    // A file system without extended attributes: the file has none.
    return errno == ENOTSUP;
  }
  // The names, each ended by a NUL.
  for (std::size_t start = 0, end = 0; start < names.size(); start = end + 1) {
    // For "user.a\0user.b\0" the names span 0 to 6 and 7 to 13; the next start, 14, ends the loop.
    end = names.find('\0', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(start, end - start);
    if (name.empty()) continue;
    std::string value;
    if (!ReadGrowing(
            [fd, &name](char* data, std::size_t size) {
              return ::fgetxattr(fd, name.c_str(), data, size);
            },
            value)) {
      return false;
    }
    attributes[name] = std::move(value);
  }
  return true;
}

}  // namespace

bool CarryOwnerAndAttributes(int original, const struct stat& originalInfo, int copy) {
  struct stat copyInfo {};
  if (::fstat(copy, &copyInfo) != 0) return false;
  // The owner comes before the attributes, because Linux drops a file's capability attribute when
  // its owner changes.
  if ((copyInfo.st_uid != originalInfo.st_uid || copyInfo.st_gid != originalInfo.st_gid) &&
      ::fchown(copy, originalInfo.st_uid, originalInfo.st_gid) != 0) {
    return false;
  }
  Attributes wanted, present;
  if (!ReadAttributes(original, wanted) || !ReadAttributes(copy, present)) return false;
  for (const auto& [name, value] : present) {
    if (!wanted.count(name) && ::fremovexattr(copy, name.c_str()) != 0) return false;
  }
  for (const auto& [name, value] : wanted) {
    const auto found = present.find(name);
    // An equal value is left alone, as setting it again could be refused for an attribute that
    // only the system may write.
    if (found != present.end() && found->second == value) continue;
    if (::fsetxattr(copy, name.c_str(), value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  Attributes carried;
  // Comparing the whole sets also catches an attribute that was added or altered while the others
  // were set.
  return ReadAttributes(copy, carried) && carried == wanted;
}

bool CarryMode(int copy, mode_t mode) {
  struct stat info {};
  // The mask removes the file type, so 0100644 compares as 0644. The check is needed because
  // fchmod can succeed and still drop the set-group-ID bit when the caller is not in the file's
  // group.
  return ::fchmod(copy, mode & 07777) == 0 && ::fstat(copy, &info) == 0 &&
         (info.st_mode & 07777) == (mode & 07777);
}
