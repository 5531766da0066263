// Copies of photos with colour profiles, by every route that codes the pixels anew: a format
// that carries a profile keeps the photo's own pixels and its profile byte for byte, with the
// mark blended in the profile's colours; a format without one gets the pixels converted to
// sRGB as ImageMagick converts them. Every picture here is decoded and its profile read by
// ImageMagick and exiftool, not by the readers under test.

#include "colour_fixtures.h"
#include "colour_profile.h"
#include "command_line.h"
#include "file_io.h"
#include "foreign_tools.h"
#include "strict_jpeg.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

const QString kImageMagick = QStringLiteral("/usr/bin/convert");

// How a source photo is tagged, and what its copies should do with the tag.
enum class TTag {
  Kept,       // a wide-gamut RGB profile: kept where the format carries one
  Converted,  // converted to sRGB in every copy (CMYK pixels become RGB ones)
  Dropped,    // needs or allows no conversion: the stored pixels, untagged (sRGB, damaged)
};

struct TSource {
  const char* Name;
  QByteArray Profile;  // what ImageMagick converts the sRGB source into and embeds
  TTag Tag;
  bool Damaged = false;  // embedded as it is, by exiftool, over the untagged photo
};

// A route from the photo to its copy; IN and OUT stand for the two files.
struct TRoute {
  const char* Name;
  QStringList Arguments;
  const char* Written;  // the copy's name
  bool CarriesProfile;  // whether the written format holds a colour profile
  bool Lossy;
  QStringList Reshape;  // ImageMagick's options that shape the reference as the route does
};

struct TCopies : ::testing::Test {
  QString File(const QString& name) const { return FDir.filePath(name); }

  // The written file's ICC profile, read by exiftool; empty without one.
  static QByteArray ProfileOf(const QString& file) {
    return RunTool("exiftool", {QStringLiteral("-b"), QStringLiteral("-ICC_Profile"), file});
  }
  // The file's pixels as ImageMagick decodes them, with the options given, as stored unless
  // they convert them.
  QImage Pixels(const QString& file, const QStringList& options = {}) const {
    const QString decoded = File(QStringLiteral("decoded.png"));
    RunTool(kImageMagick.toUtf8().constData(),
            QStringList{file} + options + QStringList{QStringLiteral("-strip"), decoded});
    return QImage(decoded).convertToFormat(QImage::Format_RGB32);
  }
  int Run(const QStringList& arguments) {
    std::vector<std::string> texts{"lumeno"};
    for (const QString& argument : arguments) texts.push_back(argument.toStdString());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    const int status = RunCommandLine(int(texts.size()), argv.data());
    ::testing::internal::GetCapturedStdout();
    return status;
  }
  // The photo tagged with the source's profile, made by ImageMagick from the sRGB pixels.
  QString Tagged(const TSource& source, const QImage& pixels = Saturated()) {
    QString photo = File(QStringLiteral("photo.jpg"));
    const QString profile = File(QStringLiteral("profile.icc"));
    const QString plain = File(QStringLiteral("plain.png"));
    EXPECT_TRUE(pixels.save(plain));
    QFile::remove(photo);
    SaveBytesToFile(profile, source.Profile);
    if (source.Damaged) {
      RunTool(kImageMagick.toUtf8().constData(), {plain, QStringLiteral("-quality"), "95", photo});
      RunTool("exiftool", {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                           QStringLiteral("-ICC_Profile<=") + profile, photo});
    } else {
      RunTool(kImageMagick.toUtf8().constData(),
              {plain, QStringLiteral("-profile"), kSrgb, QStringLiteral("-profile"), profile,
               QStringLiteral("-quality"), "95", photo});
    }
    return photo;
  }

  QTemporaryDir FDir;
};

const TChromaticities kSrgbSpace{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};

std::vector<TSource> Sources() {
  return {
      {"sRGB by content, named otherwise", RgbProfile(kSrgbSpace, TTransferCurve::Srgb),
       TTag::Dropped},
      {"Display P3", RgbProfile(kDisplayP3, TTransferCurve::Srgb), TTag::Kept},
      {"Adobe RGB", ReadFileBytes(kAdobeRgb), TTag::Kept},
      {"SWOP CMYK", ReadFileBytes(kSwopCmyk), TTag::Converted},
      {"damaged", ReadFileBytes(kAdobeRgb).left(300), TTag::Dropped, true},
  };
}

