#include "colour_profile.h"
#include "codec_jpeg.h"
#include "codec_png.h"
#include "codec_tiff.h"
#include "colour_fixtures.h"
#include "file_io.h"
#include "foreign_tools.h"
#include "picture_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

const QImage& PixelsOf(const TGraphic& graphic) {
  return static_cast<const TRasterGraphic&>(graphic).Image();
}

struct TaggedCase {
  const char* name;
  const char* extension;
  TGraphicClass graphicClass;
  QString profile;  // what ImageMagick converts the sRGB source into, and embeds
  int largest;      // levels apart at most
};

// ImageMagick and libvips differ from each other by up to 17 levels on these CMYK pixels: the
// lookup tables of CMYK profiles leave room for it.
constexpr int kRgbLargest = 4, kCmykLargest = 20;

// Photos with an embedded profile, made by ImageMagick from an sRGB source: each is read here
// and compared with ImageMagick's own conversion of it to sRGB. Read as they are stored (the
// same file without its profile), they lie far off.
TEST(ColourProfileTest, TaggedPicturesAreConvertedToSrgbAsImageMagickDoes) {
  const TaggedCase cases[] = {
      {"Adobe RGB JPEG", "jpg", TJPEGImage::Class(), kAdobeRgb, kRgbLargest},
      {"SWOP CMYK JPEG", "jpg", TJPEGImage::Class(), kSwopCmyk, kCmykLargest},
      {"Adobe RGB PNG", "png", TPNGObject::Class(), kAdobeRgb, kRgbLargest},
      {"Adobe RGB TIFF", "tif", TTIFFGraphic::Class(), kAdobeRgb, kRgbLargest},
      {"SWOP CMYK TIFF", "tif", TTIFFGraphic::Class(), kSwopCmyk, kCmykLargest},
  };
  QTemporaryDir folder;
  const QString source = folder.filePath(QStringLiteral("source.png"));
  ASSERT_TRUE(Saturated().save(source));
  for (const TaggedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString tagged = folder.filePath(QStringLiteral("tagged.") + c.extension);
    const QString untagged = folder.filePath(QStringLiteral("untagged.") + c.extension);
    const QString reference = folder.filePath(QStringLiteral("reference.png"));
    RunTool("convert-im6.q16",
            {source, QStringLiteral("-profile"), kSrgb, QStringLiteral("-profile"), c.profile,
             QStringLiteral("-quality"), QStringLiteral("95"), tagged});
    RunTool("convert-im6.q16", {tagged, QStringLiteral("-profile"), kSrgb, reference});
    QFile::remove(untagged);
    ASSERT_TRUE(QFile::copy(tagged, untagged));
    RunTool("exiftool", {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                         QStringLiteral("-icc_profile="), untagged});

    const QImage want(reference);
    const TDifference after =
        Difference(PixelsOf(*LoadGraphicFromFile(c.graphicClass, tagged)), want);
    const TDifference before =
        Difference(PixelsOf(*LoadGraphicFromFile(c.graphicClass, untagged)), want);
    std::cout << c.name << ": stored colours off by " << before.Mean << " on average, at most "
              << before.Largest << "; converted off by " << after.Mean << ", at most "
              << after.Largest << "\n";
    EXPECT_GT(before.Mean, 4.0);
    EXPECT_LT(after.Mean, 1.0);
    EXPECT_LE(after.Largest, c.largest);
  }
}

TEST(ColourProfileTest, UntaggedPicturesKeepTheirStoredColours) {
  QTemporaryDir folder;
  const QString jpeg = folder.filePath(QStringLiteral("plain.jpg"));
  const QString reference = folder.filePath(QStringLiteral("plain.ppm"));
  ASSERT_TRUE(Saturated().save(folder.filePath(QStringLiteral("source.ppm"))));
  RunTool("cjpeg",
          {QStringLiteral("-outfile"), jpeg, folder.filePath(QStringLiteral("source.ppm"))});
  RunTool("djpeg", {QStringLiteral("-outfile"), reference, jpeg});
  EXPECT_EQ(Difference(PixelsOf(*LoadGraphicFromFile(TJPEGImage::Class(), jpeg)), QImage(reference))
                .Largest,
            0);
}

TEST(ColourProfileTest, ProfilesThatDoNotFitThePixelsGiveNoTransform) {
  const QByteArray adobe = ReadFileBytes(kAdobeRgb), cmyk = ReadFileBytes(kSwopCmyk);
  EXPECT_TRUE(TColourTransform::ToSrgb(adobe, TPixelLayout::Bgra));
  EXPECT_TRUE(TColourTransform::ToSrgb(cmyk, TPixelLayout::InvertedCmyk));
  EXPECT_FALSE(TColourTransform::ToSrgb(adobe, TPixelLayout::Cmyk));
  EXPECT_FALSE(TColourTransform::ToSrgb(cmyk, TPixelLayout::Bgra));
  EXPECT_FALSE(TColourTransform::ToSrgb(adobe.left(200), TPixelLayout::Bgra));
  EXPECT_FALSE(TColourTransform::ToSrgb(QByteArray(), TPixelLayout::Bgra));
}

