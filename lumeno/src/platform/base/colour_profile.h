#pragma once
// Colour conversion between a picture's embedded ICC profile and sRGB, through lcms2. The
// readers convert tagged pictures to sRGB on load, so that the view and the written copy show
// the photo's colours; untagged pictures are sRGB already and stay as they are.

#include <QByteArray>
#include <QImage>

#include <memory>

// How the pixels to convert lie in memory, four bytes each.
enum class TPixelLayout {
  Bgra,          // the bytes of Format_RGB32 and Format_ARGB32: blue, green, red, alpha
  Cmyk,          // cyan, magenta, yellow, black; 255 is full ink
  InvertedCmyk,  // the same with 0 as full ink, as Adobe writers store CMYK JPEGs
};

class TColourTransform {
 public:
  // From the profile's colour space to sRGB, for pixels of the layout. Empty (false) when the
  // profile is damaged or its colour space does not fit the layout (an RGB profile on CMYK
  // pixels): such a picture is shown as it is stored. A grey profile fits Bgra pixels whose
  // three colour bytes are equal.
  static TColourTransform ToSrgb(const QByteArray& profile, TPixelLayout layout);
  // From sRGB to the profile's colour space: what a colour drawn into such a picture must be
  // stored as. Empty on the same terms.
  static TColourTransform FromSrgb(const QByteArray& profile, TPixelLayout layout);

  TColourTransform();
  ~TColourTransform();
  TColourTransform(TColourTransform&&) noexcept;
  TColourTransform& operator=(TColourTransform&&) noexcept;

  explicit operator bool() const { return FHandle != nullptr; }

  // Converts count pixels in place. The result is in the transform's output layout; Bgra
  // output keeps the alpha bytes of Bgra input and sets 255 after CMYK input.
  void Convert(uchar* pixels, int count) const;
  // Converts every pixel of a Format_RGB32 or Format_ARGB32 (not premultiplied) image.
  void Convert(QImage& image) const;

 private:
  struct THandle;
  static TColourTransform Create(const QByteArray& profile, TPixelLayout layout, bool toSrgb);
  std::unique_ptr<THandle> FHandle;
};

// The picture converted from its embedded profile to sRGB; unchanged when the profile is empty
// or does not fit. image is Format_RGB32 or Format_ARGB32.
QImage ConvertedToSrgb(QImage image, const QByteArray& profile);

// An RGB colour space given by numbers rather than a profile, as video-style code points
// (HEIF's and AVIF's nclx) describe one: the CIE 1931 xy chromaticities of its primaries and
// white point, and the curve from its coded values to linear light.
struct TChromaticities {
  double RedX, RedY, GreenX, GreenY, BlueX, BlueY, WhiteX, WhiteY;
};
enum class TTransferCurve {
  Srgb,     // IEC 61966-2-1, also Display P3's
  Bt709,    // the inverse of BT.709's camera curve, as BT.601 and BT.2020 have it too
  Gamma22,  // a pure power of 2.2
  Gamma28,  // a pure power of 2.8
  Linear,
};
// An ICC profile of the space, for the transforms above; empty when the chromaticities
// describe no space (primaries on one line, a y of 0, as CIE XYZ's own primaries have).
QByteArray RgbProfile(const TChromaticities& space, TTransferCurve curve);
