#include "apply_mark.h"

#include "dog.h"
#include "screen_composition.h"
#include "zoomer.h"

#include <QPalette>

QImage ComposeScreenRect(const QRect& screenRect, const TZoomer& view,
                         const TDOG_Form* markWindow) {
  const QPoint viewOrigin = ScreenOrigin(view);
  const QRect clientPart = screenRect.translated(-viewOrigin) & view.rect();
  const QImage viewPart = clientPart.isEmpty() ? QImage() : view.RenderView(clientPart);
  return ComposeScreenRect(screenRect,
                           TScreenLayer{viewPart, viewOrigin + clientPart.topLeft(), TLayerRule{}},
                           view.palette().color(QPalette::Window).rgb(),
                           markWindow ? markWindow->ScreenLayer(view) : std::nullopt);
}
