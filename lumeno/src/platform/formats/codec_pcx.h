#pragma once
// ZSoft PCX pictures: 1, 2 and 4 bits (packed, or 1-bit planes up to 16 colours),
// 8 bits with the 256-colour palette at the end, 24 bits as three planes; run-length
// encoded or plain.

#include "graphic.h"

class TPCXGraphic : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TPCXGraphic)

 protected:
  void Decode(const QByteArray& data) override;
};
