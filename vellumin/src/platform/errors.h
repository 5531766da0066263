#pragma once
// The failures that reach the user, as exceptions whose text names the file.

#include <stdexcept>
#include <string>

// Every failure that reaches the user is one of these: its text (UTF-8) is what the error box
// and the command line show.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& text) : std::runtime_error(text) {}
  std::string text() const { return what(); }
};

// The file could not be opened at all; nothing was read or changed.
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

// The file was opened, but its content is not what it should be (it ends before what its own
// fields promise, or it is not the kind of file it is taken for); the text says which.
class EReadError : public Exception {
 public:
  EReadError() : Exception("Stream read error") {}
  using Exception::Exception;
};

// A file could not be created or rewritten.
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};

// Text of a system error (an errno value) for a message.
std::string SystemErrorText(int error);

// The file could not be opened to be read: "Cannot open file "<path>". <reason>".
EFOpenError CannotOpenFile(const std::string& path, const std::string& reason);
// The file could not be (re)written: "Cannot create file "<path>". <reason>".
EFCreateError CannotCreateFile(const std::string& path, const std::string& reason);
