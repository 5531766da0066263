#pragma once
// The rule by which a layered window is composed over what lies beneath it, apart from the
// window: the marking of pictures outside the screen composes by it too.

#include "types.h"

#include <QRgb>

struct TLayerRule {
  bool AlphaBlend = false;
  int AlphaBlendValue = 255;  // 0..255
  bool ColorKey = false;
  TColor Key = clBlack;

  // The opacity (0..255) that a pixel of this colour gets on the screen.
  int OpacityOf(QRgb pixel) const;
  bool Layered() const { return AlphaBlend || ColorKey; }
};

// One channel of m drawn with opacity a (0..255) over p: (a*m + (255-a)*p) / 255, rounded
// to nearest. The screen composition and the per-pixel window content both use it.
constexpr int BlendChannel(int m, int p, int a) { return (a * m + (255 - a) * p + 127) / 255; }
