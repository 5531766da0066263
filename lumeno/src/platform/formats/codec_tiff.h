#pragma once
// TIFF pictures, through libtiff: the first page.

#include "graphic.h"

// Reading gives the first page of any file libtiff can turn into RGBA, and of 8 and 16-bit
// CMYK files in strips or tiles, one plane or a plane a sample, as Format_RGB32, or
// Format_ARGB32 when the page has an alpha channel (CMYK's included). Read only.
class TTIFFGraphic : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TTIFFGraphic)

 protected:
  void Decode(const QByteArray& data) override;
};
