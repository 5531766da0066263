/*
 * Reads and writes UTF-8 one code point at a time. NextCodePoint() does the checking for both
 * IsValidUtf8() and ValidUtf8(); it consumes at least one byte per call, which is what ends their
 * loops.
 */
#include "utf8.h"

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

}  // namespace

std::optional<char32_t> NextCodePoint(std::string_view bytes, std::size_t& at) {
  const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // at must be less than bytes.size(), as the lead byte is read without a test.
  const unsigned char lead = byte(at++);
  if (lead < 0x80) return lead;
  // The length of the sequence, the lead's bits, and the range of the second byte, which rules
  // out overlong forms, surrogates and code points beyond U+10FFFF.
  std::size_t length = 0;
  char32_t code = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  for (std::size_t k = 1; k < length; ++k) {
    // The byte that does not fit is left for the next call: E2 82 41 fails with at on 41, which is
    // then read as A.
    if (at >= bytes.size() || byte(at) < low || byte(at) > high) return std::nullopt;
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = code << 6 | (byte(at++) & 0x3F);
    // Only the second byte has a narrowed range.
    low = 0x80;
    high = 0xBF;
  }
  return code;
}

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    if (!NextCodePoint(bytes, at)) return false;
  }
  return true;
}

std::string ValidUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t start = at;
    if (NextCodePoint(bytes, at)) {
      text.append(bytes.substr(start, at - start));
    } else {
      AppendUtf8(text, kReplacementCharacter);
    }
  }
  return text;
}

void AppendUtf8(std::string& text, char32_t code) {
  const auto put = [&text](char32_t bits) { text += static_cast<char>(bits); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    // For example, 0xE9 becomes C3 A9.
    put(0xC0 | code >> 6);
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | code >> 12);
    put(0x80 | (code >> 6 & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | code >> 18);
    put(0x80 | (code >> 12 & 0x3F));
    put(0x80 | (code >> 6 & 0x3F));
    put(0x80 | (code & 0x3F));
  }
}
