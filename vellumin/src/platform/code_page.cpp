/*
 * Chooses how a comment's bytes are read as text and turns edited text back into bytes. ForBytes
 * tries UTF-8 first, then the locale's encoding, then Windows-1252, which accepts any byte. The
 * same CodePage should serve decode and the later encode, so that characters return to the bytes
 * they came from. Text on the program's side is UTF-8 throughout.
 */
#include "code_page.h"

#include "utf8.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

// Windows-1252 at 0x80-0x9F; the unassigned 81, 8D, 8F, 90 and 9D stand for themselves.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string DecodeWindows1252(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Outside 0x80-0x9F a byte equals its code point: 0xE9 becomes U+00E9, while 0x80 goes through
    // the table to U+20AC.
    AppendUtf8(text, byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte);
  }
  return text;
}

// The reverse of the table: U+20AC is entry 0 and gives 0x80. A code with no byte gives nullopt.
std::optional<char> EncodeWindows1252(char32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
  for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
    if (kWindows1252High[i] == code) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

// One conversion through iconv, for locales whose encoding is not UTF-8. Input that cannot be
// converted gives nullopt.
std::optional<std::string> Iconv(const std::string& to, const std::string& from,
                                 const std::string& input) {
  iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string output;
  output.reserve(input.size() * 2 + 16);
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  std::array<char, 4096> buffer;
  bool valid = true;
  while (inLeft > 0) {
    char* out = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t result = ::iconv(cd, &in, &inLeft, &out, &outLeft);
    output.append(buffer.data(), buffer.size() - outLeft);
    // E2BIG only means that the buffer is full; iconv has moved in and inLeft on, so the next pass
    // resumes there. Any other error, such as a sequence cut off at the end, rejects the whole
    // input.
    if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    valid = false;
    break;
  }
  ::iconv_close(cd);
  if (!valid) return std::nullopt;
  return output;
}

}  // namespace

std::string CodePage::LocaleEncoding() { return ::nl_langinfo(CODESET); }

CodePage::CodePage(Kind kind, std::string localeEncoding)
    : kind_(kind), localeEncoding_(std::move(localeEncoding)) {}

CodePage CodePage::Locale(const std::string& localeEncoding) {
  return CodePage(Kind::kLocale, localeEncoding);
}

CodePage CodePage::Utf8() { return CodePage(Kind::kUtf8, "UTF-8"); }

CodePage CodePage::Windows1252() { return CodePage(Kind::kWindows1252, {}); }

CodePage CodePage::ForBytes(const std::string& bytes, const std::string& localeEncoding) {
  CodePage locale = Locale(localeEncoding);
  if (IsValidUtf8(bytes)) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Pure ASCII does not show which encoding was meant, so the locale's is kept for whatever is
    // typed later.
    return locale.isUtf8() || ascii ? locale : Utf8();
  }
  if (!locale.isUtf8() && Iconv("UTF-8", localeEncoding, bytes)) return locale;
  return Windows1252();
}

CodePage CodePage::ForLines(const std::vector<std::string>& lines,
                            const std::string& localeEncoding) {
  std::string joined;
  for (const std::string& line : lines) {
    // One choice covers all lines. The separator keeps bytes of neighbouring lines apart: a line
    // ending in C3 before one starting with A9 would otherwise pass as one valid UTF-8 character.
    if (&line != &lines.front()) joined += '\n';
    joined += line;
  }
  return ForBytes(joined, localeEncoding);
}

bool CodePage::isUtf8() const {
  std::string name = localeEncoding_;
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return name == "UTF-8" || name == "UTF8";
}

std::string CodePage::decode(const std::string& bytes) const {
  if (kind_ == Kind::kWindows1252) return DecodeWindows1252(bytes);
  if (isUtf8()) return ValidUtf8(bytes);
  if (std::optional<std::string> text = Iconv("UTF-8", localeEncoding_, bytes)) {
    return *std::move(text);
  }
  // Bytes the locale's encoding rejects still give text, so decode has no failure to report.
  return DecodeWindows1252(bytes);
}

std::optional<std::string> CodePage::encodeExactly(const std::string& text) const {
  if (kind_ == Kind::kWindows1252) {
    std::string bytes;
    bytes.reserve(text.size());
    // NextCodePoint moves at forward, so the loop has no step of its own.
    for (std::size_t at = 0; at < text.size();) {
      const std::optional<char32_t> code = NextCodePoint(text, at);
      const std::optional<char> byte = code ? EncodeWindows1252(*code) : std::nullopt;
      if (!byte) return std::nullopt;
      bytes += *byte;
    }
    return bytes;
  }
  if (isUtf8()) return text;
  return Iconv(localeEncoding_, "UTF-8", text);
}

std::string CodePage::encode(const std::string& text) const {
  if (std::optional<std::string> bytes = encodeExactly(text)) return *std::move(bytes);
  // One character without a byte in the code page turns the whole text to UTF-8, not just that
  // character, so the result does not mix encodings. ForBytes can then recognize it as UTF-8 when
  // it is read again.
  return text;
}
