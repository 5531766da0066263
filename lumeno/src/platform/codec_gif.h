#pragma once
// GIF pictures, through giflib: the first frame.

#include "graphic.h"

class TGIFImage : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TGIFImage)

 public:
  // The transparent colour of the first frame; meaningful when Transparent().
  TColor TransparentColor() const { return FTransparentColor; }
  // Encodes one frame; deeper bitmaps are reduced to 256 colours with dithering.
  void Encode(const TBitmap& source);
  void SaveToFile(const QString& fileName) const override;
 protected:
  void Decode(const QByteArray& data) override;

 private:
  QByteArray FData;
  TColor FTransparentColor = 0;
};
