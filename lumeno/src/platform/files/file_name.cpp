/*
 * Turns the bytes of file names into QString text and back without loss, and does plain text work
 * on paths. FileNameFromBytes and FileNameBytes are a pair that share one escape rule: a byte
 * outside valid UTF-8 becomes a single low surrogate, which strict decoding can yield in no other
 * way. The other conversions build on these two or on the same escape range. The path functions
 * look at slashes alone and never ask the file system.
 */
#include "file_name.h"

#include <QRegularExpression>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Bytes below 0x80 always decode as ASCII, so U+DC00 to U+DC7F never stand for a byte.
bool IsEscape(char16_t unit) { return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF; }

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the strict UTF-8 sequence at bytes[at] and its length, or 0 when no
// valid sequence starts there: overlong forms, surrogates and values above U+10FFFF are
// not UTF-8.
int DecodeSequence(const QByteArray& bytes, qsizetype at, char32_t& codePoint) {
  // The caller keeps at below bytes.size(): the lead byte is read before any length check.
  const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[at + i]); };
  const unsigned char lead = byte(0);
  int length = 0;
  // The smallest code point that needs this length. C0 AF would give 0x2F, below 0x80, so it is
  // refused and its two bytes are escaped instead of merging into "/".
  char32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the array is refused before its missing bytes are read.
  if (at + length > bytes.size()) return 0;
  for (int i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  // Surrogates must fail here to keep names distinct: ED B2 80 would decode to U+DC80, the escape
  // of the single byte 80, and go back as one byte instead of three.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return 0;
  return length;
}

// Expects a code point that is no surrogate, since it checks nothing; FileNameBytes sees to that
// before the call.
void AppendUtf8(QByteArray& bytes, char32_t codePoint) {
  const auto add = [&](unsigned value) { bytes.append(char(value)); };
  if (codePoint < 0x80) {
    add(codePoint);
  } else if (codePoint < 0x800) {
    add(0xC0 | (codePoint >> 6));
    add(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    add(0xE0 | (codePoint >> 12));
    add(0x80 | ((codePoint >> 6) & 0x3F));
    add(0x80 | (codePoint & 0x3F));
  } else {
    add(0xF0 | (codePoint >> 18));
    add(0x80 | ((codePoint >> 12) & 0x3F));
    add(0x80 | ((codePoint >> 6) & 0x3F));
    add(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace

QString FileNameFromBytes(const QByteArray& bytes) {
  QString name;
  name.reserve(bytes.size());
  for (qsizetype at = 0; at < bytes.size();) {
    char32_t codePoint = 0;
    // The length tells success, not the code point: a NUL byte decodes to 0 with length 1.
    if (const int length = DecodeSequence(bytes, at, codePoint)) {
      name.append(QChar::fromUcs4(codePoint));
      at += length;
    } else {
      // Only one byte is escaped before decoding starts again, so a broken sequence swallows no
      // good character: E2 82 41 gives U+DCE2, U+DC82 and "A".
      name.append(QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[at]))));
      ++at;
    }
  }
  return name;
}

QByteArray FileNameBytes(const QString& name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i].unicode();
    if (IsEscape(unit)) {
      bytes.append(char(unit - kEscapeBase));
    } else if (QChar::isHighSurrogate(unit) && i + 1 < name.size() &&
               name[i + 1].isLowSurrogate()) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(unit, name[i + 1].unicode()));
      // The pair is consumed whole. U+1F480 is D83D DC80, and its second unit, seen alone, would
      // pass for the escape of byte 80.
      ++i;
    } else {
      // A lone surrogate that no escape made is no character; UTF-8 holds none.
      AppendUtf8(bytes, QChar::isSurrogate(unit) ? char32_t(QChar::ReplacementCharacter) : unit);
    }
  }
  return bytes;
}

QString ReadableName(const QString& text) {
  QString readable;
  readable.reserve(text.size());
  for (const QChar c : text) {
    if (IsEscape(c.unicode()))
      readable += QStringLiteral("\\x") + QString::number(c.unicode() - kEscapeBase, 16).toUpper();
    else
      readable += c;
  }
  return readable;
}

QString NameFromReadable(const QString& text) {
  static const QRegularExpression escaped(QStringLiteral("\\\\x([89A-Fa-f][0-9A-Fa-f])"));
  QString name = text;
  // A match shrinks to one unit, so the search goes on one past its start: in bad\xFF.jpg the four
  // characters at 3 become one and the next search begins at 4. Text such as \x41 never matches
  // and stays as typed.
  for (QRegularExpressionMatch match = escaped.match(name); match.hasMatch();
       match = escaped.match(name, match.capturedStart() + 1))
    name.replace(match.capturedStart(), match.capturedLength(),
                 QChar(char16_t(kEscapeBase + match.captured(1).toUInt(nullptr, 16))));
  return name;
}

QByteArray PrintableBytes(const QString& text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  QByteArray printable;
  for (const char c : FileNameBytes(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      printable += "\\\\";
    } else if (c == '\n') {
      printable += "\\n";
    } else if (c == '\r') {
      printable += "\\r";
    } else if (c == '\t') {
      printable += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      // Both digits are written even for small values, so byte 01 gives \x01 and a digit that
      // follows it in the name cannot be read as part of it.
      printable += "\\x";
      printable += kHexDigits[byte >> 4];
      printable += kHexDigits[byte & 0xF];
    } else {
      printable += c;
    }
  }
  return printable;
}

QString LossyName(const QString& name) {
  QString lossy = name;
  for (QChar& c : lossy)
    if (IsEscape(c.unicode())) c = QChar::ReplacementCharacter;
  return lossy;
}

QStringList ArgumentNames(int argc, char** argv) {
  QStringList names;
  for (int i = 0; i < argc; ++i) names << FileNameFromBytes(QByteArray(argv[i]));
  return names;
}

QStringList NamesInList(const QByteArray& list) {
  QStringList names;
  // With a NUL present, line breaks belong to the names: "a\nb\0c\0" gives "a\nb" and "c". The
  // empty entry after a closing separator is dropped.
  for (const QByteArray& entry : list.split(list.contains('\0') ? '\0' : '\n'))
    if (!entry.isEmpty()) names << FileNameFromBytes(entry);
  return names;
}

QString FileNameOfPath(const QString& path) {
  // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text; "a/" gives an empty
  // name.
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FolderOfPath(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return {};
  // "/a" gives "/", "a/b" gives "a" and "a//b" gives "a//". PathInFolder adds a slash only where
  // none is left, so the two parts of a path with a slash join to the same text again.
  const bool keepSlash = slash == 0 || path[slash - 1] == QLatin1Char('/');
  return path.left(keepSlash ? slash + 1 : slash);
}

QString PathInFolder(const QString& folder, const QString& name) {
  // An empty folder gives "/name", a path in the root, so a bare name must not be joined to the
  // empty result of FolderOfPath.
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}
