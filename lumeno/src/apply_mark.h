#pragma once
// What "Apply mark to image" copies: the screen over the main window's view, composed
// from the windows' own layers rather than grabbed.

#include "graphic.h"

#include <QImage>
#include <QRect>

class TDOG_Form;
class TZoomer;

// The screen over the view as "Apply mark to image" copies it: the view's rendering
// (TZoomer::RenderView, of the captured part only) inside the view, the view's window
// colour outside it, and the mark window's screen layer (nullptr or hidden: none) over both.
// In TColours::Own, the picture keeps its profile's pixels and the mark is converted into them.
QImage ComposeScreenRect(const QRect& screenRect, const TZoomer& view, const TDOG_Form* markWindow,
                         TColours colours = TColours::Srgb);
