/*
 * Checks the TIFF reader on files that libtiff writes, and the TIFF writer by reading its files
 * back. One formula gives the sample at each position: it fills the pages on the way out and,
 * turned into the colour a viewer should see, is what the decoded picture is compared with, so no
 * reference pictures are stored. A page description drives both sides, and a kind of page added to
 * one has to be added to the other. Other tests have tiffcp lay the same pages out anew, or damage
 * the bytes and expect the file to be refused.
 */
#include "codec_test_support.h"
#include "codec_tiff.h"
#include "file_io.h"
#include "foreign_tools.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include <tiffio.h>

namespace {

constexpr auto Load = Decoded<TTIFFGraphic>;

// Sizes that do not divide evenly: in strips of 4 rows the 13 rows leave a last strip of one, and
// in tiles 16 wide the second holds only 5 columns of the picture.
constexpr int Width = 21, Height = 13;

// Filled by position in the tables below, so the order of the fields matters; the defaults let a
// table name only what differs from a plain page with its top row first.
struct TiffSpec {
  const char* name;
  int photometric;
  int samples;  // including alpha
  int bits;
  int compression = COMPRESSION_NONE;
  int orientation = ORIENTATION_TOPLEFT;
  int alpha = EXTRASAMPLE_UNASSALPHA;  // the kind of the extra sample, when there is one
  int planar = PLANARCONFIG_CONTIG;
};

// A repeatable, scattered value for each place and channel: the top bits of a 32-bit product,
// whose unsigned overflow simply wraps. Because the top bits are taken, a 16-bit sample begins
// with the 8-bit one: at x 1, y 0, channel 0 they are 7633 and 29, and 7633 >> 8 is 29. bits must
// be at least 1, as a shift by 32 is undefined.
int Sample(int bits, int x, int y, int channel) {
  const std::uint32_t spread = std::uint32_t(x * 73 + y * 151 + channel * 89 + x * y) * 2654435761u;
  return int(spread >> (32 - bits));
}

// The count alone does not tell: four samples are RGB with alpha, but in CMYK they are the four
// inks, and alpha is the fifth.
bool HasAlpha(const TiffSpec& spec) {
  if (spec.photometric == PHOTOMETRIC_SEPARATED) return spec.samples == 5;
  return spec.samples == 2 || spec.samples == 4;
}

// The colour the picture shows at (x, y), top row first, in 8 bits.
QRgb ExpectedPixel(const TiffSpec& spec, int x, int y) {
  // With the bottom row stored first, the top row shown is the last one stored: y 0 reads row 12.
  const int row = spec.orientation == ORIENTATION_BOTLEFT ? Height - 1 - y : y;
  // Keeps the upper 8 bits of a 16-bit sample and leaves an 8-bit one as it is.
  const auto s = [&](int channel) { return Sample(spec.bits, x, row, channel) >> (spec.bits - 8); };
  if (spec.photometric == PHOTOMETRIC_PALETTE) {
    const int index = Sample(spec.bits, x, row, 0);
    // The same ramps as the colour map in WritePage: index 200 shows as 200, 55, 100.
    return qRgb(index, 255 - index, index / 2);
  }
  if (spec.photometric == PHOTOMETRIC_SEPARATED) {
    // Ink is the reverse of light, and black dims all three colours: cyan 55 gives red 200 without
    // black and 0 with full black.
    const auto ink = [&](int channel) { return (255 - s(channel)) * (255 - s(3)) / 255; };
    return qRgba(ink(0), ink(1), ink(2), HasAlpha(spec) ? s(4) : 255);
  }
  if (spec.photometric == PHOTOMETRIC_MINISBLACK)
    return qRgba(s(0), s(0), s(0), HasAlpha(spec) ? s(1) : 255);
  return qRgba(s(0), s(1), s(2), HasAlpha(spec) ? s(3) : 255);
}

// Sets the tags first, since libtiff needs the layout before it takes rows, then writes the
// samples. The page is not ended here; that is left to the caller.
void WritePage(TIFF* tiff, const TiffSpec& spec) {
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, Width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, Height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, spec.bits);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, spec.planar);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, spec.compression);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, spec.orientation);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
  // Without this tag the sample beyond the colours would have no stated meaning, and the two kinds
  // of alpha could not be told apart.
  if (HasAlpha(spec)) {
    const uint16_t extra[] = {uint16_t(spec.alpha)};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  std::vector<uint16_t> red, green, blue;
  for (int i = 0; i < 256; ++i) {
    // TIFF colour maps hold 16-bit values; times 257 stretches 0 to 255 over the full range, as
    // 255 * 257 is 65535.
    red.push_back(uint16_t(i * 257));
    green.push_back(uint16_t((255 - i) * 257));
    blue.push_back(uint16_t(i / 2 * 257));
  }
  if (spec.photometric == PHOTOMETRIC_PALETTE)
    TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  const int bytesPerSample = spec.bits / 8;
  // A plane a sample holds a row of one sample at a time, the planes one after the other.
  const bool separate = spec.planar == PLANARCONFIG_SEPARATE;
  const int rowSamples = separate ? 1 : spec.samples;
  // One row as it is stored: 210 bytes for 21 pixels of five 16-bit samples, or 42 when each plane
  // has rows of its own.
  std::vector<uint8_t> row(size_t(Width * rowSamples * bytesPerSample));
  for (int plane = 0; plane < (separate ? spec.samples : 1); ++plane)
    for (int y = 0; y < Height; ++y) {
      for (int x = 0; x < Width; ++x)
        for (int c = separate ? plane : 0; c < (separate ? plane + 1 : spec.samples); ++c) {
          // Associated alpha stores the CMYK inks multiplied by it.
          const bool multiplied = spec.alpha == EXTRASAMPLE_ASSOCALPHA && c < 4;
          // Worked out for every page but used only for associated alpha, where the fifth sample
          // exists.
          const int alpha = Sample(spec.bits, x, y, 4);
          // The product is taken in 64 bits because 65535 * 65535 does not fit an int. In 8 bits,
          // ink 200 under alpha 128 is stored as 200 * 128 / 255 = 100.
          const int value =
              multiplied
                  ? int(std::int64_t(Sample(spec.bits, x, y, c)) * alpha / ((1 << spec.bits) - 1))
                  : Sample(spec.bits, x, y, c);
          // Byte offset in the row: pixel 2, channel 3 of five 16-bit samples lies at (2 * 5 + 3)
          // * 2 = 26. In a plane of its own the channel adds nothing.
          const size_t at = size_t((x * rowSamples + (separate ? 0 : c)) * bytesPerSample);
          // 16-bit samples go in the machine's own byte order, which is what libtiff expects from
          // its caller.
          if (bytesPerSample == 2)
            *reinterpret_cast<uint16_t*>(&row[at]) = uint16_t(value);
          else
            row[at] = uint8_t(value);
        }
      // Rows go in order from the top of each plane, as compressed strips need; the plane number
      // counts only when the planes are separate.
      TIFFWriteScanline(tiff, row.data(), uint32_t(y), uint16_t(plane));
    }
}

