#include "code_page.h"
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string AllBytesButBreaksAndNul() {
  std::string bytes;
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\n') bytes += static_cast<char>(b);
  }
  return bytes;
}

TEST(CodePage, ValidBytesUseTheLocaleEncoding) {
  const std::string utf8 = "Grüße €";
  const CodePage codePage = CodePage::ForBytes(utf8, "UTF-8");
  EXPECT_EQ(codePage.kind(), CodePage::Kind::kLocale);
  EXPECT_EQ(codePage.decode(utf8), "Grüße €");
  EXPECT_EQ(codePage.encode("Grüße €"), utf8);
}

TEST(CodePage, InvalidBytesRoundTripThroughWindows1252) {
  const std::string bytes = AllBytesButBreaksAndNul();
  const CodePage codePage = CodePage::ForBytes(bytes, "UTF-8");
  EXPECT_EQ(codePage.kind(), CodePage::Kind::kWindows1252);
  const std::string text = codePage.decode(bytes);
  EXPECT_TRUE(IsValidUtf8(text));
  EXPECT_EQ(codePage.decode("\x80\x81\x82\xFF"), "€\u0081‚ÿ");
  EXPECT_EQ(codePage.encode(text), bytes);
}

// A text that the code page cannot hold is stored whole in UTF-8, and read back as UTF-8 in any
// locale; one that it holds keeps the code page's bytes.
TEST(CodePage, ATextTheCodePageCannotHoldIsStoredInUtf8) {
  const struct {
    CodePage codePage;
    std::string text;
    std::string bytes;
  } cases[] = {
      {CodePage::Windows1252(), "café €", "caf\xE9 \x80"},
      {CodePage::Windows1252(), "café 日本", "café 日本"},
      {CodePage::Windows1252(), "😀", "\xF0\x9F\x98\x80"},
      {CodePage::Locale("ISO-8859-15"), "€", "\xA4"},
      {CodePage::Locale("ISO-8859-15"), "€日", "€日"},
      {CodePage::Locale("ANSI_X3.4-1968"), "abc", "abc"},
      {CodePage::Locale("ANSI_X3.4-1968"), "aé", "aé"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.codePage.encode(c.text), c.bytes) << c.text;
    if (c.bytes != c.text) continue;
    for (const char* locale : {"UTF-8", "ISO-8859-15", "ANSI_X3.4-1968"}) {
      EXPECT_EQ(CodePage::ForBytes(c.bytes, locale).decode(c.bytes), c.text)
          << c.text << " in " << locale;
    }
  }
}

TEST(CodePage, OtherLocaleEncodingsGoThroughIconv) {
  const std::string latin9("caf\xE9 \xA4", 6);
  const CodePage codePage = CodePage::ForBytes(latin9, "ISO-8859-15");
  EXPECT_EQ(codePage.kind(), CodePage::Kind::kLocale);
  EXPECT_EQ(codePage.decode(latin9), "café €");
  // ASCII cannot hold 0xE9: such a comment is read as Windows-1252.
  EXPECT_EQ(CodePage::ForBytes(latin9, "ANSI_X3.4-1968").kind(), CodePage::Kind::kWindows1252);
}

// Names and texts that are only shown: each invalid sequence becomes one U+FFFD, as the
// Unicode standard counts them, and valid text stays as it is.
TEST(Utf8, InvalidSequencesAreShownAsReplacementCharacters) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"Grüße € 😀", "Grüße € 😀"},
      {"bad\xFF\xFEname", "bad\uFFFD\uFFFDname"},
      {"cut \xE2\x82", "cut \uFFFD"},                  // a sequence cut off at the end
      {"\xE2\x82x", "\uFFFDx"},                        // ... or by another character
      {"\xC0\xAF overlong", "\uFFFD\uFFFD overlong"},  // an overlong "/"
      {"\xED\xA0\x80 surrogate", "\uFFFD\uFFFD\uFFFD surrogate"},
      {"\xF4\x90\x80\x80 too high", "\uFFFD\uFFFD\uFFFD\uFFFD too high"},
      {"\x80 lone", "\uFFFD lone"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidUtf8(c.bytes), c.shown) << c.bytes;
    EXPECT_EQ(IsValidUtf8(c.bytes), c.bytes == c.shown) << c.bytes;
  }
}

}  // namespace
