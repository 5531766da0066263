#include "save_comment.h"

#include "JPEG_Utils.h"
#include "file_system.h"

#include <QScopeGuard>

#include <optional>

void SaveJpegComment(const QString& fileName, const QByteArray& comment,
                     const SaveOptions& options) {
  CheckCommentSize(fileName, comment);
  const std::optional<mode_t> attributes = GetFileMode(fileName);
  if (attributes) SetFileMode(fileName, WithReadOnly(*attributes, false));
  const auto restoreAttributes = qScopeGuard([&] {
    if (attributes) SetFileMode(fileName, WithReadOnly(*attributes, options.readOnly));
  });
  if (options.backup) CopyFileIfAbsent(fileName, fileName + QStringLiteral(".bak"));
  WriteJpegComment(fileName, comment, options.keepDate);
}
