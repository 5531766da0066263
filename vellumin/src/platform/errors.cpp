/*
 * Builds the messages and exceptions for failed file operations; the system's own error text
 * passes through ValidUtf8 first, as messages are UTF-8.
 */
#include "errors.h"

#include "utf8.h"

#include <cstring>

std::string SystemErrorText(int error) { return ValidUtf8(std::strerror(error)); }

EFOpenError CannotOpenFile(const std::string& path, const std::string& reason) {
  return EFOpenError("Cannot open file \"" + path + "\". " + reason);
}

EFCreateError CannotCreateFile(const std::string& path, const std::string& reason) {
  return EFCreateError("Cannot create file \"" + path + "\". " + reason);
}
