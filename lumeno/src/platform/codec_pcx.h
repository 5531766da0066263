#pragma once
// ZSoft PCX pictures: 1, 4, 8 and 24 bits.

#include "graphic.h"

class TPCXGraphic : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TPCXGraphic)

 protected:
  void Decode(const QByteArray& data) override;

};
