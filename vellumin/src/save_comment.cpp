#include "save_comment.h"

#include "JPEG_Utils.h"
#include "deferred_termination.h"
#include "file_system.h"

#include <optional>

void SaveJpegComment(const FilePath& fileName, const std::string& comment,
                     const SaveOptions& options) {
  CheckCommentSize(fileName.text(), comment);
  // First, so that a backup that cannot be made stops the save before the file is touched.
  if (options.backup) CopyFileIfAbsent(fileName, fileName.withSuffix(".bak"));
  // The file is made writable for the rewrite: a Ctrl+C meanwhile waits until its own mode is
  // back, as well as for the rewrite itself.
  const DeferredTermination deferred;
  const std::optional<mode_t> attributes = GetFileMode(fileName);
  if (attributes) SetFileMode(fileName, WithReadOnly(*attributes, false));
  const auto restoreAttributes = [&] {
    if (attributes) SetFileMode(fileName, WithReadOnly(*attributes, options.readOnly));
  };
  try {
    WriteJpegComment(fileName, comment, options.keepDate);
  } catch (...) {
    restoreAttributes();
    throw;
  }
  restoreAttributes();
}
