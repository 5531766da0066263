/*
 * Writes at an offset that the writer keeps itself, leaving the descriptor's own offset alone.
 * write repeats pwrite until all bytes are out. copyFrom lets the kernel copy first and, where
 * that cannot work, sends the rest through a buffer and write.
 */
#include "file_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

constexpr std::size_t kBufferBytes = 1 << 20;

// copy_file_range cannot work between these two files; an ordinary read and write can.
bool NeedsOrdinaryCopy(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP;
}

}  // namespace

int FileWriter::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd_, data, size, position_);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    position_ += written;
  }
  return 0;
}

int FileWriter::copyFrom(int source, off_t offset, off_t length) {
  // copy_file_range keeps the data in the kernel (or shares extents).
  while (length > 0) {
    // The call advances offset and position_ by what it copied, so the loop below can take over in
    // the middle of a range.
    const ssize_t copied =
        ::copy_file_range(source, &offset, fd_, &position_, static_cast<std::size_t>(length), 0);
    if (copied > 0) {
      length -= copied;
      continue;
    }
    // length is still above zero here, so a result of zero means that the source is shorter than
    // the range.
    if (copied == 0) return ENODATA;
    if (errno == EINTR) continue;
    if (!NeedsOrdinaryCopy(errno)) return errno;
    break;
  }
  std::vector<char> buffer(length > 0 ? kBufferBytes : 0);
  while (length > 0) {
    const std::size_t chunk = std::min(buffer.size(), static_cast<std::size_t>(length));
    const ssize_t got = ::pread(source, buffer.data(), chunk, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return ENODATA;
    if (const int error = write(buffer.data(), static_cast<std::size_t>(got))) return error;
    offset += got;
    length -= got;
  }
  return 0;
}
