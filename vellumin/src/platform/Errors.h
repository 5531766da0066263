#pragma once

#include <QString>
#include <stdexcept>

namespace vellumin {

// Every failure that reaches the user is one of these: its text is what the error box shows.
class Error : public std::runtime_error {
 public:
  explicit Error(const QString& text) : std::runtime_error(text.toStdString()) {}
  QString text() const { return QString::fromStdString(what()); }
};

// The file could not be opened at all; nothing was read or changed.
class FileOpenError : public Error {
 public:
  using Error::Error;
};

// The file was opened, but its content ended before what its own fields promise.
class StreamReadError : public Error {
 public:
  StreamReadError() : Error(QStringLiteral("Stream read error")) {}
};

// Text of the system's last error (errno) for a message.
QString SystemErrorText(int error);

// The file could not be opened to be read: "Cannot open file "<path>". <reason>".
FileOpenError CannotOpenFile(const QString& path, const QString& reason);
// The file could not be (re)written: "Cannot create file "<path>". <reason>".
Error CannotCreateFile(const QString& path, const QString& reason);

}  // namespace vellumin
