/*
 * Wraps lcms2 so that callers can turn four-byte pixels between an ICC profile's colours and sRGB
 * without handling its types. A transform is built once by Create and then converts pixels in
 * place, row by row; an empty one changes nothing, so callers may use it untested. TRowConversion
 * spreads that work over threads: the decoder publishes how many rows are ready, workers claim
 * blocks of them under one lock and convert outside it, and Finish drains and joins. RgbProfile
 * goes the other way about, making profile bytes from chromaticities and a curve, which ToSrgb and
 * FromSrgb can then read.
 */
#include "colour_profile.h"

#include <QThread>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <memory>

namespace {

// A grey sample in the first byte of four, the other three left as they are.
constexpr cmsUInt32Number kGreyInBgra =
    COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// The lcms2 pixel format of the layout for a profile of the colour space; 0 when they do not fit.
cmsUInt32Number FormatFor(TPixelLayout layout, cmsColorSpaceSignature space) {
  switch (layout) {
    case TPixelLayout::Bgra:
      if (space == cmsSigRgbData) return TYPE_BGRA_8;
      if (space == cmsSigGrayData) return kGreyInBgra;
      return 0;
    case TPixelLayout::Cmyk:
      return space == cmsSigCmykData ? TYPE_CMYK_8 : 0;
    case TPixelLayout::InvertedCmyk:
      return space == cmsSigCmykData ? TYPE_CMYK_8_REV : 0;
  }
  return 0;
}

// How far a profile's colorants (XYZ) and its curves (in sRGB's coded values, 0 to 1) may
// lie from sRGB's and still make the same 8-bit pixels: profiles of sRGB round these numbers
// differently.
constexpr double kColorantTolerance = 0.002;
// Half of one 8-bit step, about 0.00196. Level 128 is 0.50196, so a curve passes there when its
// value comes back between 0.5 and about 0.5039, which still rounds to 128 or its very edge.
constexpr double kCurveTolerance = 0.5 / 255;

// Compares the profile with the sRGB profile lcms2 builds, channel by channel: first the colorant,
// then the curve at all 256 levels. One missing tag or one value beyond its tolerance makes the
// answer false, and the pixels are then converted.
bool IsSrgb(cmsHPROFILE profile) {
  // A profile with lookup tables is used through them, whatever its colorants say.
  if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile) ||
      cmsIsTag(profile, cmsSigAToB0Tag) || cmsIsTag(profile, cmsSigBToA0Tag))
    return false;
  const Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) return false;
  const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                       cmsSigBlueColorantTag};
  const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int channel = 0; channel < 3; ++channel) {
    // The tags that cmsReadTag returns belong to their profile and are not freed here; the
    // reversed curve below is a new object, so it has an owner of its own.
    const auto* colorant = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[channel]));
    const auto* want = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), colorants[channel]));
    if (!colorant || !want || std::abs(colorant->X - want->X) > kColorantTolerance ||
        std::abs(colorant->Y - want->Y) > kColorantTolerance ||
        std::abs(colorant->Z - want->Z) > kColorantTolerance)
      return false;
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[channel]));
    const auto* srgbCurve = static_cast<cmsToneCurve*>(cmsReadTag(srgb.get(), curves[channel]));
    const std::unique_ptr<cmsToneCurve, decltype(&cmsFreeToneCurve)> toCoded(
        srgbCurve ? cmsReverseToneCurve(srgbCurve) : nullptr, cmsFreeToneCurve);
    if (!curve || !toCoded) return false;
    for (int level = 0; level <= 255; ++level) {
      const float coded = float(level) / 255;
      // The level goes to linear light by the profile's curve and back by sRGB's inverse. Equal
      // curves return the level they started from, so the error is measured in coded values, where
      // the tolerance is defined.
      const float linear = cmsEvalToneCurveFloat(curve, coded);
      if (std::abs(cmsEvalToneCurveFloat(toCoded.get(), linear) - coded) > kCurveTolerance)
        return false;
    }
  }
  return true;
}

}  // namespace

bool DescribesSrgb(const QByteArray& iccProfile) {
  if (iccProfile.isEmpty()) return false;
  const Profile profile(
      cmsOpenProfileFromMem(iccProfile.constData(), cmsUInt32Number(iccProfile.size())));
  return profile && IsSrgb(profile.get());
}

// The last test builds a transform only to see whether it can be built: a profile may open and
// still hold nothing lcms2 can convert with. The cheaper tests come first.
bool KeepableProfile(const QByteArray& iccProfile) {
  if (iccProfile.isEmpty()) return false;
  const Profile profile(
      cmsOpenProfileFromMem(iccProfile.constData(), cmsUInt32Number(iccProfile.size())));
  return profile && cmsGetColorSpace(profile.get()) == cmsSigRgbData && !IsSrgb(profile.get()) &&
         TColourTransform::ToSrgb(iccProfile, TPixelLayout::Bgra);
}