const QString kIn = QStringLiteral("IN"), kOut = QStringLiteral("OUT");

std::vector<TRoute> Routes() {
  return {
      {"--convert to JPEG", {"--convert", kIn, kOut}, "copy.jpg", true, true, {}},
      {"--convert to PNG", {"--convert", kIn, kOut}, "copy.png", true, false, {}},
      {"--convert to WebP", {"--convert", kIn, kOut}, "copy.webp", true, true, {}},
      {"--convert to TIFF", {"--convert", kIn, kOut}, "copy.tif", true, false, {}},
      {"--convert to BMP", {"--convert", kIn, kOut}, "copy.bmp", false, false, {}},
      {"--rotate to PNG",
       {"--rotate", "right", kIn, kOut},
       "copy.png",
       true,
       false,
       {"-rotate", "90"}},
      {"--resize to TIFF",
       {"--resize", "32x24", kIn, kOut},
       "copy.tif",
       true,
       false,
       {"-filter", "Box", "-resize", "32x24!"}},
  };
}

// Levels that a copy's pixels may lie from the reference: none but rounding where the copy
// is lossless, the encoder's loss at quality 90 on average where it is lossy; CMYK profiles'
// lookup tables leave ImageMagick and lcms2 up to 20 levels apart (the only converted source
// here is CMYK).
constexpr int kLosslessLargest = 2, kConvertedLargest = 4, kCmykLargest = 20;
constexpr double kLossyMean = 2.5;

TEST_F(TCopies, KeepTheProfileWhereTheFormatCarriesOneAndConvertToSrgbElsewhere) {
  for (const TSource& source : Sources()) {
    SCOPED_TRACE(source.Name);
    const QString photo = Tagged(source);
    const QByteArray embedded = ProfileOf(photo);
    ASSERT_FALSE(embedded.isEmpty());
    const QImage stored = Pixels(photo);
    const QImage inSrgb = source.Damaged ? stored : Pixels(photo, {"-profile", kSrgb});
    if (source.Tag != TTag::Dropped) {
      // The fixture tells keeping from converting.
      ASSERT_GT(Difference(stored, inSrgb).Mean, 3.0);
    }
    for (const TRoute& route : Routes()) {
      SCOPED_TRACE(route.Name);
      const QString copy = File(route.Written);
      QFile::remove(copy);
      QStringList arguments;
      for (const QString& argument : route.Arguments)
        arguments << (argument == kIn ? photo : argument == kOut ? copy : argument);
      ASSERT_EQ(Run(arguments), 0);
      const bool kept = route.CarriesProfile && source.Tag == TTag::Kept;
      EXPECT_EQ(ProfileOf(copy), kept ? embedded : QByteArray());
      const bool converted = !kept && source.Tag != TTag::Dropped;
      const QImage want = converted ? inSrgb : stored;
      const QString reference = File(QStringLiteral("reference.png"));
      ASSERT_TRUE(want.save(reference));
      const TDifference difference = Difference(Pixels(copy), Pixels(reference, route.Reshape));
      std::cout << source.Name << ", " << route.Name << ": " << difference.Mean
                << " levels off on average, at most " << difference.Largest << "\n";
      if (route.Lossy)
        EXPECT_LE(difference.Mean, kLossyMean);
      else
        EXPECT_LE(difference.Largest, !converted                      ? kLosslessLargest
                                      : source.Tag == TTag::Converted ? kCmykLargest
                                                                      : kConvertedLargest);
      if (copy.endsWith(QLatin1String(".jpg"))) {
        EXPECT_EQ(StrictJpegProblems(ReadFileBytes(copy)), "");
      }
    }
  }
}

