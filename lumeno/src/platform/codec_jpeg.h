#pragma once
// JPEG pictures, through libjpeg-turbo.

#include "graphic.h"

class TJPEGImage : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TJPEGImage)

 public:
  // Compresses the bitmap's colours as 24-bit RGB, baseline, at quality 1..100, with the
  // encoder's default chroma sampling. Throws EInvalidOperation for an empty bitmap and
  // EInvalidGraphic with libjpeg's message when the encoder rejects the picture.
  void Compress(const TBitmap& source, int quality);
  // The compressed data: the bytes read, or those made by Compress.
  const QByteArray& Data() const { return FData; }
  // Writes the compressed data (as read, or as compressed).
  void SaveToFile(const QString& fileName) const override;

 protected:
  // Grey, colour, CMYK and YCCK files, baseline and progressive, into Format_RGB32.
  void Decode(const QByteArray& data) override;

 private:
  QByteArray FData;
};
