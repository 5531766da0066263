#pragma once
// HEIF pictures (HEIC photos of phones and cameras, AVIF), through libheif: the primary
// picture of the file, read only.

#include "graphic.h"

// Reading gives Format_RGB32, or Format_ARGB32 when the picture has alpha. libheif turns and
// mirrors the picture as the file's transformations say, so it comes upright; an embedded ICC
// profile is converted to sRGB.
class THEIFImage : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(THEIFImage)

 protected:
  void Decode(const QByteArray& data) override;
};
