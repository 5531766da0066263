/*
 * Checks orientation handling at three levels: turning pixels, parsing the tag and reading tagged
 * files. The first two tests push a six-pixel picture, one grey per letter, through the table of
 * eight values, so that each expected result is a short string such as "da/eb/fc". The parser gets
 * EXIF blocks built by hand, whole and damaged. The last test takes its values from the same
 * table, tags files with outside tools and compares the program's readers with libvips.
 */
#include "orientation.h"
#include "codec_jpeg.h"
#include "codec_png.h"
#include "codec_tiff.h"
#include "foreign_tools.h"
#include "picture_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace {

// A stored picture of six pixels "abc" over "def", each letter its own grey.
QImage Letters() {
  QImage image(3, 2, QImage::Format_RGB32);
  const char* rows[] = {"abc", "def"};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // 'a' becomes 40 and 'f' 240, so all six greys fit a byte and divide back to their letters
      // exactly.
      const int grey = (rows[y][x] - 'a' + 1) * 40;
      image.setPixel(x, y, qRgb(grey, grey, grey));
    }
  return image;
}

// Undoes Letters() from the red channel alone: 120 / 40 - 1 = 2 gives 'c'. The slash between rows
// makes the picture's shape part of the comparison.
QString AsLetters(const QImage& image) {
  QString text;
  for (int y = 0; y < image.height(); ++y) {
    if (y > 0) text += QLatin1Char('/');
    for (int x = 0; x < image.width(); ++x)
      text += QLatin1Char(char('a' + qRed(image.pixel(x, y)) / 40 - 1));
  }
  return text;
}

// What each tag value means: where the stored rows and columns lie in the picture to be seen.
struct OrientationCase {
  int orientation;
  const char* upright;
};
// Values 5 to 8 swap width and height, so two rows of three become three rows of two. With 6, the
// stored left column read from the bottom, d then a, is the top row.
constexpr OrientationCase kOrientations[] = {
    {1, "abc/def"},  {2, "cba/fed"},  {3, "fed/cba"},  {4, "def/abc"},
    {5, "ad/be/cf"}, {6, "da/eb/fc"}, {7, "fc/eb/da"}, {8, "cf/be/ad"},
};

TEST(OrientationTest, EachValueTurnsTheStoredPixelsAsTheTagDefines) {
  for (const auto& [orientation, upright] : kOrientations) {
    SCOPED_TRACE(orientation);
    EXPECT_EQ(AsLetters(UprightImage(Letters(), orientation)), QLatin1String(upright));
    // StoredImage must undo UprightImage for the same value, whatever the turn.
    EXPECT_EQ(AsLetters(StoredImage(UprightImage(Letters(), orientation), orientation)),
              QLatin1String("abc/def"));
  }
  // 0 and 9 lie just outside the defined values and leave the picture as stored.
  EXPECT_EQ(AsLetters(UprightImage(Letters(), 0)), QLatin1String("abc/def"));
  EXPECT_EQ(AsLetters(UprightImage(Letters(), 9)), QLatin1String("abc/def"));
}

TEST(OrientationTest, TheTransformTakesEveryStoredPixelWhereTheUprightPictureHasIt) {
  const QImage stored = Letters();
  for (const auto& [orientation, upright] : kOrientations) {
    SCOPED_TRACE(orientation);
    const QImage turned = UprightImage(stored, orientation);
    const QTransform transform = UprightTransform(orientation, stored.size());
    for (int y = 0; y < stored.height(); ++y)
      for (int x = 0; x < stored.width(); ++x) {
        // The centre of a pixel is mapped, not its corner: a mirror takes corner x = 0 to 3,
        // outside a picture three wide, but centre 0.5 to 2.5, which int() cuts to column 2.
        const QPointF centre = transform.map(QPointF(x + 0.5, y + 0.5));
        EXPECT_EQ(turned.pixel(int(centre.x()), int(centre.y())), stored.pixel(x, y));
        const QPointF back = transform.inverted().map(centre);
        EXPECT_EQ(back, QPointF(x + 0.5, y + 0.5));
      }
  }
}

// A TIFF-structured EXIF block with one directory of the given (tag, type, count, value) entries.
QByteArray ExifBlock(bool bigEndian, std::initializer_list<std::array<std::uint32_t, 4>> entries) {
  // The byte order mark, then the number 42 ('*') in that order. The length is given because the
  // literal holds a NUL, where a plain C string would end.
  QByteArray block = bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      // For 0x0112 in two bytes, big-endian shifts by 8 and then 0, giving 01 12; little-endian
      // shifts by 0 and then 8, giving 12 01.
      const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
      block.append(char((value >> shift) & 0xFF));
    }
  };
  // The directory begins at offset 8, right behind the mark and this offset, four bytes each.
  put(8, 4);
  put(std::uint32_t(entries.size()), 2);
  for (const auto& [tag, type, count, value] : entries) {
    put(tag, 2);
    put(type, 2);
    put(count, 4);
    put(value, 2);  // a SHORT value sits in the first two bytes of the field
    put(0, 2);
  }
  // A next-directory offset of zero ends the chain.
  put(0, 4);
  return block;
}

