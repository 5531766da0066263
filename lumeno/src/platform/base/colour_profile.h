#pragma once
// Colour conversion between a picture's embedded ICC profile and sRGB, through lcms2. The
// readers convert tagged pictures to sRGB on load, so that the view and the written copy show
// the photo's colours; untagged pictures are sRGB already and stay as they are.

#include <QByteArray>
#include <QImage>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
  // pixels): such a picture is shown as it is stored. Empty too when the profile is sRGB by
  // its content, whatever its name, as most photos' are: their pixels need no change. A grey
  // profile fits Bgra pixels whose three colour bytes are equal.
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

// Whether the ICC profile is sRGB by its content: an RGB matrix profile whose colorants and
// tone curves lie within what 8-bit pixels can tell apart from sRGB's.
bool DescribesSrgb(const QByteArray& profile);

// Whether a copy of a picture can carry the ICC profile with the picture's pixels as stored:
// an RGB profile that lcms2 reads and that is not sRGB by its content. Grey and CMYK pictures
// are read as RGB, so their profiles no longer fit; sRGB's own pixels need none.
bool KeepableProfile(const QByteArray& profile);

// Converts a picture's rows on other threads while its decoder goes on, so that the
// conversion overlaps the decoding rather than following it in a second pass. With one core
// the rows are converted on the caller's thread as they come.
class TRowConversion {
 public:
  // image is Format_RGB32 or Format_ARGB32 and must not be copied or resized until Finish.
  TRowConversion(const TColourTransform& transform, QImage& image);
  ~TRowConversion();
  TRowConversion(const TRowConversion&) = delete;
  TRowConversion& operator=(const TRowConversion&) = delete;

  // Rows [0, rows) are decoded and may be converted.
  void Decoded(int rows);
  // Waits until every decoded row is converted.
  void Finish();

 private:
  void Work();
  void ConvertRows(int first, int end) const;

  const TColourTransform& FTransform;
  uchar* FBits;
  qsizetype FStride;
  int FWidth;
  std::mutex FLock;
  std::condition_variable FChanged;
  int FDecoded = 0, FTaken = 0;
  bool FFinished = false;
  std::vector<std::thread> FWorkers;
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
