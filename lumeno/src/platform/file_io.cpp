#include "file_io.h"

#include "types.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QByteArray ReadFileBytes(const QString& fileName) {
  QFile file(fileName);
  if (QFileInfo(fileName).isDir())
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". Is a directory").arg(fileName));
  if (!file.open(QIODevice::ReadOnly))
    throw EFOpenError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
  return file.readAll();
}

void SaveBytesToFile(const QString& fileName, const QByteArray& data) {
  if (QFileInfo(fileName).isDir())
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". Is a directory").arg(fileName));
  QSaveFile file(fileName);
  const auto fail = [&] {
    throw EFCreateError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
  };
  if (!file.open(QIODevice::WriteOnly)) fail();
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    fail();
  }
  if (!file.commit()) fail();
}
