#include "numbered_name.h"

#include "file_io.h"
#include "format_registry.h"

QString UniqueFileName(const QString& fileName) { return UniqueFileName(fileName, IsFile); }

QString NumberedCopyName(const QString& loadedFile) {
  const QString extension = ExtractFileExt(loadedFile).mid(1);
  const QString sibling = SiblingExtension(extension);
  if (sibling == extension) return UniqueFileName(loadedFile);
  // The sibling's own name counts as taken, so that the copy is numbered as Save's always is.
  const QString base = ChangeFileExt(loadedFile, QLatin1Char('.') + sibling);
  return UniqueFileName(base, [&](const QString& name) { return name == base || IsFile(name); });
}

QString UniqueFileName(const QString& fileName, const std::function<bool(const QString&)>& taken) {
  if (!taken(fileName)) return fileName;
  const QString extension = ExtractFileExt(fileName);
  for (int n = 1;; ++n) {
    QString candidate = ChangeFileExt(fileName, QStringLiteral("[%1]%2").arg(n).arg(extension));
    if (!taken(candidate)) return candidate;
  }
}
