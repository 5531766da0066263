#pragma once
// Enhanced metafiles: read by replaying their drawing records, written as one
// stretched device-independent bitmap.

#include "graphic.h"

class TMetafile : public TGraphic {
  DECLARE_GRAPHIC_CLASS(TMetafile)

 public:
  int Width() const override;
  int Height() const override;
  bool Transparent() const override { return true; }
  void LoadFromStream(QIODevice& stream) override;
  void Draw(QPainter& painter, int x, int y) const override;
  // Makes a metafile of the bitmap's size that draws the bitmap.
  void Encode(const TBitmap& source);
  void SaveToFile(const QString& fileName) const override;
};
