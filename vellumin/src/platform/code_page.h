#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The 8-bit code page through which comment bytes become text and back. A comment whose bytes are
// valid in the locale's encoding uses that encoding; any other is read as Windows-1252 (its five
// unassigned bytes taken as the C1 controls of the same value), so that every byte round-trips and
// an unchanged save writes the bytes it read.
class CodePage {
 public:
  enum class Kind { kLocale, kWindows1252 };

  // The locale's encoding as the C library reports it (nl_langinfo(CODESET)).
  static QByteArray LocaleEncoding();

  static CodePage Locale(const QByteArray& localeEncoding = LocaleEncoding());
  static CodePage Windows1252();
  // The locale's encoding when every byte is valid in it, else Windows-1252.
  static CodePage ForBytes(const QByteArray& bytes,
                           const QByteArray& localeEncoding = LocaleEncoding());
  static CodePage ForLines(const QList<QByteArray>& lines,
                           const QByteArray& localeEncoding = LocaleEncoding());

  Kind kind() const { return kind_; }
  QString decode(const QByteArray& bytes) const;
  // Characters that the code page cannot hold become "?".
  QByteArray encode(const QString& text) const;

 private:
  CodePage(Kind kind, QByteArray localeEncoding);

  bool isUtf8() const;

  Kind kind_;
  QByteArray localeEncoding_;
};
