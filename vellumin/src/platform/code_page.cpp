#include "code_page.h"

#include <QStringDecoder>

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

bool IsValidUtf8(const QByteArray& bytes) {
  // Stateless, so that a sequence cut off at the end counts as invalid too.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  const QString decoded = decoder.decode(bytes);
  return !decoder.hasError();
}

QString DecodeWindows1252(const QByteArray& bytes) {
  QString text(bytes.size(), Qt::Uninitialized);
  QChar* out = text.data();
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    *out++ = byte >= 0x80 && byte < 0xA0 ? QChar(kWindows1252High[byte - 0x80]) : QChar(byte);
  }
  return text;
}

std::optional<char> EncodeWindows1252(char32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
  for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
    if (kWindows1252High[i] == code) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

// One conversion through iconv, for locales whose encoding is not UTF-8. Input that cannot be
// converted gives an empty result and clears valid.
QByteArray Iconv(const QByteArray& to, const QByteArray& from, const QByteArray& input,
                 bool* valid) {
  *valid = true;
  iconv_t cd = ::iconv_open(to.constData(), from.constData());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *valid = false;
    return {};
  }
  QByteArray output;
  output.reserve(input.size() * 2 + 16);
  char* in = const_cast<char*>(input.constData());
  std::size_t inLeft = static_cast<std::size_t>(input.size());
  std::array<char, 4096> buffer;
  while (inLeft > 0) {
    char* out = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t result = ::iconv(cd, &in, &inLeft, &out, &outLeft);
    output.append(buffer.data(), static_cast<qsizetype>(buffer.size() - outLeft));
    if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    *valid = false;
    output.clear();
    break;
  }
  ::iconv_close(cd);
  return output;
}

}  // namespace

QByteArray CodePage::LocaleEncoding() { return QByteArray(::nl_langinfo(CODESET)); }

CodePage::CodePage(Kind kind, QByteArray localeEncoding)
    : kind_(kind), localeEncoding_(std::move(localeEncoding)) {}

CodePage CodePage::Locale(const QByteArray& localeEncoding) {
  return CodePage(Kind::kLocale, localeEncoding);
}

CodePage CodePage::Utf8() { return CodePage(Kind::kUtf8, "UTF-8"); }

CodePage CodePage::Windows1252() { return CodePage(Kind::kWindows1252, {}); }

CodePage CodePage::ForBytes(const QByteArray& bytes, const QByteArray& localeEncoding) {
  const CodePage locale = Locale(localeEncoding);
  if (IsValidUtf8(bytes)) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return locale.isUtf8() || ascii ? locale : Utf8();
  }
  bool valid = !locale.isUtf8();
  if (valid) Iconv("UTF-8", localeEncoding, bytes, &valid);
  return valid ? locale : Windows1252();
}

CodePage CodePage::ForLines(const QList<QByteArray>& lines, const QByteArray& localeEncoding) {
  return ForBytes(lines.join('\n'), localeEncoding);
}

bool CodePage::isUtf8() const {
  const QByteArray name = localeEncoding_.toUpper();
  return name == "UTF-8" || name == "UTF8";
}

QString CodePage::decode(const QByteArray& bytes) const {
  if (kind_ == Kind::kWindows1252) return DecodeWindows1252(bytes);
  if (isUtf8()) return QString::fromUtf8(bytes);
  bool valid = true;
  const QByteArray utf8 = Iconv("UTF-8", localeEncoding_, bytes, &valid);
  return valid ? QString::fromUtf8(utf8) : DecodeWindows1252(bytes);
}

std::optional<QByteArray> CodePage::encodeExactly(const QString& text) const {
  if (kind_ == Kind::kWindows1252) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const char32_t code : text.toUcs4()) {
      const std::optional<char> byte = EncodeWindows1252(code);
      if (!byte) return std::nullopt;
      bytes.append(*byte);
    }
    return bytes;
  }
  if (isUtf8()) return text.toUtf8();
  bool valid = true;
  QByteArray bytes = Iconv(localeEncoding_, "UTF-8", text.toUtf8(), &valid);
  if (!valid) return std::nullopt;
  return bytes;
}

QByteArray CodePage::encode(const QString& text) const {
  if (std::optional<QByteArray> bytes = encodeExactly(text)) return *std::move(bytes);
  return text.toUtf8();
}
