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

TEST(CodePage, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  EXPECT_EQ(CodePage::Windows1252().encode(QStringLiteral("é€日本")), QByteArray("\xE9\x80??"));
  EXPECT_EQ(CodePage::Locale("ANSI_X3.4-1968").encode(QStringLiteral("aé日")), "a??");
  EXPECT_EQ(CodePage::Locale("ISO-8859-15").encode(QStringLiteral("€日")), "\xA4?");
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
