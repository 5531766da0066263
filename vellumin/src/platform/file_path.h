#pragma once

#include <QByteArray>
#include <QString>

class QUrl;

// A file's path as the system has it: bytes, which need not be valid text in the locale's
// encoding. A name such as "bad\xFF\xFE.jpg" has no faithful QString (it would decode to U+FFFD
// and lead to another file), so paths travel as bytes and become text only to be shown.
class FilePath {
 public:
  FilePath() = default;
  // Text typed or built in code, in the locale's encoding (QFile::encodeName); bytes as they are.
  FilePath(const QString& text);
  FilePath(const char* bytes) : bytes_(bytes) {}
  static FilePath FromBytes(QByteArray bytes);
  // The local file of a file: URL, its percent-encoded bytes taken as they are.
  static FilePath FromUrl(const QUrl& url);

  const QByteArray& bytes() const { return bytes_; }
  // For captions and messages only: bytes that are not valid text show as U+FFFD.
  QString text() const;
  QUrl url() const;
  bool isEmpty() const { return bytes_.isEmpty(); }
  // The last component, for the window's caption.
  QString fileNameText() const;
  FilePath withSuffix(const char* suffix) const { return FromBytes(bytes_ + suffix); }

  bool operator==(const FilePath& other) const = default;

 private:
  QByteArray bytes_;
};
