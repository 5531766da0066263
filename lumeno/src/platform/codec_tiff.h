#pragma once
// TIFF pictures, through libtiff: the first page.

#include "graphic.h"

class TTIFFGraphic : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TTIFFGraphic)

 protected:
  void Decode(const QByteArray& data) override;

};
