#pragma once
// The colour profiles and pictures that the colour tests share: profiles installed with
// colord and Ghostscript, and a picture of saturated colours.

#include "colour_profile.h"

#include <QImage>
#include <QString>

inline const QString kSrgb = QStringLiteral("/usr/share/color/icc/colord/sRGB.icc");
inline const QString kAdobeRgb = QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc");
inline const QString kSwopCmyk =
    QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc");

// A wide-gamut space with sRGB's white and curve, built by lcms.
inline const TChromaticities kDisplayP3{0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};

// Saturated colours across the picture, where the colour spaces differ most.
inline QImage Saturated() {
  QImage image(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb(255 - x * 4, y * 5, x * 2 + y * 2));
  return image;
}
