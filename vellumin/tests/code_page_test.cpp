#include "code_page.h"

#include <gtest/gtest.h>

namespace {

QByteArray AllBytesButBreaksAndNul() {
  QByteArray bytes;
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\n') bytes.append(static_cast<char>(b));
  }
  return bytes;
}

TEST(CodePage, ValidBytesUseTheLocaleEncoding) {
  const QByteArray utf8 = QStringLiteral("Grüße €").toUtf8();
  const CodePage codePage = CodePage::ForBytes(utf8, "UTF-8");
  EXPECT_EQ(codePage.kind(), CodePage::Kind::kLocale);
  EXPECT_EQ(codePage.decode(utf8), QStringLiteral("Grüße €"));
  EXPECT_EQ(codePage.encode(QStringLiteral("Grüße €")), utf8);
}

TEST(CodePage, InvalidBytesRoundTripThroughWindows1252) {
  const QByteArray bytes = AllBytesButBreaksAndNul();
  const CodePage codePage = CodePage::ForBytes(bytes, "UTF-8");
  EXPECT_EQ(codePage.kind(), CodePage::Kind::kWindows1252);
  const QString text = codePage.decode(bytes);
  EXPECT_EQ(codePage.decode("\x80\x81\x82\xFF"), QStringLiteral("€\u0081‚ÿ"));
  EXPECT_EQ(codePage.encode(text), bytes);
}

// A text that the code page cannot hold is stored whole in UTF-8, and read back as UTF-8 in any
// locale; one that it holds keeps the code page's bytes.
TEST(CodePage, ATextTheCodePageCannotHoldIsStoredInUtf8) {
  const struct {
    CodePage codePage;
    QString text;
    QByteArray bytes;
  } cases[] = {
      {CodePage::Windows1252(), QStringLiteral("café €"), "caf\xE9 \x80"},
      {CodePage::Windows1252(), QStringLiteral("café 日本"), QStringLiteral("café 日本").toUtf8()},
      {CodePage::Windows1252(), QStringLiteral("😀"), "\xF0\x9F\x98\x80"},
      {CodePage::Locale("ISO-8859-15"), QStringLiteral("€"), "\xA4"},
      {CodePage::Locale("ISO-8859-15"), QStringLiteral("€日"), QStringLiteral("€日").toUtf8()},
      {CodePage::Locale("ANSI_X3.4-1968"), QStringLiteral("abc"), "abc"},
      {CodePage::Locale("ANSI_X3.4-1968"), QStringLiteral("aé"), QStringLiteral("aé").toUtf8()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.codePage.encode(c.text), c.bytes) << c.text.toStdString();
    if (c.bytes != c.text.toUtf8()) continue;
    for (const QByteArray locale : {"UTF-8", "ISO-8859-15", "ANSI_X3.4-1968"}) {
      EXPECT_EQ(CodePage::ForBytes(c.bytes, locale).decode(c.bytes), c.text)
          << c.text.toStdString() << " in " << locale.toStdString();
    }
  }
}

TEST(CodePage, OtherLocaleEncodingsGoThroughIconv) {
  const QByteArray latin9("caf\xE9 \xA4", 6);
  const CodePage codePage = CodePage::ForBytes(latin9, "ISO-8859-15");
  EXPECT_EQ(codePage.kind(), CodePage::Kind::kLocale);
  EXPECT_EQ(codePage.decode(latin9), QStringLiteral("café €"));
  // ASCII cannot hold 0xE9: such a comment is read as Windows-1252.
  EXPECT_EQ(CodePage::ForBytes(latin9, "ANSI_X3.4-1968").kind(), CodePage::Kind::kWindows1252);
}

}  // namespace
