#pragma once
// JPEG pictures, through libjpeg-turbo.

#include "encoded_graphic.h"
#include "picture_metadata.h"

class TJPEGImage : public TEncodedGraphic {
  DECLARE_GRAPHIC_CLASS(TJPEGImage)

 public:
  TJPEGImage() : TEncodedGraphic("JPEG") {}
  // Compresses the bitmap's colours as 24-bit RGB, baseline, at quality 1..100, with the
  // encoder's default chroma sampling. Throws EInvalidOperation for an empty bitmap and
  // EInvalidGraphic with libjpeg's message when the encoder rejects the picture.
  void Compress(const TBitmap& source, int quality);

 protected:
  // Grey, colour, CMYK and YCCK files, baseline and progressive, into Format_RGB32.
  void DecodeFile(const QByteArray& data) override;
};

// Compresses as TJPEGImage::Compress does, straight into the file (atomically, through
// SaveStreamToFile), without holding the compressed bytes in memory; the segments follow the
// start of image, then the bitmap's colour profile. Throws EInvalidOperation for an empty bitmap,
// EFCreateError when the file cannot be written.
void SaveBitmapAsJpeg(const TBitmap& source, int quality, const QString& fileName,
                      const QList<TJpegSegment>& segments = {},
                      TJpegCoding coding = TJpegCoding::Baseline);

// The coding a copy of the file keeps: Progressive for a progressive JPEG, Baseline for any
// other file, one that cannot be read among them. Reads only up to the first scan.
TJpegCoding CodingToKeep(const QString& fileName);
