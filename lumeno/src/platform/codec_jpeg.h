#pragma once
// JPEG pictures, through libjpeg-turbo.

#include "graphic.h"

class TJPEGImage : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TJPEGImage)

 public:
  // Compresses the bitmap's colours as 24-bit RGB, baseline, at quality 1..100.
  void Compress(const TBitmap& source, int quality);
  // Writes the compressed data (as read, or as compressed).
  void SaveToFile(const QString& fileName) const override;
 protected:
  void Decode(const QByteArray& data) override;

 private:
  QByteArray FData;
};