// sRGB is told by what a profile says, not by its name: the profiles of sRGB under other
// names convert nothing; those that differ in one colorant or one curve do.
TEST(ColourProfileTest, SrgbIsKnownByTheProfilesContent) {
  const TChromaticities srgb{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
  TChromaticities greenerSrgb = srgb;
  greenerSrgb.GreenX = 0.29;
  const QByteArray adobe = ReadFileBytes(kAdobeRgb);
  const struct {
    const char* name;
    QByteArray profile;
    bool isSrgb;
  } cases[] = {
      {"colord's sRGB", ReadFileBytes(kSrgb), true},
      {"sRGB made anew, named otherwise", RgbProfile(srgb, TTransferCurve::Srgb), true},
      {"sRGB's primaries, gamma 2.2", RgbProfile(srgb, TTransferCurve::Gamma22), false},
      {"sRGB's primaries, BT.709 curve", RgbProfile(srgb, TTransferCurve::Bt709), false},
      {"green moved by 0.01", RgbProfile(greenerSrgb, TTransferCurve::Srgb), false},
      {"Display P3", RgbProfile(kDisplayP3, TTransferCurve::Srgb), false},
      {"Adobe RGB", adobe, false},
      {"SWOP CMYK", ReadFileBytes(kSwopCmyk), false},
      {"cut off", ReadFileBytes(kSrgb).left(300), false},
      {"none", QByteArray(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribesSrgb(c.profile), c.isSrgb);
    if (c.isSrgb) {
      EXPECT_FALSE(TColourTransform::ToSrgb(c.profile, TPixelLayout::Bgra));
    }
  }
}

// A photo tall enough that its rows are converted on other threads while it is decoded comes
// out as the same photo decoded untagged and converted afterwards, row by row; a photo tagged
// with sRGB comes out as the untagged one.
TEST(ColourProfileTest, RowsConvertedWhileDecodingMatchAConversionAfterwards) {
  QTemporaryDir folder;
  const QString untagged = folder.filePath(QStringLiteral("untagged.jpg"));
  QImage tall(96, 2000, QImage::Format_RGB32);
  for (int y = 0; y < tall.height(); ++y)
    for (int x = 0; x < tall.width(); ++x)
      tall.setPixel(x, y, qRgb(255 - x * 2, y % 256, (x + y) % 256));
  ASSERT_TRUE(tall.save(untagged, "JPEG", 95));
  const QImage plain = PixelsOf(*LoadGraphicFromFile(TJPEGImage::Class(), untagged));
  for (const QString& profileFile : {kAdobeRgb, kSrgb}) {
    SCOPED_TRACE(profileFile.toStdString());
    const QString tagged = folder.filePath(QStringLiteral("tagged.jpg"));
    QFile::remove(tagged);
    RunTool("exiftool", {QStringLiteral("-q"), QStringLiteral("-o"), tagged,
                         QStringLiteral("-icc_profile<=") + profileFile, untagged});
    QImage want = plain.copy();
    TColourTransform::ToSrgb(ReadFileBytes(profileFile), TPixelLayout::Bgra).Convert(want);
    EXPECT_EQ(Difference(PixelsOf(*LoadGraphicFromFile(TJPEGImage::Class(), tagged)), want).Largest,
              0);
  }
}

// What a colour must be stored as in a photo of the profile, and back: the way a mark drawn
// into such a photo keeps the colour it has on the screen.
TEST(ColourProfileTest, ColoursTakenIntoAProfileAndBackComeOutAsTheyWent) {
  const struct {
    const char* name;
    QString profile;
    TPixelLayout layout;
    int tolerance;
  } cases[] = {
      {"Adobe RGB", kAdobeRgb, TPixelLayout::Bgra, 1},
      {"SWOP CMYK", kSwopCmyk, TPixelLayout::InvertedCmyk, 12},
  };
  const QImage colours = Saturated();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray profile = ReadFileBytes(c.profile);
    QImage image = colours.copy();
    TColourTransform::FromSrgb(profile, c.layout).Convert(image);
    EXPECT_GT(Difference(image, colours).Mean, 4.0);
    TColourTransform::ToSrgb(profile, c.layout).Convert(image);
    EXPECT_LE(Difference(image.convertToFormat(QImage::Format_RGB32), colours).Mean, c.tolerance);
  }
}

}  // namespace
