#pragma once
// Portable pixmap, graymap and bitmap pictures (binary and text).

#include "graphic.h"

class TPPMGraphic : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TPPMGraphic)

 protected:
  void Decode(const QByteArray& data) override;

};
