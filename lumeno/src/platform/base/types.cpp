/*
 * Small helpers for rounded scaling, exception text, picture size limits and file name extensions.
 */
#include "types.h"

#include <cstdlib>
#include <limits>

// Multiplies in 64 bits and rounds halves away from zero by working on magnitudes: 7 * -5 / 2
// becomes (35 + 1) / 2 = 18, then -18. The -1 for a zero divisor or a result outside int is also a
// possible ordinary result.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = std::int64_t(a) * b;
  const std::int64_t magnitude =
      (std::llabs(product) + std::llabs(std::int64_t(c)) / 2) / std::llabs(std::int64_t(c));
  const std::int64_t result = ((product < 0) != (c < 0)) ? -magnitude : magnitude;
  if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max())
    return -1;
  return int(result);
}

// FUtf8 is made from FMessage because the parameter has already been moved from.
Exception::Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}

void CheckPictureSize(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0)
    throw EInvalidGraphic(QStringLiteral("invalid picture size %1 x %2").arg(width).arg(height));
  // Each side is bounded first, so the product cannot overflow.
  if (width > MaxPicturePixels || height > MaxPicturePixels || width * height > MaxPicturePixels)
    throw EInvalidGraphic(QStringLiteral("picture of %1 x %2 pixels exceeds the limit of %3 pixels")
                              .arg(width)
                              .arg(height)
                              .arg(MaxPicturePixels));
  if (width > MaxPictureWidth)
    throw EInvalidGraphic(
        QStringLiteral("picture of %1 x %2 pixels is wider than the limit of %3 pixels")
            .arg(width)
            .arg(height)
            .arg(MaxPictureWidth));
}

QString ExtractFileExt(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  // A dot before the last slash belongs to a folder, so "a.b/c" has no extension.
  if (dot < 0 || dot < fileName.lastIndexOf(QLatin1Char('/'))) return {};
  return fileName.mid(dot);
}

QString ChangeFileExt(const QString& fileName, const QString& newExt) {
  // Only the last extension is replaced, and newExt brings its own dot: "a.tar.gz" with ".png"
  // gives "a.tar.png".
  return fileName.left(fileName.size() - ExtractFileExt(fileName).size()) + newExt;
}
