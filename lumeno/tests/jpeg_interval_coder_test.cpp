#include "jpeg_interval_coder.h"

#include "jpeg_block_walk.h"
#include "jpeg_intervals.h"
#include "jpeg_library.h"
#include "jpeg_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A 48 x 32 photo in 4:2:0 (3 x 2 MCUs of six blocks) with libjpeg's standard tables, whose
// header the scan is read from.
QByteArray SmallPhoto() {
  QByteArray file;
  JpegCompressor compressor(file);
  jpeg_compress_struct& info = compressor.Info();
  compressor.Run([&] {
    info.image_width = 48, info.image_height = 32;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(48 * 3, 90);
    while (info.next_scanline < info.image_height) {
      JSAMPROW rows[] = {row.data()};
      jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
  });
  return file;
}

struct Scanned {
  QByteArray File = SmallPhoto();
  JpegDecompressor Header;
  TJpegGeometry Geometry;
  TScan Scan;
  Scanned() {
    Header.ReadHeader(reinterpret_cast<const unsigned char*>(File.constData()),
                      std::size_t(File.size()));
    Geometry = TJpegGeometry::Of(Header.Info());
    Scan = ScanOf(Header.Info(), Geometry);
  }
};

// Blocks of every kind of code: large DC steps, values of every size up to 10 bits, runs
// of more than 16 zeros (ZRL) and blocks that end at their last coefficient.
void FillBlocks(TBlockBand& band, const TJpegGeometry& geometry) {
  int seed = 1;
  for (int c = 0; c < int(geometry.Components.size()); ++c) {
    const auto [h, v] = band.Sampling(c);
    for (int y = 0; y < geometry.McuRows() * v; ++y)
      for (int x = 0; x < geometry.McuColumns() * h; ++x) {
        JBLOCK& block = band.Block(c, x, y);
        std::fill(std::begin(block), std::end(block), JCOEF(0));
        block[0] = JCOEF((seed * 397) % 2001 - 1000);
        for (int k = 1; k < DCTSIZE2; k += 1 + (seed + k) % 23) {
          const int size = 1 + (seed * 7 + k) % 10;
          block[kZigZag[std::size_t(k)]] = JCOEF(((seed + k) % 2 ? 1 : -1) * ((1 << size) - 1));
        }
        if (seed % 3 == 0) block[kZigZag[DCTSIZE2 - 1]] = 5;
        ++seed;
      }
  }
}

// The coded blocks as a file's scan data, ended by the end of image.
QByteArray Coded(const TScan& scan, TBlockBand& band) {
  QByteArray coded;
  TIntervalEncoder encoder(scan, {}, coded);
  for (int mcu = 0; mcu < scan.Mcus(); ++mcu) encoder.EncodeMcu(mcu, band);
  encoder.Writer().Finish();
  return coded + QByteArray::fromHex("ffd9");
}

// What the encoder codes the decoder reads back, block for block, and a walk that passes
// over the MCUs, over the unstuffed data or the file's own bytes, ends where decoding them
// does, with the same DC predictions.
TEST(JpegIntervalCoderTest, DecodesWhatItCodesAndWalksToWhereDecodingGoes) {
  const Scanned s;
  TBlockBand blocks(s.Geometry, s.Geometry.AllMcus()), decoded(s.Geometry, s.Geometry.AllMcus());
  FillBlocks(blocks, s.Geometry);
  const QByteArray file = Coded(s.Scan, blocks);
  ASSERT_TRUE(file.contains(QByteArray::fromHex("ff00"))) << "the data holds stuffed bytes";
  const TInterval interval = IntervalsOf(file, 0).front();
  const TUnstuffed data(file, interval);
  TIntervalDecoder decoder(s.Scan, data);
  for (int mcu = 0; mcu < s.Scan.Mcus(); ++mcu) {
    TIntervalDecoder walker(s.Scan, data);
    walker.SkipMcus(mcu);
    EXPECT_EQ(walker.Position(), decoder.Position()) << mcu;
    EXPECT_EQ(walker.Predictions(), decoder.Predictions()) << mcu;
    const TWalked walked = WalkStuffed(file, s.Scan, interval, mcu);
    EXPECT_EQ(walked.Byte - interval.Begin, data.StuffedLength(decoder.Position() >> 3)) << mcu;
    EXPECT_EQ(walked.Bit, int(decoder.Position() & 7)) << mcu;
    EXPECT_EQ(walked.Predictions, decoder.Predictions()) << mcu;
    decoder.DecodeMcu(mcu, decoded);
  }
  EXPECT_EQ((decoder.Position() + 7) / 8, data.Size) << "no more than the last byte's padding";
  for (int c = 0; c < 3; ++c) {
    const auto [h, v] = blocks.Sampling(c);
    for (int y = 0; y < s.Geometry.McuRows() * v; ++y)
      for (int x = 0; x < s.Geometry.McuColumns() * h; ++x)
        EXPECT_EQ(std::memcmp(blocks.Block(c, x, y), decoded.Block(c, x, y), sizeof(JBLOCK)), 0)
            << c << " " << x << "," << y;
  }
}

// A symbol the tables lack stops the coding, or is noted when asked for.
TEST(JpegIntervalCoderTest, NotesOrRefusesASymbolTheTablesLack) {
  Scanned s;
  TBlockBand blocks(s.Geometry, s.Geometry.AllMcus());
  FillBlocks(blocks, s.Geometry);
  const int lacking = 0x1A;  // a run of 1 before a value of 10 bits
  blocks.Block(0, 0, 0)[kZigZag[1]] = 0;
  blocks.Block(0, 0, 0)[kZigZag[2]] = 1023;
  s.Scan.Components[0].AcEncoder.Length[lacking] = 0;
  QByteArray coded;
  EXPECT_THROW(TIntervalEncoder(s.Scan, {}, coded).EncodeMcu(0, blocks), TMissingCode);
  TMissingSymbols missing;
  TIntervalEncoder(s.Scan, {}, coded, &missing).EncodeMcu(0, blocks);
  EXPECT_TRUE(missing.Any);
  EXPECT_TRUE(missing.Of[1][lacking]);  // the first component's AC table
  EXPECT_FALSE(missing.Of[3][lacking]);
}

TEST(JpegIntervalCoderTest, ReadsTheScanOfAPhotosHeader) {
  const Scanned s;
  ASSERT_EQ(s.Scan.Components.size(), 3u);
  EXPECT_EQ(s.Scan.Components[0].H, 2);
  EXPECT_EQ(s.Scan.Components[0].V, 2);
  EXPECT_EQ(s.Scan.Components[1].H, 1);
  EXPECT_EQ(s.Scan.McuColumns, 3);
  EXPECT_EQ(s.Scan.McuRows, 2);
  EXPECT_EQ(s.Scan.RestartInterval, 6);  // the whole scan
  EXPECT_FALSE(s.Scan.Lacking);          // the standard tables hold every code
  EXPECT_TRUE(HasEveryCode(s.Scan));
}

}  // namespace
