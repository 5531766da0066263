// The main window with photos tagged by a wide-gamut profile: the view shows them in sRGB, the
// mark is burnt in the photo's colours, and Save and Save As keep the photo's pixels and its
// profile where the format carries one; what leaves for other programs as a bitmap (the
// clipboard, a capture of the window) is sRGB. The photos and every read-back are made by
// ImageMagick and exiftool.

#include "colour_fixtures.h"
#include "file_io.h"
#include "foreign_tools.h"
#include "marking_fixture.h"
#include "strict_jpeg.h"

namespace {

const char* const kImageMagick = "/usr/bin/convert";
constexpr QRgb kLime = qRgb(0, 255, 0);

// Levels a copy may lie from what it should hold: rounding where it is lossless and keeps the
// pixels, the conversion's rounding where it gets sRGB, the encoder's loss at quality 90 on
// average where it is lossy.
constexpr int kLosslessLargest = 2, kConvertedLargest = 4;
constexpr double kLossyMean = 2.5;
// Over the ink, the largest loss of a JPEG's subsampled colour on saturated pixels; ink blended
// in sRGB's colours over wide-gamut pixels lies about 100 levels off.
constexpr int kInkLargest = 12;

struct TPhoto {
  const char* Name;
  QByteArray Profile;  // empty: an untagged photo, taken as sRGB
};

class WindowColours : public Marking {
 protected:
  // Where the view draws the picture, in its client coordinates.
  QRect Drawn() const {
    const TRect drawn = Window->BackImage->DrawRect();
    return QRect(drawn.Left, drawn.Top, drawn.Width(), drawn.Height());
  }
  // The file's ICC profile as exiftool reads it; empty without one.
  static QByteArray ProfileOf(const QString& file) {
    return RunTool("exiftool", {QStringLiteral("-b"), QStringLiteral("-ICC_Profile"), file});
  }
  // The file's pixels as ImageMagick decodes them, with the options given.
  QImage Decoded(const QString& file, const QStringList& options = {}) {
    const QString decoded = PathOf(QStringLiteral("decoded.png"));
    RunTool(kImageMagick, QStringList{file} + options + QStringList{"-strip", decoded});
    return QImage(decoded).convertToFormat(QImage::Format_RGB32);
  }
  // The profile in a file, for ImageMagick.
  QString IccFile(const QByteArray& profile) {
    QString file = PathOf(QStringLiteral("profile.icc"));
    SaveBytesToFile(file, profile);
    return file;
  }
  // Pixels stored in the profile, converted to sRGB by ImageMagick.
  QImage SrgbOf(const QImage& pixels, const QByteArray& profile) {
    if (profile.isEmpty()) return pixels;
    return Decoded(WriteImage(QStringLiteral("stored.png"), pixels),
                   {"-profile", IccFile(profile), "-profile", kSrgb});
  }
  // A JPEG of saturated colours tagged with the profile, converted into it by ImageMagick.
  QString Photo(const TPhoto& photo) {
    const QString plain = WriteImage(QStringLiteral("plain.png"), Saturated().scaled(256, 192));
    QString file = PathOf(QStringLiteral("photo.jpg"));
    QStringList options{plain};
    if (!photo.Profile.isEmpty())
      options << "-profile" << kSrgb << "-profile" << IccFile(photo.Profile);
    RunTool(kImageMagick, options + QStringList{"-quality", "95", file});
    return file;
  }
  // lime as the photo's pixels store it.
  QRgb LimeIn(const QByteArray& profile) {
    if (profile.isEmpty()) return kLime;
    QImage lime(1, 1, QImage::Format_RGB32);
    lime.fill(kLime);
    return Decoded(WriteImage(QStringLiteral("lime.png"), lime),
                   {"-profile", kSrgb, "-profile", IccFile(profile)})
        .pixel(0, 0);
  }
};

std::vector<TPhoto> Photos() {
  return {{"untagged", {}},
          {"Display P3", RgbProfile(kDisplayP3, TTransferCurve::Srgb)},
          {"Adobe RGB", ReadFileBytes(kAdobeRgb)}};
}

struct TSave {
  const char* Written;  // the copy's name; empty: Ctrl+S, the numbered copy beside the photo
  bool CarriesProfile;
  bool Lossy;
};

// A: the mark's ink over the view at (40, 40) of the picture, pixel for pixel and in a view
// at twice the size, burnt in its colours converted into the photo's; then each save. The
// ink's inner part, away from the edges the coding blurs, is checked against the stored pixels
// blended with lime in the photo's colours.
TEST_F(WindowColours, SavesKeepThePhotosProfileAndPixelsWithTheMarkInItsColours) {
  const TSave saves[] = {{"", true, true},          {"copy.jpg", true, true},
                         {"copy.png", true, false}, {"copy.tif", true, false},
                         {"copy.webp", true, true}, {"copy.bmp", false, false}};
  for (const TPhoto& source : Photos()) {
    SCOPED_TRACE(source.Name);
    const QString photo = Photo(source);
    const QByteArray embedded = ProfileOf(photo);
    ASSERT_EQ(embedded.isEmpty(), source.Profile.isEmpty());
    const QImage stored = Decoded(photo);
    const QRgb lime = LimeIn(embedded);
    for (const int scale : {1, 2}) {
      SCOPED_TRACE(scale);
      // The mark's right half, in picture pixels.
      const QRect ink(40 + 50 / scale, 40, 50 / scale, 60 / scale);
      const QRect inner = ink.adjusted(4, 4, -4, -4);
      QImage marked = stored;
      for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x)
          marked.setPixel(x, y, Blended(lime, stored.pixel(x, y), kAlpha));
      const QImage markedInSrgb = SrgbOf(marked, embedded);
      for (const TSave& save : saves) {
        SCOPED_TRACE(*save.Written ? save.Written : "Ctrl+S");
        Drop({photo});
        ASSERT_EQ(PictureSize(), QSize(256, 192));
        // The screen shows sRGB.
        EXPECT_LE(
            Difference(Window->BackImage->RenderView(Drawn()), SrgbOf(stored, embedded)).Largest,
            kConvertedLargest);
        Window->BackImage->SetZoomPercent(100 * scale);
        ShowMarkAt(Drawn().topLeft() + QPoint(40, 40) * scale, kLime);
        Key(Qt::Key_A);
        QString copy = PathOf(QStringLiteral("copy.jpg"));
        QFile::remove(copy);
        if (*save.Written) {
          copy = PathOf(save.Written);
          Window->SPD.OnExecute = [&](TSavePictureDialog& dialog) {
            dialog.FileName = copy;
            return true;
          };
          Key(Qt::Key_S);
        } else {
          Key(Qt::Key_S, Qt::ControlModifier);
          // ImageMagick would read the numbered name's brackets as a frame number.
          ASSERT_TRUE(QFile::rename(PathOf(QStringLiteral("photo[1].jpg")), copy));
        }
        const bool kept = save.CarriesProfile && !embedded.isEmpty();
        EXPECT_EQ(ProfileOf(copy), kept ? embedded : QByteArray());
        const QImage want = save.CarriesProfile ? marked : markedInSrgb;
        const QImage written = Decoded(copy);
        const TDifference whole = Difference(written, want);
        if (save.Lossy)
          EXPECT_LE(whole.Mean, kLossyMean);
        else
          EXPECT_LE(whole.Largest,
                    kept || embedded.isEmpty() ? kLosslessLargest : kConvertedLargest);
        EXPECT_LE(Difference(written.copy(inner), want.copy(inner)).Largest, kInkLargest);
        if (copy.endsWith(QLatin1String(".jpg"))) {
          EXPECT_EQ(StrictJpegProblems(ReadFileBytes(copy)), "");
        }
        Mark->hide();
      }
    }
  }
}

