/*
 * A new picture, a rescale or a changed property ends in PicChanged, which fits the owner window
 * to the picture, fills an empty master, sets the colour key and hands the pixels over. The first
 * bitmap shown becomes the master, and RescaleBy draws later sizes from it, so repeated scaling
 * does not wear the pixels down. The mouse handlers share the drag state, which EndDrag clears.
 */
#include "dog_image.h"

#include "bitmapstuff.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>

#include <algorithm>

// Right and Bottom serve as width and height, so r must start at (0, 0). For 200 by 100 and a
// delta of 20 the long side becomes 220 and the short one MulDiv(100, 220, 200) = 110.
TRect GrowLongSide(const TRect& r, int delta) {
  const int w = r.Right;
  const int h = r.Bottom;
  const int l = std::max(w, h) + delta;
  if (h <= w) return Rect(0, 0, l, MulDiv(h, l, w));
  return Rect(0, 0, MulDiv(w, l, h), l);
}

std::function<void(const QString&)> Tdog_image::ShowMessage = [](const QString& text) {
  QMessageBox::information(nullptr, QGuiApplication::applicationDisplayName(), text);
};

Tdog_image::Tdog_image(TLayeredForm& owner)
    : QWidget(&owner), FOwner(owner), FMaster(NewBitmap32(clNone)) {
  FOwner.OnShow = [this] { OwnerShow(); };
  FOwner.SetDoubleBuffered(true);
}

Tdog_image::~Tdog_image() {
  EndDrag();
  // The handler captures this, so it must not outlive the control.
  FOwner.OnShow = nullptr;
}

void Tdog_image::SetShape(tRgnShape shape) {
  if (shape == FShape) return;
  FShape = shape;
  PicChanged();
}

void Tdog_image::SetColor_Depth(TPixelFormat depth) {
  if (depth == FColor_Depth) return;
  FColor_Depth = depth;
  PicChanged();
}

void Tdog_image::SetTransparent(bool transparent) {
  if (transparent == FTransparent) return;
  FTransparent = transparent;
  PicChanged();
}

void Tdog_image::AssignPicture(const TGraphic* graphic) {
  FPicture.Assign(graphic);
  PicChanged();
}

void Tdog_image::RescaleBy(int delta) {
  if (FPicture.Bitmap().Empty()) return;
  FZoom += delta;
  std::unique_ptr<TBitmap> work = GraphicToBitmap(FMaster.get(), true);
  // The size follows from the picture shown, the pixels from the master: a picture 200 wide from a
  // master 800 wide goes to 210 for a delta of 10.
  const TRect r = GrowLongSide(BitmapRect(FPicture.Bitmap()), delta);
  // The key colour lends no colour to the ink's edge, which would show and be burnt in.
  if (!work->Empty())
    StretchBitmapHalftone(r.Width(), r.Height(), work.get(), KeyOf(work->Image()));
  work->SetPixelFormat(FColor_Depth);
  AssignPicture(work.get());
}

std::optional<QRgb> Tdog_image::KeyOf(const QImage& image) const {
  // A mark without a pixel (1, 1) has no key colour.
  if (!FTransparent || image.width() < 2 || image.height() < 2) return std::nullopt;
  return image.pixel(1, 1);
}

void Tdog_image::PicChanged() {
  const TGraphic* graphic = FPicture.Graphic();
  if (!graphic) {
    FOwner.SetBorderStyle(bsSizeable);  // an empty window stays visible and can be grabbed
    FOwner.ContentChanged(QImage());
    return;
  }
  // While the control is disabled the new picture is held, but the window and its key keep their
  // former state.
  if (!isEnabled()) return;
  FOwner.SetBorderStyle(bsNone);
  FOwner.SetAutoSize(true);
  setGeometry(0, 0, graphic->Width(), graphic->Height());
  try {
    if (!dynamic_cast<const TBitmap*>(graphic)) {
      // Runs this handling once more, for the bitmap.
      std::unique_ptr<TBitmap> bitmap = GraphicToBitmap(graphic, true);
      FPicture.SetGraphic(std::move(bitmap));
      PicChanged();
    }
    // Only an empty master is filled, so the renderings that RescaleBy assigns do not replace it.
    // The cast holds because the branch above has turned any other graphic into a bitmap.
    if (FMaster->Empty()) FMaster->Assign(static_cast<const TBitmap&>(*FPicture.Graphic()));
    ApplyOwnerKey();
  } catch (const Exception&) {
    ShowMessage(QStringLiteral("Not a good graphic!"));
  }
  FOwner.ContentChanged(ShownImage());
  if (OnPicChange) OnPicChange(this);
}

void Tdog_image::ApplyOwnerKey() {
  const std::optional<QRgb> key = KeyOf(ShownImage());
  FOwner.SetColor(key ? RgbToColor(*key)
                      : RgbToColor(QApplication::palette().color(QPalette::Button).rgb()));
  // Read back from the owner, so its colour must be set first.
  FOwner.SetTransparentColorValue(FOwner.Color());
  FOwner.SetTransparentColor(key.has_value());
}

QImage Tdog_image::ShownImage() const {
  const auto* bitmap = dynamic_cast<const TBitmap*>(FPicture.Graphic());
  return bitmap ? bitmap->Image() : QImage();
}

void Tdog_image::OwnerShow() {
  if (OnShow) OnShow(this);
}

void Tdog_image::mousePressEvent(QMouseEvent* event) {
  if (Moveable && event->button() == Qt::LeftButton) {
    // Override cursors form a stack: a second press before the release must not push another,
    // since EndDrag pops just one.
    if (!FSavedCursor) QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
    FSavedCursor = true;
    FDragging = true;
    FDragStartGlobal = event->globalPosition().toPoint();
    FWindowStart = FOwner.Frame().topLeft();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void Tdog_image::mouseMoveEvent(QMouseEvent* event) {
  if (!FDragging) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  // Moved by hand rather than by the window manager's move, whose start lags behind the
  // pointer: the press's implicit grab keeps the moves coming, and the window stays exactly
  // where the pointer has moved it from the press.
  FOwner.MoveTo(FWindowStart + event->globalPosition().toPoint() - FDragStartGlobal);
}

void Tdog_image::mouseReleaseEvent(QMouseEvent* event) {
  if (FDragging) {
    EndDrag();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// May be called with no drag under way: FSavedCursor lets a cursor be popped only if a press
// pushed one.
void Tdog_image::EndDrag() {
  FDragging = false;
  if (FSavedCursor) QGuiApplication::restoreOverrideCursor();
  FSavedCursor = false;
}

void Tdog_image::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter(this);
}

void Tdog_image::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave(this);
}

void Tdog_image::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (OnResize) OnResize(this);
}
