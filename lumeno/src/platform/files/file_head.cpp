#include "file_head.h"

#include "file_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

QByteArray FileHead(const QString& fileName, qsizetype length) {
  const int file = ::open(FileNameBytes(fileName).constData(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};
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
