#pragma once
// Windows icon files: each entry a device-independent bitmap with its AND mask (1, 4, 8,
// 24 or 32 bits, the 32-bit ones with alpha) or a PNG image. Cursor files read the same.

#include "graphic.h"

#include <QImage>
#include <QList>

class QRect;

class TIcon : public TGraphic {
  DECLARE_GRAPHIC_CLASS(TIcon)

 public:
  struct TEntry {
    QImage Image;  // Format_ARGB32: the mask and alpha as alpha
    int BitCount = 0;
  };

  // The size of the largest entry.
  int Width() const override;
  int Height() const override;
  bool Transparent() const override { return true; }
  const QList<TEntry>& Entries() const { return FEntries; }
  void LoadFromStream(QIODevice& stream) override;
  // Draws the largest entry at its own size.
  void Draw(QPainter& painter, int x, int y) const override;
  // Draws the entry that suits the target best, smoothly scaled to it: the smallest
  // entry at least as large as the target, else the largest; of equal sizes the one
  // with the most colours.
  void DrawScaled(QPainter& painter, const QRect& target) const;

 private:
  const TEntry* BestEntry(int width, int height) const;

  QList<TEntry> FEntries;
};
