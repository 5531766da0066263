#include "file_attributes.h"

#include <QByteArray>
#include <QList>

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace {

using Attributes = std::map<QByteArray, QByteArray>;

// Reads a list or a value that may grow between asking for its size and reading it.
template <typename Read>
bool ReadGrowing(Read read, QByteArray& bytes) {
  for (;;) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return false;
    bytes.resize(size);
    if (size == 0) return true;
    const ssize_t got = read(bytes.data(), static_cast<std::size_t>(size));
    if (got >= 0) {
      bytes.resize(got);
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool ReadAttributes(int fd, Attributes& attributes) {
  QByteArray names;
  if (!ReadGrowing([fd](char* data, std::size_t size) { return ::flistxattr(fd, data, size); },
                   names)) {
    // A file system without extended attributes: the file has none.
    return errno == ENOTSUP;
  }
  for (const QByteArray& name : names.split('\0')) {
    if (name.isEmpty()) continue;
    QByteArray value;
    if (!ReadGrowing(
            [fd, &name](char* data, std::size_t size) {
              return ::fgetxattr(fd, name.constData(), data, size);
            },
            value)) {
      return false;
    }
    attributes[name] = value;
  }
  return true;
}

}  // namespace

bool CarryOwnerAndAttributes(int original, const struct stat& originalInfo, int copy) {
  struct stat copyInfo {};
  if (::fstat(copy, &copyInfo) != 0) return false;
  if ((copyInfo.st_uid != originalInfo.st_uid || copyInfo.st_gid != originalInfo.st_gid) &&
      ::fchown(copy, originalInfo.st_uid, originalInfo.st_gid) != 0) {
    return false;
  }
  Attributes wanted, present;
  if (!ReadAttributes(original, wanted) || !ReadAttributes(copy, present)) return false;
  for (const auto& [name, value] : present) {
    if (!wanted.count(name) && ::fremovexattr(copy, name.constData()) != 0) return false;
  }
  for (const auto& [name, value] : wanted) {
    const auto found = present.find(name);
    if (found != present.end() && found->second == value) continue;
    if (::fsetxattr(copy, name.constData(), value.constData(),
                    static_cast<std::size_t>(value.size()), 0) != 0) {
      return false;
    }
  }
  Attributes carried;
  return ReadAttributes(copy, carried) && carried == wanted;
}

bool CarryMode(int copy, mode_t mode) {
  struct stat info {};
  return ::fchmod(copy, mode & 07777) == 0 && ::fstat(copy, &info) == 0 &&
         (info.st_mode & 07777) == (mode & 07777);
}
