/*
 * Tests the reader of the PNM formats P1 to P6 with small files spelled out in the code. The first
 * test decodes the same 3 x 2 layout from text and binary, at several sample depths, and compares
 * the pixels with a list; the second feeds broken files and names a piece of the complaint
 * expected for each. Each case is independent, so a new one needs just another table row.
 */
#include "codec_pnm.h"
#include "codec_test_support.h"

#include <gtest/gtest.h>

namespace {

constexpr auto Load = Decoded<TPPMGraphic>;

TEST(PnmReaderTest, ReadsTextAndBinaryOfEveryKindAndDepth) {
  // Each P4 row is padded to a whole byte, highest bit first: a0 is 1010 0000, so the row is 1 0
  // 1, and 40 gives 0 1 0. A 1 is black.
  const QByteArray p4 = QByteArray("P4\n# binary bits\n3 2\n") + QByteArray::fromHex("a0 40");
  const QByteArray p5 = QByteArray("P5 3 2 255\n") + QByteArray::fromHex("00 80 ff 10 20 30");
  // 16-bit samples repeat one byte, so 0x1010 must come out as 0x10, the same as in the 8-bit
  // file.
  const QByteArray p5wide =
      QByteArray("P5 3 2 65535\n") + QByteArray::fromHex("0000 8080 ffff 1010 2020 3030");
  const QByteArray p6 =
      QByteArray("P6 3 2 255\n") + QByteArray::fromHex("ff0000 00ff00 0000ff 000000 808080 ffffff");
  const QByteArray p6wide =
      QByteArray("P6 3 2 65535\n") + QByteArray::fromHex(
                                         "ffff00000000 0000ffff0000 00000000ffff 000000000000 "
                                         "808080808080 ffffffffffff");
  // Samples scale from 0..maxval to 0..255 with rounding: 5 of 15 gives 85, and 500 of 1000 gives
  // 127.5, which must become 128.
  struct Case {
    const char* Name;
    QByteArray Data;
    QList<QRgb> Pixels;  // row by row
  } cases[] = {
      {"P1, samples packed",
       "P1\n# comment\n3 2\n101\n0 1 0",
       {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}},
      {"P4", p4, {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}},
      {"P2, maxval 15",
       "P2 3 2 15 0 15 # mid-data comment\n 5 1 2 3",
       {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(85, 85, 85), qRgb(17, 17, 17), qRgb(34, 34, 34),
        qRgb(51, 51, 51)}},
      {"P5",
       p5,
       {qRgb(0, 0, 0), qRgb(128, 128, 128), qRgb(255, 255, 255), qRgb(16, 16, 16), qRgb(32, 32, 32),
        qRgb(48, 48, 48)}},
      {"P5, 16 bits",
       p5wide,
       {qRgb(0, 0, 0), qRgb(128, 128, 128), qRgb(255, 255, 255), qRgb(16, 16, 16), qRgb(32, 32, 32),
        qRgb(48, 48, 48)}},
      {"P3, maxval 1000",
       "P3\n3 2\n1000\n1000 0 0  0 1000 0  0 0 1000\n0 0 0  500 500 500  1000 1000 1000",
       {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(0, 0, 0), qRgb(128, 128, 128),
        qRgb(255, 255, 255)}},
      {"P6",
       p6,
       {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(0, 0, 0), qRgb(128, 128, 128),
        qRgb(255, 255, 255)}},
      {"P6, 16 bits",
       p6wide,
       {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(0, 0, 0), qRgb(128, 128, 128),
        qRgb(255, 255, 255)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPPMGraphic pnm = Load(c.Data);
    ASSERT_EQ(pnm.Width(), 3);
    ASSERT_EQ(pnm.Height(), 2);
    EXPECT_FALSE(pnm.Transparent());
    // Index 4 is column 1 of row 1.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pnm.Image().pixel(i % 3, i / 3), c.Pixels[i]) << i;
  }
}

TEST(PnmReaderTest, RejectsDamagedFiles) {
  // The cut and range cases miss by little: "binary cut" has 11 of the 12 bytes that 2 x 2 RGB
  // pixels need, "text cut" 3 of 4 samples, and 65536 is one above the largest maxval. In the
  // binary case \x20 is 32, above its maxval of 10.
  ExpectRejected<TPPMGraphic>({
      {"no signature", "P7 1 1 255 x", "no P1 to P6"},
      {"empty", "", "no P1 to P6"},
      {"no height", "P6 3", "height"},
      {"maxval 0", "P5 1 1 0 x", "outside 1 to 65535"},
      {"maxval too large", "P5 1 1 65536 x", "outside 1 to 65535"},
      {"binary cut", "P6 2 2 255\nabcdefghijk", "truncated"},
      {"text cut", "P2 2 2 255 1 2 3", "samples"},
      {"sample above maxval", "P2 1 1 10 11", "exceeds"},
      {"binary sample above maxval", "P5 1 1 10\n\x20", "exceeds"},
      {"bitmap digit", "P1 2 1 0 2", "0 and 1"},
      {"huge", "P6 100000 100000 255\n", "exceeds the limit"},
      {"absurd number", "P6 99999999999 1 255\n", "too large"},
      {"no space after header", "P5 1 1 255", "white space"},
  });
}

}  // namespace
