#pragma once
// GIF pictures, through giflib: the first frame.

#include "encoded_graphic.h"

// Reading gives the first frame on the logical screen as Format_Indexed8 with the file's
// colour table; a transparent index becomes an entry of alpha 0. Frames after the first
// are not read, so a file cut short after its first frame still loads.
class TGIFImage : public TEncodedGraphic {
  DECLARE_GRAPHIC_CLASS(TGIFImage)

 public:
  TGIFImage() : TEncodedGraphic("GIF") {}
  // The transparent colour of the first frame; meaningful when Transparent().
  TColor TransparentColor() const { return FTransparentColor; }
  // Encodes one frame. Bitmaps of 8 bits or fewer keep their palette; deeper ones are
  // reduced to 256 colours that include the Windows system colours, with Floyd-Steinberg
  // dithering. The transparent colour of a bitmap marked Transparent becomes the frame's
  // transparent index. Throws EInvalidOperation for an empty bitmap or a side above 65535.
  void Encode(const TBitmap& source);

 protected:
  void DecodeFile(const QByteArray& data) override;

 private:
  void SetFrame(QImage frame, int transparentIndex);

  TColor FTransparentColor = 0;
};
