#pragma once
// Portable bitmap, graymap and pixmap pictures: P1 to P6, text and binary, samples up
// to 16 bits (maxval up to 65535), comments in the header.

#include "graphic.h"

class TPPMGraphic : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TPPMGraphic)

 protected:
  void Decode(const QByteArray& data) override;
};
