#pragma once
// UTF-8 text: checked, repaired for showing, and taken apart into code points.

#include <optional>
#include <string>
#include <string_view>

// The comment and file layers hold text as UTF-8 in std::string; these check it, repair it for
// showing and take it apart into code points.

// The code point that begins at bytes[at], and at moved behind it; nullopt for an invalid
// sequence, with at moved behind its longest invalid start (at least one byte), as the Unicode
// standard's replacement rule counts it.
std::optional<char32_t> NextCodePoint(std::string_view bytes, std::size_t& at);

bool IsValidUtf8(std::string_view bytes);
// The bytes with each invalid sequence replaced by U+FFFD: for names and texts that are only
// shown.
std::string ValidUtf8(std::string_view bytes);
void AppendUtf8(std::string& text, char32_t code);
