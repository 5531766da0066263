#pragma once
// PNG pictures, through libpng.

#include "graphic.h"

class TPNGObject : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TPNGObject)

 public:
  // The single transparent colour of a tRNS chunk; 0 when there is none.
  TColor TRNSColor() const { return FTRNSColor; }
  // Encodes the bitmap at zlib level compressionLevel (see the writer for the colour types).
  void Encode(const TBitmap& source, int compressionLevel);
  void SaveToFile(const QString& fileName) const override;
 protected:
  void Decode(const QByteArray& data) override;

 private:
  QByteArray FData;
  TColor FTRNSColor = 0;
};
