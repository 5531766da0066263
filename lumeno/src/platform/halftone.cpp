#include "halftone.h"

// Placeholder until the exact area-average kernel lands.
QImage HalftoneResample(const QImage& source, QSize targetSize, QRect region) {
  const QRect clipped = region.intersected(QRect(QPoint(0, 0), targetSize));
  return source.convertToFormat(QImage::Format_RGB32)
      .scaled(targetSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .copy(clipped);
}
