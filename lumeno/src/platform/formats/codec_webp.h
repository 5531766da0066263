#pragma once
// WebP pictures, through libwebp: read (the first frame of an animation) and written.

#include "encoded_graphic.h"

// Reading gives Format_RGB32, or Format_ARGB32 when the file has alpha, upright by its EXIF
// orientation and in sRGB by its ICC profile.
class TWebPImage : public TEncodedGraphic {
  DECLARE_GRAPHIC_CLASS(TWebPImage)

 public:
  TWebPImage() : TEncodedGraphic("WebP") {}
  // Encodes the bitmap's colours, lossy at quality 0..100, without alpha. Throws
  // EInvalidOperation for an empty bitmap or one beyond WebP's 16383 pixels a side, and
  // EInvalidGraphic when the encoder fails.
  void Encode(const TBitmap& source, int quality);

 protected:
  void DecodeFile(const QByteArray& data) override;
};