// Owns the lcms2 transform and notes what Convert must mend after it. Copying is deleted because
// two owners would delete the same transform twice.
struct TColourTransform::THandle {
  cmsHTRANSFORM Transform = nullptr;
  bool OpaqueAfter = false;      // CMYK in, Bgra out: the fourth byte held black ink
  bool SpreadGreyAfter = false;  // grey out: its one byte stands for all three
  THandle() = default;
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  ~THandle() {
    if (Transform) cmsDeleteTransform(Transform);
  }
};

// Defaulted here rather than in the header because unique_ptr must see the whole of THandle to
// delete it.
TColourTransform::TColourTransform() = default;
TColourTransform::~TColourTransform() = default;
TColourTransform::TColourTransform(TColourTransform&&) noexcept = default;
TColourTransform& TColourTransform::operator=(TColourTransform&&) noexcept = default;

TColourTransform TColourTransform::ToSrgb(const QByteArray& profile, TPixelLayout layout) {
  return Create(profile, layout, true);
}

TColourTransform TColourTransform::FromSrgb(const QByteArray& profile, TPixelLayout layout) {
  return Create(profile, layout, false);
}

// Both directions share this, with the source and target swapped. Each early return gives the
// empty transform, so a caller sees one kind of failure whatever the cause. The two profiles close
// on return; lcms2 needs them only while it creates the transform.
TColourTransform TColourTransform::Create(const QByteArray& iccProfile, TPixelLayout layout,
                                          bool toSrgb) {
  TColourTransform result;
  if (iccProfile.isEmpty()) return result;
  const Profile embedded(
      cmsOpenProfileFromMem(iccProfile.constData(), cmsUInt32Number(iccProfile.size())));
  if (!embedded) return result;
  const cmsUInt32Number format = FormatFor(layout, cmsGetColorSpace(embedded.get()));
  const Profile srgb(cmsCreate_sRGBProfile());
  if (format == 0 || !srgb || (format == TYPE_BGRA_8 && IsSrgb(embedded.get()))) return result;
  // Alpha travels with RGB pixels; CMYK and grey have no fourth byte of their own to copy.
  const cmsUInt32Number flags = format == TYPE_BGRA_8 ? cmsFLAGS_COPY_ALPHA : 0;
  auto handle = std::make_unique<THandle>();
  handle->Transform = toSrgb ? cmsCreateTransform(embedded.get(), format, srgb.get(), TYPE_BGRA_8,
                                                  INTENT_PERCEPTUAL, flags)
                             : cmsCreateTransform(srgb.get(), TYPE_BGRA_8, embedded.get(), format,
                                                  INTENT_PERCEPTUAL, flags);
  if (!handle->Transform) return result;
  handle->OpaqueAfter = toSrgb && layout != TPixelLayout::Bgra;
  handle->SpreadGreyAfter = !toSrgb && format == kGreyInBgra;
  result.FHandle = std::move(handle);
  return result;
}

// The workers of TRowConversion call this at the same time on one transform, each with different
// rows, so it must not write to any member.
void TColourTransform::Convert(uchar* pixels, int count) const {
  if (!FHandle || count <= 0) return;
  // Input and output pixels are four bytes each, which lcms2 allows in place.
  cmsDoTransform(FHandle->Transform, pixels, pixels, cmsUInt32Number(count));
  if (FHandle->OpaqueAfter)
    for (int i = 0; i < count; ++i) pixels[4 * i + 3] = 255;
  // The transform wrote grey into the first byte only, and the next two still hold the sRGB green
  // and red. A result of 128 thus becomes 128, 128, 128, with the fourth byte untouched.
  if (FHandle->SpreadGreyAfter)
    for (int i = 0; i < count; ++i) pixels[4 * i + 1] = pixels[4 * i + 2] = pixels[4 * i];
}

void TColourTransform::Convert(QImage& image) const {
  if (!FHandle || image.isNull()) return;
  // scanLine first gives the image pixels of its own if it shares them, so other copies keep their
  // colours.
  for (int y = 0; y < image.height(); ++y) Convert(image.scanLine(y), image.width());
}

namespace {

// Rows a worker converts at a time, and so the fewest rows that make a worker worth starting.
constexpr int kRowsPerTask = 64;

}  // namespace

// The transform is held by reference and the pixels by address, so both must outlive the workers.
// Calling bits() here detaches the image once, before any thread starts.
TRowConversion::TRowConversion(const TColourTransform& transform, QImage& image)
    : FTransform(transform),
      FBits(image.bits()),
      FStride(image.bytesPerLine()),
      FWidth(image.width()) {
  // The decoding keeps one core; the others convert.
  const int workers = std::min(QThread::idealThreadCount() - 1, image.height() / kRowsPerTask);
  if (!FTransform) return;
  // With 8 threads and 200 rows this starts min(7, 200 / 64) = 3 workers. One core or fewer than
  // 64 rows starts none, and Decoded then converts by itself.
  for (int i = 0; i < workers; ++i) FWorkers.emplace_back([this] { Work(); });
}

