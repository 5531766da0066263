#include "file_path.h"

#include <QFile>
#include <QUrl>

#include <unistd.h>

#include <cstdlib>

FilePath::FilePath(const QString& text) : bytes_(QFile::encodeName(text)) {}

FilePath FilePath::FromBytes(QByteArray bytes) {
  FilePath path;
  path.bytes_ = std::move(bytes);
  return path;
}

FilePath FilePath::FromUrl(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  return FromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString FilePath::text() const { return QFile::decodeName(bytes_); }

QUrl FilePath::url() const {
  QByteArray absolute = bytes_;
  if (!absolute.startsWith('/')) {
    char* folder = ::getcwd(nullptr, 0);
    if (folder != nullptr) absolute.prepend(QByteArray(folder) + '/');
    std::free(folder);
  }
  return QUrl::fromEncoded("file://" + absolute.toPercentEncoding("/"), QUrl::StrictMode);
}

QString FilePath::fileNameText() const {
  return QFile::decodeName(bytes_.mid(bytes_.lastIndexOf('/') + 1));
}
