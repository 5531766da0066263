#pragma once
// The header record of an enhanced metafile: the size of its picture and where the drawing
// records' device pixels lie on it.

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QTransform>

#include <cstdint>

constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"

// The picture is the header's frame at the screen's 96 pixels an inch, as the platform's
// metafile class sizes it, whatever the resolution of the device it was recorded on.
struct TEmfHeader {
  std::int64_t Size = 0;
  QSize Picture;
  QSizeF PixelsPerMm;          // of the reference device
  QTransform DeviceToPicture;  // device pixels to picture pixels, the frame's corner at (0, 0)
};

// The header of a metafile's bytes. Throws EInvalidGraphic for a Windows metafile (WMF), for
// bytes that are no enhanced metafile, for a damaged header and for a picture too large.
TEmfHeader ParseEmfHeader(const QByteArray& data);