// The mark burnt in by the lossless route and by the full re-encode: both blend its sRGB
// colours converted into the profile that the copy keeps, so that it shows as drawn. The
// lossless route carries every segment of the photo over, its profile whatever it is, except
// for CMYK photos, which it leaves to the full re-encode.
TEST_F(TCopies, BlendTheMarkInTheColoursOfTheProfileTheyKeep) {
  const QString logo = File(QStringLiteral("logo.png"));
  QImage lime(64, 64, QImage::Format_RGB32);
  lime.fill(qRgb(0, 255, 0));
  ASSERT_TRUE(lime.save(logo));
  // 48 x 48 pixels over the middle of a 256 x 192 photo, under a tenth of its blocks: few
  // enough for the lossless route. Its inner part, away from the edges that the coding blurs, is
  // all mark.
  const QStringList mark{"--mark", logo,   "--alpha", "255", "--no-key",
                         "--size", "0.25", "--place", "c"};
  const QRect inner(112, 80, 32, 32);
  // A flat colour coded at quality 90 comes back within a few levels; a mark left in sRGB
  // colours over Adobe RGB pixels lies about 140 levels off.
  constexpr int kFlatLargest = 6;
  for (const TSource& source : Sources()) {
    SCOPED_TRACE(source.Name);
    const QString photo = Tagged(source, Saturated().scaled(256, 192));
    const bool kept = source.Tag == TTag::Kept;
    const QString profile = File(QStringLiteral("profile.icc"));
    const QImage want =
        Pixels(logo, kept ? QStringList{"-profile", kSrgb, "-profile", profile} : QStringList{});
    const QByteArray embedded = ProfileOf(photo);
    for (const bool reencode : {false, true}) {
      SCOPED_TRACE(reencode ? "--reencode" : "lossless");
      // ImageMagick would read the numbered name's brackets as a frame number.
      const QString numbered = File(QStringLiteral("photo[1].jpg")), copy = File("marked.jpg");
      QFile::remove(numbered);
      QFile::remove(copy);
      ASSERT_EQ(Run(mark + (reencode ? QStringList{"--reencode", photo} : QStringList{photo})), 0);
      ASSERT_TRUE(QFile::rename(numbered, copy));
      const bool carried = !reencode && source.Tag != TTag::Converted;
      EXPECT_EQ(ProfileOf(copy), carried || kept ? embedded : QByteArray());
      EXPECT_EQ(StrictJpegProblems(ReadFileBytes(copy)), "");
      const QImage written = Pixels(copy).copy(inner);
      EXPECT_LE(Difference(written, want.copy(QRect(QPoint(0, 0), inner.size()))).Largest,
                kFlatLargest);
    }
  }
}

// Every reader of a format with a profile gives the copy routes the photo's own pixels and
// its profile: Adobe RGB photos in PNG, TIFF, WebP (made by ImageMagick) and HEIC (made by
// heif-enc from the PNG), copied to PNG, which keeps them, and to BMP, which gets sRGB.
// ImageMagick here reads no HEIC, so that photo's pixels are left unchecked.
TEST_F(TCopies, EveryTaggedFormatIsReadInItsOwnColoursForACopy) {
  const QString plain = File(QStringLiteral("plain.png")), tagged = File("tagged.png");
  ASSERT_TRUE(Saturated().save(plain));
  RunTool(kImageMagick.toUtf8().constData(), {plain, QStringLiteral("-profile"), kSrgb,
                                              QStringLiteral("-profile"), kAdobeRgb, tagged});
  const QByteArray adobe = ProfileOf(tagged);
  ASSERT_FALSE(adobe.isEmpty());
  const struct {
    const char* Extension;
    bool PixelsChecked;
  } photos[] = {{"png", true}, {"tif", true}, {"webp", true}, {"heic", false}};
  const QStringList inSrgb{"-profile", kSrgb};
  for (const auto& format : photos) {
    SCOPED_TRACE(format.Extension);
    const QString photo = File(QStringLiteral("photo.") + format.Extension);
    QFile::remove(photo);
    if (QLatin1String(format.Extension) == QLatin1String("heic"))
      RunTool("heif-enc", {QStringLiteral("-q"), "95", tagged, QStringLiteral("-o"), photo});
    else
      RunTool(kImageMagick.toUtf8().constData(), {tagged, QStringLiteral("-quality"), "95", photo});
    ASSERT_EQ(ProfileOf(photo), adobe);
    for (const bool keeps : {true, false}) {
      const QString copy = File(keeps ? QStringLiteral("copy.png") : QStringLiteral("copy.bmp"));
      QFile::remove(copy);
      ASSERT_EQ(Run({"--convert", photo, copy}), 0);
      EXPECT_EQ(ProfileOf(copy), keeps ? adobe : QByteArray());
      if (!format.PixelsChecked) continue;
      EXPECT_LE(Difference(Pixels(copy), Pixels(photo, keeps ? QStringList{} : inSrgb)).Largest,
                keeps ? kLosslessLargest : kConvertedLargest);
    }
  }
}

}  // namespace
