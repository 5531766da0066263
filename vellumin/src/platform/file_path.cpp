/*
 * Turns path bytes into text for display; a path ending in '/' has no file name to show.
 */
#include "file_path.h"

#include "utf8.h"

std::string FilePath::text() const { return ValidUtf8(bytes_); }

std::string FilePath::fileNameText() const {
  const std::size_t slash = bytes_.rfind('/');
  return ValidUtf8(slash == std::string::npos ? bytes_ : bytes_.substr(slash + 1));
}
