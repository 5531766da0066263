#pragma once
// Truevision Targa pictures.

#include "graphic.h"

class TTargaGraphic : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TTargaGraphic)

 public:
  // Encodes run-length Targa: type 10 at 24/32 bits, type 9 for palette bitmaps.
  void Encode(const TBitmap& source);
  void SaveToFile(const QString& fileName) const override;
 protected:
  void Decode(const QByteArray& data) override;

 private:
  QByteArray FData;
};