// An untagged photo is shown and marked exactly as it is read.
TEST_F(WindowColours, AnUntaggedPhotoIsShownPixelForPixel) {
  const QString photo = Photo(Photos().front());
  Drop({photo});
  EXPECT_EQ(Window->BackImage->RenderView(Drawn()), Written(photo));
}

// Ctrl+C, W and Replace image hand on or take sRGB pixels: a copy saved after them carries no
// profile.
TEST_F(WindowColours, WhatLeavesForOtherProgramsIsSrgb) {
  const TPhoto wide = Photos()[2];
  const QString photo = Photo(wide);
  const QImage inSrgb = SrgbOf(Decoded(photo), ProfileOf(photo));
  const QString copy = PathOf(QStringLiteral("copy.png"));
  Window->SPD.OnExecute = [&](TSavePictureDialog& dialog) {
    dialog.FileName = copy;
    return true;
  };
  Drop({photo});
  const QRect drawn = Drawn();
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_LE(Difference(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                       inSrgb)
                .Largest,
            kConvertedLargest);

  Key(Qt::Key_W);
  Key(Qt::Key_S);
  EXPECT_EQ(ProfileOf(copy), QByteArray());
  EXPECT_LE(Difference(Decoded(copy).copy(drawn), inSrgb).Largest, kConvertedLargest);

  Drop({photo});
  PutOnClipboard(10, 10, qRgb(5, 90, 200));
  Window->Replaceimage1Click();
  QFile::remove(copy);
  Key(Qt::Key_S);
  EXPECT_EQ(ProfileOf(copy), QByteArray());
  EXPECT_EQ(Decoded(copy).pixel(5, 5), qRgb(5, 90, 200));
}

}  // namespace
