#include "file_head.h"

#include "file_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

QByteArray FileHead(const QString& fileName, qsizetype length) {
  // Not waiting for a FIFO's writer; a file that is no regular one would give its bytes to
  // this look only, so it is not read.
  const int file = ::open(FileNameBytes(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) return {};
  struct stat status {};
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(file);
    return {};
  }
  QByteArray head(length, '\0');
  qsizetype filled = 0;
  while (filled < length) {
    const ssize_t got = ::read(file, head.data() + filled, size_t(length - filled));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += got;
  }
  ::close(file);
  head.truncate(filled);
  return head;
}