// The file that write makes through libtiff.
QByteArray WrittenByLibtiff(const std::function<void(TIFF*)>& write) {
  QTemporaryDir folder;
  const QByteArray name = folder.filePath("picture.tif").toLocal8Bit();
  TIFF* tiff = TIFFOpen(name.constData(), "w");
  write(tiff);
  // Closing writes out what is still pending, the directory included if the callback did not write
  // it, so it must come before the file is read.
  TIFFClose(tiff);
  QFile file(QString::fromLocal8Bit(name));
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

// Files written by libtiff itself, as other programs make them; further pages follow
// the first when given.
QByteArray WriteWithLibtiff(const std::vector<TiffSpec>& pages) {
  return WrittenByLibtiff([&](TIFF* tiff) {
    for (const TiffSpec& page : pages) {
      WritePage(tiff, page);
      // Ends the page; the tags set after it belong to the next one.
      TIFFWriteDirectory(tiff);
    }
  });
}

// How many pixels of the picture differ from what the page holds by more than its precision.
int WrongPixels(const TTIFFGraphic& tiff, const TiffSpec& spec) {
  int wrong = 0;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const QRgb want = ExpectedPixel(spec, x, y);
      const QRgb got = tiff.Image().pixel(x, y);
      // Alpha comes premultiplied from libtiff, so faint pixels lose colour precision;
      // multiplied CMYK inks lose it in ink and black alike.
      const int inks = spec.alpha == EXTRASAMPLE_ASSOCALPHA ? 2 : 1;
      // An opaque pixel may be off by 1 for rounding. At alpha 128 the limit is 255 / 128 + 1 = 2,
      // or 4 with associated alpha. At alpha 0 it is at least 256, so the colour of a clear pixel
      // does not matter.
      const int tolerance = qAlpha(want) == 255 ? 1 : inks * (255 / std::max(qAlpha(want), 1) + 1);
      // Alpha has to match exactly, whatever the tolerance. The whole condition adds at most 1, so
      // a pixel with several wrong channels counts once.
      wrong += qAlpha(got) != qAlpha(want) || std::abs(qRed(got) - qRed(want)) > tolerance ||
               std::abs(qGreen(got) - qGreen(want)) > tolerance ||
               std::abs(qBlue(got) - qBlue(want)) > tolerance;
    }
  return wrong;
}

