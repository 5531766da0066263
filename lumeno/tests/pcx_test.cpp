/*
 * Builds PCX files byte by byte and checks that TPCXGraphic decodes them to the expected colours
 * or rejects them with the expected message. BuildPcx and the reading test share Color and
 * IndexAt, so the expected pixel is computed from the same formulas that filled the file. The
 * damage test changes or cuts single places of one good 24-bit file.
 */
#include "codec_bmp.h"
#include "codec_pcx.h"
#include "codec_test_support.h"

#include <gtest/gtest.h>

namespace {

// An odd width leaves unused bits or a padding byte at the end of each line, which the reader must
// not take for pixels.
constexpr int kWidth = 11, kHeight = 3;

QRgb Color(int i) { return qRgb(i % 16 * 16, 255 - i % 16 * 16, (i % 16 * 37) % 256); }
int IndexAt(int x, int y, int colors) { return (x + 3 * y) % colors; }

QByteArray RunLength(const QByteArray& line) {
  QByteArray out;
  for (qsizetype i = 0; i < line.size();) {
    qsizetype run = 1;
    while (i + run < line.size() && run < 63 && line[i + run] == line[i]) ++run;
    // A count byte has its two top bits set and the run in the lower six, hence the limit of 63. A
    // single byte that itself has both bits set needs a count too: 0xC5 is written as C1 C5, while
    // 0x25 stands alone.
    if (run > 1 || (uchar(line[i]) & 0xC0) == 0xC0) PutU8(out, 0xC0 | run);
    out.append(line[i]);
    i += run;
  }
  return out;
}

// bits per sample and planes as the header gives them.
QByteArray BuildPcx(int bits, int planes, bool compressed = true) {
  // Rounded up to whole bytes, then to an even number: 11 pixels take 2 bytes at 1 bit, 6 at 4
  // bits, and 11 padded to 12 at 8 bits.
  const int bytesPerLine = ((kWidth * bits + 7) / 8 + 1) & ~1;
  // Zero stands for true colour without a palette; otherwise bits and planes multiply, so 1 bit in
  // 3 planes gives 8 colours.
  const int colors = bits == 8 && planes == 3 ? 0 : 1 << (bits * planes);
  QByteArray out;
  for (int v : {10, 5, compressed ? 1 : 0, bits}) PutU8(out, v);
  for (int v : {0, 0, kWidth - 1, kHeight - 1, 72, 72}) PutU16(out, v);
  for (int i = 0; i < 16; ++i)
    for (int v : {qRed(Color(i)), qGreen(Color(i)), qBlue(Color(i))}) PutU8(out, v);
  PutU8(out, 0);
  PutU8(out, planes);
  PutU16(out, bytesPerLine);
  PutU16(out, 1);
  // The fields so far take 70 bytes; the header is filled up to its fixed 128.
  out.append(QByteArray(128 - out.size(), '\0'));
  QByteArray scan;
  for (int y = 0; y < kHeight; ++y)
    for (int plane = 0; plane < planes; ++plane) {
      QByteArray line(bytesPerLine, '\0');
      // True colour takes blue from the row, so that mixed-up planes or rows show. At 4 bits the
      // even pixel sits in the upper half of the byte. At 1 bit each plane carries one bit of the
      // index, the leftmost pixel in the highest bit.
      for (int x = 0; x < kWidth; ++x) {
        const int index = colors ? IndexAt(x, y, colors) : 0;
        if (!colors)
          line[x] = char(plane == 0   ? qRed(Color(x))
                         : plane == 1 ? qGreen(Color(x))
                                      : qBlue(Color(y)));
        else if (bits == 8)
          line[x] = char(index);
        else if (bits == 4)
          line[x / 2] = char(uchar(line[x / 2]) | (index << ((x % 2) ? 0 : 4)));
        else
          line[x / 8] = char(uchar(line[x / 8]) | (((index >> plane) & 1) << (7 - x % 8)));
      }
      scan.append(line);
    }
  out.append(compressed ? RunLength(scan) : scan);  // runs may cross lines
  if (bits == 8 && planes == 1) {
    PutU8(out, 0x0C);
    // This byte announces the 256-colour palette after the scan data. Its reds differ from the
    // header palette's in the lowest bit, so a reader that took the header's 16 colours would be
    // found out.
    for (int i = 0; i < 256; ++i)
      for (int v : {qRed(Color(i % 16)) ^ 1, qGreen(Color(i % 16)), qBlue(Color(i % 16))})
        PutU8(out, v);
  }
  return out;
}

constexpr auto Load = Decoded<TPCXGraphic>;

TEST(PcxReaderTest, ReadsEveryDepthAndPlaneLayout) {
  struct Case {
    const char* Name;
    int Bits, Planes;
    bool Compressed;
  } cases[] = {{"1 bit", 1, 1, true},
               {"4 planes of 1 bit", 1, 4, true},
               {"3 planes of 1 bit", 1, 3, true},
               {"4 bits packed", 4, 1, true},
               {"8 bits", 8, 1, true},
               {"8 bits plain", 8, 1, false},
               {"24 bits", 8, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPCXGraphic pcx = Load(BuildPcx(c.Bits, c.Planes, c.Compressed));
    ASSERT_EQ(pcx.Width(), kWidth);
    ASSERT_EQ(pcx.Height(), kHeight);
    const int colors = c.Planes == 3 && c.Bits == 8 ? 0 : 1 << (c.Bits * c.Planes);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        QRgb expected = qRgb(qRed(Color(x)), qGreen(Color(x)), qBlue(Color(y)));
        if (colors) {
          const QRgb entry = Color(IndexAt(x, y, colors));
          expected = c.Bits == 8 ? qRgb(qRed(entry) ^ 1, qGreen(entry), qBlue(entry)) : entry;
        }
        ASSERT_EQ(pcx.Image().pixel(x, y), expected) << x << "," << y;
      }
  }
}

TEST(PcxReaderTest, RejectsDamagedFiles) {
  // The 24-bit file has no palette at its end, so cutting 20 bytes removes scan data. Byte 66
  // holds the line length, 12 here; byte 4 is the window's left edge, and 20 puts it beyond the
  // right edge at 10.
  const QByteArray good = BuildPcx(8, 3);
  ExpectRejected<TPCXGraphic>({
      {"header cut", good.left(100), "not a PCX"},
      {"wrong maker", WithByte(good, 0, 0x0B), "not a PCX"},
      {"unknown encoding", WithByte(good, 2, 7), "not a PCX"},
      {"16 bits", WithByte(good, 3, 16), "not supported"},
      {"scan lines too short", WithByte(good, 66, 2), "too short for"},
      {"runs cut", good.left(good.size() - 20), "truncated"},
      {"backwards window", WithByte(good, 4, 20), "invalid picture size"},
  });
}

}  // namespace