TEST(OrientationTest, ReadsTheTagFromEitherByteOrderAndCountsDamageAsUpright) {
  // Whatever does not yield a SHORT from 1 to 8 counts as 1. The cut to 14 bytes leaves the 8-byte
  // header, the entry count and only the tag and type of the entry that the count promises.
  const struct {
    const char* name;
    QByteArray exif;
    int orientation;
  } cases[] = {
      {"little-endian", ExifBlock(false, {{0x010F, 2, 1, 0}, {0x0112, 3, 1, 6}}), 6},
      {"big-endian", ExifBlock(true, {{0x0112, 3, 1, 8}}), 8},
      {"with the APP1 signature", QByteArray("Exif\0\0", 6) + ExifBlock(true, {{0x0112, 3, 1, 3}}),
       3},
      {"no orientation tag", ExifBlock(false, {{0x010F, 2, 1, 0}}), 1},
      {"out of range", ExifBlock(false, {{0x0112, 3, 1, 9}}), 1},
      {"of another type", ExifBlock(false, {{0x0112, 4, 1, 6}}), 1},
      {"directory cut off", ExifBlock(false, {{0x0112, 3, 1, 6}}).left(14), 1},
      {"not EXIF", QByteArray("no exif here"), 1},
      {"empty", QByteArray(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExifOrientation(c.exif), c.orientation);
  }
}

// Blocks of eight by eight pixels in distinct colours, so that a turn or a mirror is plain and
// lossy compression keeps each block close to its colour.
QImage Blocks() {
  QImage image(48, 32, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const int bx = x / 8, by = y / 8;
      // With bx up to 5 and by up to 3, red reaches 250, green 240, and blue falls no lower than
      // 65, so no channel overflows.
      image.setPixel(x, y, qRgb(bx * 50, by * 80, 255 - bx * 20 - by * 30));
    }
  return image;
}

struct ReaderCase {
  const char* extension;
  TGraphicClass graphicClass;
};

// Files of each format that carries the tag, written by ImageMagick, tagged with every value
// by exiftool, read here and by libvips after its automatic turn.
TEST(OrientationTest, ReadersShowTaggedPhotosUprightAsLibvipsDoes) {
  const ReaderCase readers[] = {
      {"jpg", TJPEGImage::Class()},
      {"png", TPNGObject::Class()},
      {"tif", TTIFFGraphic::Class()},
  };
  QTemporaryDir folder;
  const QString source = folder.filePath(QStringLiteral("source.png"));
  ASSERT_TRUE(Blocks().save(source));
  for (const auto& [extension, graphicClass] : readers) {
    const QString plain = folder.filePath(QStringLiteral("plain.") + extension);
    RunTool("convert-im6.q16", {source, QStringLiteral("-quality"), QStringLiteral("95"), plain});
    for (const auto& c : kOrientations) {
      SCOPED_TRACE(
          QStringLiteral("%1, orientation %2").arg(extension).arg(c.orientation).toStdString());
      const QString tagged =
          folder.filePath(QStringLiteral("tagged%1.%2").arg(c.orientation).arg(extension));
      QFile::remove(tagged);
      // Each value tags a new copy of the untagged file, so no earlier tag carries over.
      // QFile::copy does not overwrite, hence the removal first.
      ASSERT_TRUE(QFile::copy(plain, tagged));
      // With -n exiftool takes the orientation as a number instead of its description.
      RunTool("exiftool",
              {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-n"),
               QStringLiteral("-Orientation=%1").arg(c.orientation), tagged});
      const QString reference = folder.filePath(QStringLiteral("reference.png"));
      RunTool("vips", {QStringLiteral("autorot"), tagged, reference});
      const std::unique_ptr<TGraphic> ours = LoadGraphicFromFile(graphicClass, tagged);
      // The cast is unchecked, so a class added to readers must derive from TRasterGraphic.
      const QImage& image = static_cast<const TRasterGraphic&>(*ours).Image();
      const TDifference difference = Difference(image, QImage(reference));
      EXPECT_EQ(image.size(), QImage(reference).size());
      // The slack is for rounding between decoders. Neighbouring blocks differ by 50 in red or 80
      // in green, so a wrong turn goes far beyond it.
      EXPECT_LE(difference.Largest, 2);
    }
  }
}

}  // namespace
