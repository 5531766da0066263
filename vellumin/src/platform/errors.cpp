#include "errors.h"

#include <QDir>

#include <cstring>

QString SystemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

EFOpenError CannotOpenFile(const QString& path, const QString& reason) {
  return EFOpenError(
      QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
}

EFCreateError CannotCreateFile(const QString& path, const QString& reason) {
  return EFCreateError(
      QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
}
