#pragma once
// Enhanced metafiles written as one stretched device-independent bitmap.

#include "graphic.h"

#include <QByteArray>

// A metafile of the bitmap's size holding one EMR_STRETCHDIBITS of it, 24-bit for a pf24bit
// bitmap and 32-bit for every other, recorded on a reference device of 96 pixels an inch.
// Throws EInvalidOperation for an empty bitmap and one too large for the format.
QByteArray EmfOfBitmap(const TBitmap& source);
