#pragma once
// Windows icon files: BMP and PNG entries.

#include "graphic.h"

class TIcon : public TGraphic {
  DECLARE_GRAPHIC_CLASS(TIcon)

 public:
  int Width() const override;
  int Height() const override;
  bool Transparent() const override { return true; }
  void LoadFromStream(QIODevice& stream) override;
  void Draw(QPainter& painter, int x, int y) const override;
  // Draws the entry that suits the target size best, scaled to it, through its mask.
  void DrawScaled(QPainter& painter, const QRect& target) const;
};
