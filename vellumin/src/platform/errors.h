#pragma once

#include <QString>

#include <stdexcept>

// Every failure that reaches the user is one of these: its text is what the error box shows.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const QString& text) : std::runtime_error(text.toStdString()) {}
  QString text() const { return QString::fromStdString(what()); }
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
  EReadError() : Exception(QStringLiteral("Stream read error")) {}
  using Exception::Exception;
};

// A file could not be created or rewritten.
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};

// Text of the system's last error (errno) for a message.
QString SystemErrorText(int error);

// The file could not be opened to be read: "Cannot open file "<path>". <reason>".
EFOpenError CannotOpenFile(const QString& path, const QString& reason);
// The file could not be (re)written: "Cannot create file "<path>". <reason>".
EFCreateError CannotCreateFile(const QString& path, const QString& reason);
