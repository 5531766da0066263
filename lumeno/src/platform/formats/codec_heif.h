#pragma once
// HEIF pictures (HEIC photos of phones and cameras, AVIF), through libheif: the primary
// picture of the file, read only.

#include "graphic.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reading gives Format_RGB32, or Format_ARGB32 when the picture has alpha. libheif turns and
// mirrors the picture as the file's transformations say, so it comes upright. Colours are
// converted to sRGB from an embedded ICC profile, or from the space that nclx code points name
// (Display P3, BT.2020 and others with an sRGB, BT.709 or power curve); PQ and HLG pictures are
// shown as stored.
class THEIFImage : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(THEIFImage)

 protected:
  void Decode(const QByteArray& data) override;
};

// The metadata blocks of a HEIF file's primary picture as the file stores them: EXIF from its
// TIFF header on (the block's leading offset to that header is followed), XMP as its packet.
// Empty for what the file lacks; nothing for a file that libheif does not read.
struct THeifMetadata {
  QByteArray Exif;
  QByteArray Xmp;
};
std::optional<THeifMetadata> HeifMetadata(const QString& fileName);
