#include "save_comment.h"

#include "JPEG_Utils.h"
#include "deferred_termination.h"
#include "file_system.h"

FileComment::FileComment(std::vector<std::string> commentLines)
    : lines(std::move(commentLines)), codePage(CodePage::ForLines(lines)) {}

std::vector<std::string> FileComment::text() const {
  std::vector<std::string> decoded;
  decoded.reserve(lines.size());
  for (const std::string& line : lines) decoded.push_back(codePage.decode(line));
  return decoded;
}

namespace {

// The file's comment as read, with what the reading read past.
FileComment CommentOf(JpegFile& file) {
  FileComment comment(file.commentLines());
  comment.warnings = file.warnings();
  return comment;
}

}  // namespace

FileComment LoadComment(const FilePath& fileName) {
  JpegFile file(fileName, InputFile::Use::kRegular);
  return CommentOf(file);
}

FileComment SaveJpegComment(const FilePath& fileName, const CommentFor& commentFor,
                            const SaveOptions& options) {
  JpegFile file(fileName, InputFile::Use::kRewrite);
  FileComment present = CommentOf(file);
  const std::string comment = commentFor(present);
  CheckCommentSize(fileName.text(), comment);
  const mode_t final = WithReadOnly(file.file().info().st_mode & 07777, options.readOnly);
  if (!options.rewriteUnchanged &&
      JoinCommentLines(present.lines, "\r\n") == CommentText(comment)) {
    file.file().setMode(final);
    return present;
  }
  // First, so that a backup that cannot be made stops the save before the file is touched.
  if (options.backup) CopyFileIfAbsent(file.file(), fileName.withSuffix(".bak"));
  // The file is made writable for the rewrite: a Ctrl+C meanwhile waits until its own mode is
  // back, as well as for the rewrite itself. A new file gets the final mode before it takes the
  // old one's place; a file rewritten in place (or left as it was) gets it afterwards, still under
  // the save's lock.
  const DeferredTermination deferred;
  file.file().setMode(WithReadOnly(file.file().info().st_mode, false));
  try {
    file.writeComment(comment, options.keepDate, final);
  } catch (...) {
    file.file().setMode(final);
    throw;
  }
  file.file().setMode(final);
  FileComment saved(SplitCommentLines(comment));
  saved.warnings = file.warnings();
  return saved;
}

FileComment SaveJpegComment(const FilePath& fileName, const std::string& comment,
                            const SaveOptions& options) {
  return SaveJpegComment(
      fileName, [&comment](const FileComment&) { return comment; }, options);
}
