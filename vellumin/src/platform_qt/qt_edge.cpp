/*
 * Converts between Qt's strings and URLs and the byte paths of the file layer.
 */
#include "qt_edge.h"

#include <QByteArray>
#include <QFile>
#include <QUrl>

#include <unistd.h>

#include <cstdlib>

FilePath ToFilePath(const QString& text) { return QFile::encodeName(text).toStdString(); }

FilePath FilePathFromUrl(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

QUrl FileUrl(const FilePath& path) {
  QByteArray absolute = QByteArray::fromStdString(path.bytes());
  if (!absolute.startsWith('/')) {
    // getcwd allocates the buffer itself when given null, so it is freed here; if it fails, the
    // path stays relative.
    char* folder = ::getcwd(nullptr, 0);
    if (folder != nullptr) absolute.prepend(QByteArray(folder) + '/');
    std::free(folder);
  }
  return QUrl::fromEncoded("file://" + absolute.toPercentEncoding("/"), QUrl::StrictMode);
}
