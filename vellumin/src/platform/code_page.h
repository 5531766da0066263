#pragma once
// The code page of a comment: which 8-bit encoding turns its bytes into text and back.

#include <optional>
#include <string>
#include <vector>

// The 8-bit code page through which comment bytes become text (UTF-8) and back. A comment whose
// bytes are valid in the locale's encoding uses that encoding (UTF-8 where bytes beyond ASCII
// form valid UTF-8, whatever the locale, as vellumin writes what a code page cannot hold as
// UTF-8); any other is read as Windows-1252 (its five unassigned bytes taken as the C1 controls
// of the same value), so that every byte round-trips and an unchanged save writes the bytes it
// read.
class CodePage {
 public:
  enum class Kind { kLocale, kUtf8, kWindows1252 };

  // The locale's encoding as the C library reports it (nl_langinfo(CODESET)).
  static std::string LocaleEncoding();

  static CodePage Locale(const std::string& localeEncoding = LocaleEncoding());
  static CodePage Utf8();
  static CodePage Windows1252();
  // UTF-8 for valid UTF-8 beyond ASCII, the locale's encoding when every byte is valid in it,
  // else Windows-1252.
  static CodePage ForBytes(const std::string& bytes,
                           const std::string& localeEncoding = LocaleEncoding());
  static CodePage ForLines(const std::vector<std::string>& lines,
                           const std::string& localeEncoding = LocaleEncoding());

  Kind kind() const { return kind_; }
  // The bytes as UTF-8 text.
  std::string decode(const std::string& bytes) const;
  // The UTF-8 text in this code page when it holds every character, else all of it in UTF-8,
  // so that nothing typed is lost.
  std::string encode(const std::string& text) const;

 private:
  CodePage(Kind kind, std::string localeEncoding);

  bool isUtf8() const;
  // The text in this code page; nullopt when it cannot hold every character.
  std::optional<std::string> encodeExactly(const std::string& text) const;

  Kind kind_;
  std::string localeEncoding_;
};
