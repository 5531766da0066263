#pragma once
// TIFF pictures, through libtiff: the first page.

#include "graphic.h"

// Reading gives the first page of any file libtiff can turn into RGBA, and of 8 and 16-bit
// CMYK files in strips or tiles, one plane or a plane a sample, as Format_RGB32, or
// Format_ARGB32 when the page has an alpha channel (CMYK's included).
class TTIFFGraphic : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TTIFFGraphic)

 protected:
  void Decode(const QByteArray& data) override;
};

// A TIFF file of the bitmap: 8-bit RGB, or for a transparent bitmap RGBA (unassociated
// alpha, clear where the key colour is), Deflate-compressed with the horizontal predictor, in
// strips of about 64 KiB, with the bitmap's colour profile. Throws EInvalidGraphic with
// libtiff's words, ELibraryNotLoaded without libtiff.
QByteArray TiffFileOf(const TBitmap& bitmap);
