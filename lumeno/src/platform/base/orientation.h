#pragma once
// The orientation tag of EXIF and TIFF (values 1 to 8): how the stored pixels of a photo turn
// into the picture as it is meant to be seen. Cameras store the sensor's rows as they come and
// record the turn; readers apply it, and a copy written upright says 1.

#include <QByteArray>
#include <QImage>
#include <QTransform>

// 1 upright, 2 mirrored left to right, 3 half turn, 4 mirrored top to bottom, 5 transposed,
// 6 to be turned a quarter clockwise, 7 transversed, 8 to be turned a quarter anticlockwise.
constexpr int kUprightOrientation = 1;

// Whether the value is one of the eight the tag defines.
constexpr bool IsOrientation(int orientation) { return orientation >= 1 && orientation <= 8; }

// The picture as it is meant to be seen, from pixels stored with the orientation; any value
// outside 1..8 counts as 1. Exact: pixels are moved, never resampled.
QImage UprightImage(const QImage& stored, int orientation);
// The reverse: what to store, under the orientation, so that the file shows `upright`.
QImage StoredImage(const QImage& upright, int orientation);
// Maps points of the stored pixels (of storedSize) to the upright picture; inverted() maps back.
QTransform UprightTransform(int orientation, QSize storedSize);

// The orientation tag (0x0112) of an EXIF block's first directory, or 1 when there is none or
// the block is damaged. The block is TIFF-structured ("II*\0" or "MM\0*" first), with or
// without the "Exif\0\0" that JPEG's APP1 segment puts before it.
int ExifOrientation(const QByteArray& exif);