TEST(TiffReadTest, ReadsTheFirstPageOfCommonKinds) {
  const TiffSpec specs[] = {
      {"RGB", PHOTOMETRIC_RGB, 3, 8},
      {"RGB, LZW", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW},
      {"RGB, 16 bits", PHOTOMETRIC_RGB, 3, 16},
      {"RGB, bottom row first", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_NONE, ORIENTATION_BOTLEFT},
      {"grey, deflate", PHOTOMETRIC_MINISBLACK, 1, 8, COMPRESSION_ADOBE_DEFLATE},
      {"grey, 16 bits", PHOTOMETRIC_MINISBLACK, 1, 16},
      {"CMYK", PHOTOMETRIC_SEPARATED, 4, 8},
      {"CMYK, 16 bits, LZW", PHOTOMETRIC_SEPARATED, 4, 16, COMPRESSION_LZW},
      {"CMYK, 16 bits, bottom row first", PHOTOMETRIC_SEPARATED, 4, 16, COMPRESSION_NONE,
       ORIENTATION_BOTLEFT},
      {"CMYK+alpha", PHOTOMETRIC_SEPARATED, 5, 8},
      {"CMYK+alpha, 16 bits, LZW", PHOTOMETRIC_SEPARATED, 5, 16, COMPRESSION_LZW},
      {"CMYK+associated alpha", PHOTOMETRIC_SEPARATED, 5, 8, COMPRESSION_NONE, ORIENTATION_TOPLEFT,
       EXTRASAMPLE_ASSOCALPHA},
      {"palette, PackBits", PHOTOMETRIC_PALETTE, 1, 8, COMPRESSION_PACKBITS},
      {"RGBA", PHOTOMETRIC_RGB, 4, 8},
      {"grey+alpha", PHOTOMETRIC_MINISBLACK, 2, 8},
  };
  // A plain grey page behind each first page: a reader that took the last page instead would show
  // its colours.
  const TiffSpec secondPage{"grey", PHOTOMETRIC_MINISBLACK, 1, 8};
  for (const TiffSpec& spec : specs) {
    SCOPED_TRACE(spec.name);
    const TTIFFGraphic tiff = Load(WriteWithLibtiff({spec, secondPage}));
    EXPECT_EQ(tiff.Image().format(), HasAlpha(spec) ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    EXPECT_EQ(tiff.Transparent(), HasAlpha(spec));
    // Fatal, because the comparison reads a fixed 21 x 13 pixels whatever the picture's real size.
    ASSERT_EQ(tiff.Width(), Width);
    ASSERT_EQ(tiff.Height(), Height);
    EXPECT_EQ(WrongPixels(tiff, spec), 0);
  }
}

// Pages of one plane or a plane a sample, laid out anew by tiffcp in tiles (16 x 16, so the
// right and bottom ones reach past the picture) or in LZW strips of 4 rows: the inks and the
// alpha stay in each layout.
TEST(TiffReadTest, CmykInTilesOrPlanesKeepsItsAlpha) {
  // Takes the page by value, so the original stays contiguous and both can stand in the list.
  const auto separate = [](TiffSpec spec) {
    spec.planar = PLANARCONFIG_SEPARATE;
    return spec;
  };
  const TiffSpec alpha{"CMYK+alpha", PHOTOMETRIC_SEPARATED, 5, 8};
  const TiffSpec deep{"CMYK+alpha, 16 bits", PHOTOMETRIC_SEPARATED, 5, 16};
  const TiffSpec associated{"CMYK+associated alpha", PHOTOMETRIC_SEPARATED, 5, 8, COMPRESSION_NONE,
                            ORIENTATION_TOPLEFT,     EXTRASAMPLE_ASSOCALPHA};
  // Six pages in two layouts, less the one pair skipped below, make 11 rounds.
  const TiffSpec specs[] = {alpha,           deep,           associated,
                            separate(alpha), separate(deep), separate(associated)};
  const QStringList layouts[] = {{"-t", "-w", "16", "-l", "16"}, {"-s", "-r", "4", "-c", "lzw"}};
  QTemporaryDir folder;
  const QString written = folder.filePath("written.tif"), laidOut = folder.filePath("laid-out.tif");
  for (const TiffSpec& spec : specs)
    for (const QStringList& layout : layouts) {
      // tiffcp 4.5 copies planes of 16-bit samples into tiles at half their width.
      if (spec.bits == 16 && spec.planar == PLANARCONFIG_SEPARATE && layout.contains("-t"))
        continue;
      SCOPED_TRACE(std::string(spec.name) +
                   (spec.planar == PLANARCONFIG_SEPARATE ? ", a plane a sample" : "") +
                   ", tiffcp " + layout.join(' ').toStdString());
      QFile file(written);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(WriteWithLibtiff({spec}));
      // Closed before tiffcp runs, so that the other program finds all the bytes on disk.
      file.close();
      // Every round uses the same two names; without this a run of tiffcp that wrote nothing could
      // leave the last round's file to be read as this one's.
      QFile::remove(laidOut);
      RunTool("tiffcp", QStringList(layout) << written << laidOut);
      const TTIFFGraphic tiff = Load(ReadFileBytes(laidOut));
      EXPECT_TRUE(tiff.Transparent());
      ASSERT_EQ(tiff.Width(), Width);
      ASSERT_EQ(tiff.Height(), Height);
      EXPECT_EQ(WrongPixels(tiff, spec), 0);
    }
}

TEST(TiffReadTest, RejectsDamagedFilesWithTheReason) {
  const QByteArray good = WriteWithLibtiff({{"RGB", PHOTOMETRIC_RGB, 3, 8}});
  const QByteArray lzw = WriteWithLibtiff({{"RGB, LZW", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW}});
  QByteArray badDirectory = good;
  // Bytes 4 to 7 of the header hold that offset. In a little-endian file byte 7 is its highest, so
  // the offset becomes at least 0x7F000000, about 2.1 GB.
  badDirectory[7] = char(0x7F);  // the first directory's offset now points past the end
  QByteArray badPixels = lzw;
  // The header and the directory stay as they were, so the file opens normally and the damage is
  // met only when the strip is decoded.
  for (qsizetype at = 12; at < 60; ++at) badPixels[at] = char(0xFF);  // inside the first strip
  // A CMYK page of 10 x 10 in one tile of 16384 x 16384: 1.3 GB of samples for 16 bytes.
  const QByteArray forgedTile = WrittenByLibtiff([](TIFF* tiff) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 10);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 10);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 5);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    // Tile sides must be multiples of 16, which 16384 is, so the tags are valid by themselves and
    // only the amount of data is out of proportion.
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16384);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16384);
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    char samples[16] = {};
    // Stores the bytes as they are, without filling up the tile, which keeps the file small while
    // its tags promise a full tile.
    TIFFWriteRawTile(tiff, 0, samples, sizeof samples);
  });
  ExpectRejected<TTIFFGraphic>({
      {"empty", QByteArray(), "Cannot read TIFF header"},
      {"text", QByteArray("this is no picture"), "Not a TIFF"},
      {"cut in the header", good.left(6), "Cannot read TIFF header"},
      {"directory past the end", badDirectory, "directory"},
      {"cut short", good.left(good.size() / 2), ""},
      {"damaged compressed pixels", badPixels, ""},
      {"a CMYK tile far larger than its page", forgedTile, "Cannot read the picture data"},
  });
}

