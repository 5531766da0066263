#pragma once
// The window's edge to the comment and file layers, which hold text as UTF-8 in std::string and
// paths as bytes: every conversion between their types and Qt's is made here.

#include "file_path.h"

#include <QString>

#include <string>

class QUrl;

inline QString ToQString(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string ToUtf8(const QString& text) { return text.toStdString(); }

// Text typed or built in code as a path, in the locale's encoding (QFile::encodeName).
FilePath ToFilePath(const QString& text);
// The local file of a file: URL, its percent-encoded bytes taken as they are.
FilePath FilePathFromUrl(const QUrl& url);
// The file: URL of the path, made absolute, each byte that needs it percent-encoded.
QUrl FileUrl(const FilePath& path);
