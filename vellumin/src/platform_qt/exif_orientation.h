#pragma once
// The EXIF orientation tag (values 1 to 8): how a photo's stored pixels turn and flip to show
// it as it was taken.

#include <QImage>

#include <cstddef>

// The orientation an Exif APP1 payload ("Exif\0\0" and its TIFF block) gives; 1 (upright) when
// the payload is not Exif, holds no orientation, or holds a value outside 1 to 8.
int ExifOrientation(const unsigned char* payload, std::size_t size);

// Whether the orientation turns the picture a quarter, so that its width and height swap.
constexpr bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The picture as it is meant to be seen, from the pixels stored under the orientation.
QImage UprightImage(const QImage& stored, int orientation);
