#pragma once
// A path as the bytes the system holds, made text only to be shown.

#include <string>
#include <utility>

// A file's path as the system has it: bytes, which need not be valid text in the locale's
// encoding. A name such as "bad\xFF\xFE.jpg" has no faithful text (it would decode to U+FFFD and
// lead to another file), so paths travel as bytes and become text only to be shown.
class FilePath {
 public:
  FilePath() = default;
  FilePath(std::string bytes) : bytes_(std::move(bytes)) {}
  FilePath(const char* bytes) : bytes_(bytes) {}

  const std::string& bytes() const { return bytes_; }
  // For captions and messages only (UTF-8): bytes that are not valid UTF-8 show as U+FFFD.
  std::string text() const;
  bool isEmpty() const { return bytes_.empty(); }
  // The last component, for the window's caption.
  std::string fileNameText() const;
  FilePath withSuffix(const char* suffix) const { return bytes_ + suffix; }

  bool operator==(const FilePath& other) const = default;

 private:
  std::string bytes_;
};
