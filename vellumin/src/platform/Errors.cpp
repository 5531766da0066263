/*
 * Builds file errors for the caller to throw, showing paths with the platform's separators.
 */
#include "Errors.h"

#include <QDir>
#include <cstring>

namespace vellumin {

QString SystemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

FileOpenError CannotOpenFile(const QString& path, const QString& reason) {
  // One arg call fills both places, so a "%2" inside the path stays as it is.
  return FileOpenError(
      QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
}

Error CannotCreateFile(const QString& path, const QString& reason) {
  return Error(
      QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
}

}  // namespace vellumin
