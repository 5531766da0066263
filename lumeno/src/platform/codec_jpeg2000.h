#pragma once
// JPEG 2000 pictures (.jp2 files and code streams), through OpenJPEG.

#include "graphic.h"

class TJpeg2000Bitmap : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TJpeg2000Bitmap)

 public:
  // Encodes a JP2 file, sRGB, 3 components for 24-bit and 4 for 32-bit bitmaps.
  void Encode(const TBitmap& source, bool lossless, int quality);
  void SaveToFile(const QString& fileName) const override;
 protected:
  void Decode(const QByteArray& data) override;

 private:
  QByteArray FData;
};
