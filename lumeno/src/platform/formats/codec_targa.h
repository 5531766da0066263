#pragma once
// Truevision Targa pictures.

#include "encoded_graphic.h"

class TTargaGraphic : public TEncodedGraphic {
  DECLARE_GRAPHIC_CLASS(TTargaGraphic)

 public:
  TTargaGraphic() : TEncodedGraphic("Targa") {}
  // Encodes run-length Targa: type 10 at 24 bits (pf24bit) or 32 bits (pf32bit, the
  // fourth byte as 8 attribute bits), type 9 with a 256-entry colour map for bitmaps of
  // 8 bits or fewer, 24 bits for every other format. A Targa has no key colour, so a
  // bitmap's Transparent flag and transparent colour are not stored: the pixels are
  // written as they are. Throws EInvalidOperation for an empty bitmap or a side above
  // 65535.
  void Encode(const TBitmap& source);

 protected:
  // Types 1, 2, 3 and their run-length forms 9, 10, 11; 8, 15, 16, 24 and 32 bits;
  // colour maps of 15, 16, 24 and 32-bit entries; either row origin and right-to-left
  // rows. Alpha comes from the attribute bits; a file that declares attribute bits but
  // stores zero in all of them (as many writers do) is opaque.
  void DecodeFile(const QByteArray& data) override;
};