// What the writer makes, as libtiff reads it: 8-bit RGB, or RGBA for a transparent bitmap
// (clear at its key colour), Deflate with the predictor, the pixels as given.
TEST(TiffWriteTest, WritesDeflatedEightBitRgbOrRgbaThatReadsBack) {
  QTemporaryDir folder;
  // The colour of the pixel at (3, 2), so at least one pixel of the picture is sure to match the
  // key and has to come out clear.
  const QRgb key = qRgb(Sample(8, 3, 2, 0), Sample(8, 3, 2, 1), Sample(8, 3, 2, 2));
  for (const bool transparent : {false, true}) {
    SCOPED_TRACE(transparent ? "RGBA" : "RGB");
    QImage pixels(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        pixels.setPixel(x, y, qRgb(Sample(8, x, y, 0), Sample(8, x, y, 1), Sample(8, x, y, 2)));
    TBitmap bitmap;
    bitmap.SetImage(pixels);
    bitmap.SetTransparent(transparent);
    bitmap.SetTransparentColor(RgbToColor(key));
    const QByteArray written = TiffFileOf(bitmap);
    const QString name = folder.filePath("written.tif");
    SaveBytesToFile(name, written);
    // The tags are read with libtiff directly and not with the reader under test, so a mistake
    // shared by writer and reader would still show.
    TIFF* tiff = TIFFOpen(name.toLocal8Bit().constData(), "r");
    ASSERT_NE(tiff, nullptr);
    // TIFFGetField writes through untyped pointers, so these must be the 16-bit type the tags
    // have. A tag that is absent leaves its 0, which none of the expectations accepts.
    uint16_t bits = 0, samples = 0, compression = 0, photometric = 0, predictor = 0;
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_PREDICTOR, &predictor);
    TIFFClose(tiff);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(samples, transparent ? 4 : 3);
    EXPECT_EQ(compression, COMPRESSION_ADOBE_DEFLATE);
    EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(predictor, PREDICTOR_HORIZONTAL);
    // The pixels do go through the project's own reader, which closes the round trip.
    const QImage back = Load(written).Image();
    ASSERT_EQ(back.size(), pixels.size());
    int wrong = 0;
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        const QRgb want = pixels.pixel(x, y), got = back.pixel(x, y);
        // The mask leaves alpha out of the match with the key. A keyed pixel needs only alpha 0,
        // whatever colour lies under it; all others must be equal in every channel, alpha
        // included, as Deflate loses nothing.
        if (transparent && (want & RGB_MASK) == (key & RGB_MASK))
          wrong += qAlpha(got) != 0;
        else
          wrong += got != want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
