#pragma once
// Decoding a JPEG's preview with libjpeg at a reduced scale, and the rule that fits it into the
// window.

#include "file_path.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// A picture decoded for the preview: the image at a reduced scale and the picture's real size,
// which the fitting rule works on.
struct Preview {
  QImage image;
  QSize pictureSize;
};

// A picture that fits the area keeps its size; a larger one shrinks, aspect kept, until it fits
// (the fitted side equals the area's, the other is truncated toward zero).
QSize FitPreview(QSize picture, QSize area);

// The smallest libjpeg scale M/8 (M in 1..8) whose output still covers the fitted size, so that a
// large photo is decoded at a fraction of its pixels.
int PreviewScaleEighths(QSize picture, QSize area);

// Decodes a JPEG file with libjpeg-turbo for an area of at most maxArea; throws Exception. A decode
// whose stillWanted answers false (asked once a row) stops early and returns an empty preview.
Preview DecodeJpegPreview(const FilePath& path, QSize maxArea,
                          const std::function<bool()>& stillWanted = {});
