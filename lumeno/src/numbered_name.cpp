/*
 * Finds free names for copies. CopyName settles the extension, NumberedCopyName adds what counts
 * as taken, and the UniqueFileName that is given a test does the counting. Nothing is created or
 * reserved here.
 */
#include "numbered_name.h"

#include "file_io.h"
#include "format_registry.h"
#include "save_by_extension.h"

QString UniqueFileName(const QString& fileName) { return UniqueFileName(fileName, IsFile); }

QString CopyName(const QString& fileName, const QString& format) {
  // mid(1) drops the dot, as the extension is passed on without one.
  const QString extension =
      format.isEmpty() ? SiblingExtension(ExtractFileExt(fileName).mid(1)) : format;
  return SaveNameByExtension(ChangeFileExt(fileName, QLatin1Char('.') + extension),
                             kUnwrittenFormatExt);
}

QString NumberedCopyName(const QString& loadedFile,
                         const std::function<bool(const QString&)>& promised,
                         const QString& format) {
  const QString base = CopyName(loadedFile, format);
  // The name itself counts as taken, so that a copy is always numbered.
  return UniqueFileName(base, [&](const QString& name) {
    return name == base || IsFile(name) || IsFolder(name) || (promised && promised(name));
  });
}

QString UniqueFileName(const QString& fileName, const std::function<bool(const QString&)>& taken) {
  if (!taken(fileName)) return fileName;
  const QString extension = ExtractFileExt(fileName);
  for (int n = 1;; ++n) {
    // The number goes in as part of the new extension: for beach.jpg, ".jpg" is replaced by
    // "[1].jpg", giving beach[1].jpg.
    QString candidate = ChangeFileExt(fileName, QStringLiteral("[%1]%2").arg(n).arg(extension));
    if (!taken(candidate)) return candidate;
  }
}
