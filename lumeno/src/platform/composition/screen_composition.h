#pragma once
// What the screen shows over the main window, computed rather than grabbed: pictures
// placed on the screen, composed over a window colour by their layered-window rules.
// "Apply mark to image" burns this in. Computing it works on Wayland and without a
// compositor, and never picks up other windows. The windows hand in their layers.

#include "layer_rule.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <optional>

// A picture placed on the screen: its top-left pixel lies at Origin (screen coordinates).
struct TScreenLayer {
  QImage Pixels;
  QPoint Origin;
  TLayerRule Rule;  // how it is composed over what lies beneath
};

// Composes the part of layer that lies inside targetRect onto target, whose top-left pixel
// lies at targetRect's top-left (in the layer's coordinates), by the layer's rule: each
// channel BlendChannel(m, p, a) with a = Rule.OpacityOf(m), key pixels left out. target is
// Format_RGB32.
void ComposeLayer(QImage& target, const QRect& targetRect, const TScreenLayer& layer);

// The pixels of screenRect (screen coordinates) as Format_RGB32: the view's pixels where
// the view lies, windowColour elsewhere, and the mark over both. Over the mark, each
// channel is BlendChannel(m, p, a) with a = AlphaBlendValue (255 with AlphaBlend off);
// pixels of exactly the key colour are left out while the colour key is on.
QImage ComposeScreenRect(const QRect& screenRect, const TScreenLayer& view, QRgb windowColour,
                         const std::optional<TScreenLayer>& mark);
