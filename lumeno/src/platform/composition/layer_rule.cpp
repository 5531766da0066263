/*
 * Turns a pixel's colour into its opacity; a colour key match outranks AlphaBlendValue.
 */
#include "layer_rule.h"

namespace {

constexpr QRgb kRgbMask = 0x00FFFFFF;

}  // namespace

int TLayerRule::OpacityOf(QRgb pixel) const {
  if (ColorKey && (pixel & kRgbMask) == (ColorToRgb(Key) & kRgbMask)) return 0;
  return AlphaBlend ? AlphaBlendValue : 255;
}
