#include "emf_header.h"

#include "codec_support.h"

#include <uemf.h>

#include <cmath>

namespace {

constexpr std::uint32_t kPlaceableWmfKey = 0x9AC6CDD7;
constexpr int kMinHeaderSize = 88;

// The metafile's picture: its frame at the screen's 96 pixels an inch, as the platform's
// metafile class sizes it, whatever the resolution of the device it was recorded on (Inkscape
// records at 1200 dpi, which would make an A4 drawing 9921 x 14030 pixels).
constexpr double kPicturePixelsPerMm = 96 / 25.4;

}  // namespace

TEmfHeader ParseEmfHeader(const QByteArray& data) {
  const TByteReader bytes(data);
  if (data.size() >= 6 && (bytes.U32(0) == kPlaceableWmfKey ||
                           ((bytes.U16(0) == 1 || bytes.U16(0) == 2) && bytes.U16(2) == 9)))
    throw EInvalidGraphic(
        QStringLiteral("this is a Windows metafile (WMF); only enhanced metafiles (EMF) are read"));
  if (data.size() < kMinHeaderSize || bytes.U32(0) != U_EMR_HEADER ||
      bytes.U32(40) != kEmfSignature)
    throw EInvalidGraphic(QStringLiteral("not an enhanced metafile"));
  TEmfHeader header;
  header.Size = bytes.U32(4);
  if (header.Size < kMinHeaderSize || header.Size % 4 != 0 || header.Size > data.size())
    throw EInvalidGraphic(QStringLiteral("the metafile header is damaged"));
  const std::int64_t deviceX = bytes.I32(72), deviceY = bytes.I32(76);
  const std::int64_t mmX = bytes.I32(80), mmY = bytes.I32(84);
  double left, top, scaleX = 1, scaleY = 1;
  std::int64_t width, height;
  if (deviceX > 0 && deviceY > 0 && mmX > 0 && mmY > 0) {
    header.PixelsPerMm = QSizeF(double(deviceX) / mmX, double(deviceY) / mmY);
    scaleX = kPicturePixelsPerMm / header.PixelsPerMm.width();
    scaleY = kPicturePixelsPerMm / header.PixelsPerMm.height();
    // The frame is in hundredths of a millimetre.
    const std::int64_t frameLeft = bytes.I32(24), frameTop = bytes.I32(28);
    left = frameLeft / 100.0 * header.PixelsPerMm.width();
    top = frameTop / 100.0 * header.PixelsPerMm.height();
    width = std::llround((std::int64_t(bytes.I32(32)) - frameLeft) / 100.0 * kPicturePixelsPerMm);
    height = std::llround((std::int64_t(bytes.I32(36)) - frameTop) / 100.0 * kPicturePixelsPerMm);
  } else {  // no reference device: the bounds, which are in pixels and inclusive
    header.PixelsPerMm = QSizeF(kPicturePixelsPerMm, kPicturePixelsPerMm);
    left = bytes.I32(8);
    top = bytes.I32(12);
    width = std::int64_t(bytes.I32(16)) - bytes.I32(8) + 1;
    height = std::int64_t(bytes.I32(20)) - bytes.I32(12) + 1;
  }
  CheckPictureSize(width, height);
  if (std::abs(left) > (1 << 30) || std::abs(top) > (1 << 30))
    throw EInvalidGraphic(QStringLiteral("the metafile frame lies out of range"));
  header.Picture = QSize(int(width), int(height));
  header.DeviceToPicture =
      QTransform::fromTranslate(-left, -top) * QTransform::fromScale(scaleX, scaleY);
  return header;
}
