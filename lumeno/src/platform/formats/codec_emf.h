#pragma once
// Enhanced metafiles: read by replaying their drawing records, written as one
// stretched device-independent bitmap.

#include "graphic.h"

#include <QByteArray>

class TMetafile : public TGraphic {
  DECLARE_GRAPHIC_CLASS(TMetafile)

 public:
  // The header's frame rectangle at 96 pixels an inch.
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  // A metafile draws only what its records draw; the rest stays as it was.
  bool Transparent() const override { return true; }
  // Checks every record, so that a damaged file is rejected here and not when drawn.
  // Windows metafiles (WMF) are rejected as such.
  void LoadFromStream(QIODevice& stream) override;
  // Replays the records with the frame's top-left corner at (x, y), scaled from the reference
  // device to 96 pixels an inch. Path brackets are collected and then filled or stroked, text
  // is drawn in the record's font; the clipping region (clip rectangles, paths and regions,
  // kept and restored with the saved states) bounds what follows. Records that are not drawn
  // here (filled regions, palettes) are skipped.
  void Draw(QPainter& painter, int x, int y) const override;
  // Makes a metafile of the bitmap's size holding one EMR_STRETCHDIBITS of it, 24-bit
  // for a pf24bit bitmap and 32-bit for every other. Throws EInvalidOperation for an
  // empty bitmap.
  void Encode(const TBitmap& source);
  // Writes the bytes read or encoded last.
  void SaveToFile(const QString& fileName) const override;

 private:
  void ReadHeader(const QByteArray& data);

  QByteArray FData;
  int FWidth = 0;
  int FHeight = 0;
};
