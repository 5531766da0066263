/*
 * Builds the screen copy by rendering the view's part of the rectangle, fetching the mark's layer
 * and handing both to the composer in screen coordinates.
 */
#include "apply_mark.h"

#include "dog.h"
#include "jpeg_lossless_mark.h"
#include "screen_composition.h"
#include "zoomer.h"

#include <QPalette>

QImage ComposeScreenRect(const QRect& screenRect, const TZoomer& view, const TDOG_Form* markWindow,
                         TColours colours) {
  const QPoint viewOrigin = ScreenOrigin(view);
  // View coordinates: with the view at (100, 50), a 40 x 20 rectangle at (90, 50) becomes (-10, 0)
  // and clips to 30 x 20 at (0, 0).
  const QRect clientPart = screenRect.translated(-viewOrigin) & view.rect();
  const QImage viewPart = clientPart.isEmpty() ? QImage() : view.RenderView(clientPart, colours);
  std::optional<TScreenLayer> mark = markWindow ? markWindow->ScreenLayer(view) : std::nullopt;
  const TGraphic* picture = view.Picture().Graphic();
  // With no picture there is no profile to convert to, so the mark stays as it is.
  if (mark && picture && colours == TColours::Own)
    mark = InPhotoColours(std::move(*mark), picture->PixelProfile());
  return ComposeScreenRect(screenRect,
                           TScreenLayer{viewPart, viewOrigin + clientPart.topLeft(), TLayerRule{}},
                           view.palette().color(QPalette::Window).rgb(), mark);
}
