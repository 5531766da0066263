#pragma once
// PNG pictures, through libpng.

#include "encoded_graphic.h"

// Reading gives palette files as Format_Indexed8 with their colours (tRNS alpha in the
// colour table), every other file as Format_RGB32, or Format_ARGB32 when it has an alpha
// channel or a tRNS colour (whose pixels become alpha 0). 16-bit samples are scaled to 8.
class TPNGObject : public TEncodedGraphic {
  DECLARE_GRAPHIC_CLASS(TPNGObject)

 public:
  TPNGObject() : TEncodedGraphic("PNG") {}
  // The single transparent colour of a grey or RGB file's tRNS chunk; 0 when there is none.
  TColor TRNSColor() const { return FTRNSColor; }
  // Encodes the bitmap at zlib level compressionLevel (0..9), not interlaced, with
  // libpng's default row filters. A bitmap of fewer than 16 bits per pixel becomes a
  // palette image of its depth (1, 4 or 8 bits) and colours, any other 8-bit RGB (the
  // fourth byte of 32-bit pixels is not stored). The transparent colour of a bitmap
  // marked Transparent becomes the tRNS chunk. Throws EInvalidOperation for an empty
  // bitmap and EInvalidGraphic with libpng's message when the encoder fails.
  void Encode(const TBitmap& source, int compressionLevel);

 protected:
  void DecodeFile(const QByteArray& data) override;

 private:
  TColor FTRNSColor = 0;
};
