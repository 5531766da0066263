#pragma once
// Reduction of a true-colour picture to a palette of at most 256 colours: Wu's variance-
// minimising box split over a 5-bit colour histogram, then Floyd-Steinberg error diffusion.
// (libimagequant gives palettes as good, but took one to thirty seconds on a 1080p photo
// with fine grain, several times what ImageMagick needs; this takes a tenth of a second.)

#include <QImage>
#include <QList>

// The colours that stay in every reduced palette: the 16 VGA colours and the four
// further static colours of the Windows system palette.
const QList<QRgb>& WindowsSystemColours();

struct TColourReduction {
  QImage Indexed;  // Format_Indexed8; the keyed-out entry, if any, has alpha 0
  int TransparentIndex = -1;
};

// Maps the picture onto a palette of at most maxColours entries that holds every fixed
// colour. A picture with few enough colours keeps them exactly; otherwise the other entries
// are chosen for the picture and each pixel is mapped with Floyd-Steinberg error diffusion.
// Pixels whose alpha is 0 are keyed out: exactly they take one alpha-0 entry, and they
// neither take part in the palette nor pass on any error. The other pixels count as opaque.
TColourReduction ReduceColours(const QImage& picture, const QList<QRgb>& fixedColours,
                               int maxColours);
