#pragma once
// What the screen shows over the main window, computed rather than grabbed: the view's
// own rendering, the window colour around it, and the mark window composed over both by
// its layered-window rule. "Apply mark to image" burns this in. Computing it works on
// Wayland and without a compositor, and never picks up other windows.

#include "layered_window.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <optional>

class TDOG_Form;
class TZoomer;

// A picture placed on the screen: its top-left pixel lies at Origin (screen coordinates).
struct TScreenLayer {
  QImage Pixels;
  QPoint Origin;
  TLayerRule Rule;  // how it is composed over what lies beneath
};

// The mark window as the screen composes it: its shown mark at its client area's screen
// position with its alpha and colour key; nothing when the window is hidden or empty.
std::optional<TScreenLayer> MarkLayer(const TDOG_Form* markWindow);

// The pixels of screenRect (screen coordinates) as Format_RGB32: the view's pixels where
// the view lies, windowColour elsewhere, and the mark over both. Over the mark, each
// channel is BlendChannel(m, p, a) with a = AlphaBlendValue (255 with AlphaBlend off);
// pixels of exactly the key colour are left out while the colour key is on.
QImage ComposeScreenRect(const QRect& screenRect, const TScreenLayer& view, QRgb windowColour,
                         const std::optional<TScreenLayer>& mark);

// The screen over the view as "Apply mark to image" copies it: the view's rendering
// (TZoomer::RenderView, of the captured part only) inside the view, the view's window
// colour outside it, and the mark window (nullptr or hidden: none) over both.
QImage ComposeScreenRect(const QRect& screenRect, const TZoomer& view, const TDOG_Form* markWindow);