// A std::thread destroyed while still joinable ends the program, so leaving early, as on a
// decoder's exception, must join too.
TRowConversion::~TRowConversion() { Finish(); }

// rows is the total so far, not the number added: without workers, Decoded(10) and then
// Decoded(25) convert rows 0 to 9 and 10 to 24. The decoder must not touch a row again once it is
// counted here.
void TRowConversion::Decoded(int rows) {
  if (FWorkers.empty()) {
    ConvertRows(FTaken, rows);
    FTaken = FDecoded = rows;
    return;
  }
  {
    const std::lock_guard<std::mutex> guard(FLock);
    FDecoded = rows;
  }
  // A busy worker tests the condition again before it waits, so rows published meanwhile are not
  // missed.
  FChanged.notify_one();
}

// Every waiting worker must wake to see the flag, hence notify_all. A second call, as from the
// destructor, finds no workers left to join.
void TRowConversion::Finish() {
  {
    const std::lock_guard<std::mutex> guard(FLock);
    FFinished = true;
  }
  FChanged.notify_all();
  for (std::thread& worker : FWorkers) worker.join();
  FWorkers.clear();
}

void TRowConversion::Work() {
  for (;;) {
    std::unique_lock<std::mutex> guard(FLock);
    FChanged.wait(guard, [this] { return FTaken < FDecoded || FFinished; });
    // Nothing left to take here means that FFinished ended the wait. Rows published before Finish
    // are therefore converted before the last worker leaves.
    if (FTaken >= FDecoded) return;
    const int first = FTaken;
    // Claiming the rows under the lock keeps the blocks disjoint, so conversion needs no lock.
    // With 100 rows decoded and 64 taken, the block is rows 64 to 99. The end is copied because
    // another worker may move FTaken once the lock is released.
    FTaken = std::min(FDecoded, first + kRowsPerTask);
    const int end = FTaken;
    guard.unlock();
    ConvertRows(first, end);
  }
}

void TRowConversion::ConvertRows(int first, int end) const {
  // Addresses come from the stored pointer, as calling the image's scanLine from several threads
  // could detach it.
  for (int y = first; y < end; ++y) FTransform.Convert(FBits + y * FStride, FWidth);
}

QImage ConvertedToSrgb(QImage image, const QByteArray& profile) {
  if (profile.isEmpty()) return image;
  TColourTransform::ToSrgb(profile, TPixelLayout::Bgra).Convert(image);
  return image;
}

namespace {

struct ToneCurveFreer {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};

// lcms2's parametric curve of the kind: type 1 is Y = X^g; type 4 is Y = (aX + b)^g from
// X = d on, Y = cX below.
std::unique_ptr<cmsToneCurve, ToneCurveFreer> ToneCurve(TTransferCurve curve) {
  const auto parametric = [](int type, std::initializer_list<double> parameters) {
    return std::unique_ptr<cmsToneCurve, ToneCurveFreer>(
        cmsBuildParametricToneCurve(nullptr, type, std::data(parameters)));
  };
  switch (curve) {
    case TTransferCurve::Srgb:
      // In the order g, a, b, c, d. The two pieces meet at d: 0.04045 / 12.92 and ((0.04045 +
      // 0.055) / 1.055)^2.4 both give about 0.00313.
      return parametric(4, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045});
    case TTransferCurve::Bt709:
      return parametric(4, {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081});
    case TTransferCurve::Gamma22:
      return parametric(1, {2.2});
    case TTransferCurve::Gamma28:
      return parametric(1, {2.8});
    case TTransferCurve::Linear:
      return parametric(1, {1.0});
  }
  // Reached only by a value outside the enumeration; RgbProfile then returns no bytes.
  return nullptr;
}

}  // namespace

QByteArray RgbProfile(const TChromaticities& space, TTransferCurve curve) {
  const cmsCIExyY white{space.WhiteX, space.WhiteY, 1.0};
  const cmsCIExyYTRIPLE primaries{{space.RedX, space.RedY, 1.0},
                                  {space.GreenX, space.GreenY, 1.0},
                                  {space.BlueX, space.BlueY, 1.0}};
  const auto tone = ToneCurve(curve);
  // Going from xyY to XYZ divides by y, so a y of 0 has to be refused before lcms2 gets it.
  if (!tone || space.RedY <= 0 || space.GreenY <= 0 || space.BlueY <= 0 || space.WhiteY <= 0)
    return {};
  cmsToneCurve* const curves[3] = {tone.get(), tone.get(), tone.get()};
  const Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsUInt32Number size = 0;
  // The first call, without a buffer, only reports the size; the second writes into a buffer of
  // that size.
  if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
  QByteArray bytes(qsizetype(size), '\0');
  if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
  return bytes;
}
