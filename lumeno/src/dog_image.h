#pragma once
// The mark control: shows the mark inside its window, keeps a full-size master copy to
// render every size from, drives the window's frame, size and colour key after each
// picture change, and drags the window (or the layer) with the left button.

#include "graphic.h"
#include "layered_window.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

enum tRgnShape : quint8 { rsEllipse, rsRectangle };

// The long side of a rectangle at (0, 0) changed by delta, the short side in proportion.
TRect GrowLongSide(const TRect& r, int delta);

class Tdog_image : public QWidget {
 public:
  using TNotifyEvent = std::function<void(QObject* sender)>;

  // The owner is the window that shows the control; the control becomes its child and
  // takes over its show handler and double buffering.
  explicit Tdog_image(TLayeredForm& owner);
  ~Tdog_image() override;

  bool Moveable = false;
  // The events are kept for the design's interface: the control fires them, but nothing in
  // the program sets them.
  TNotifyEvent OnShow;
  TNotifyEvent OnPicChange;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnResize;

  void SetMoveable(bool moveable) { Moveable = moveable; }
  tRgnShape Shape() const { return FShape; }
  void SetShape(tRgnShape shape);
  TPixelFormat Color_Depth() const { return FColor_Depth; }
  // Takes effect on the next RescaleBy.
  void SetColor_Depth(TPixelFormat depth);
  bool Transparent() const { return FTransparent; }
  // Switches the owner window's colour key (the colour of pixel (1, 1)).
  void SetTransparent(bool transparent);
  int Zoom() const { return FZoom; }

  // The shown picture.
  const TTNTPicture& Picture() const { return FPicture; }
  // Copies a graphic into the shown picture (nullptr empties it) and handles the change.
  void AssignPicture(const TGraphic* graphic);
  // The full-size master copy that every rendering starts from.
  TBitmap& Master() { return *FMaster; }
  const TBitmap& Master() const { return *FMaster; }

  // Renders the shown picture anew from the master with its long side changed by delta.
  void RescaleBy(int delta);
  // The picture-change handling: frame, size, colour key, OnPicChange.
  void PicChanged();
  void OwnerShow();

  // The simple message box of "Not a good graphic!"; tests replace it.
  static std::function<void(const QString&)> ShowMessage;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ApplyOwnerKey();
  // The colour that the owner keys out of a picture: its pixel (1, 1) while Transparent
  // is on.
  std::optional<QRgb> KeyOf(const QImage& image) const;
  // The pixels of the shown picture while it is a bitmap; null otherwise.
  QImage ShownImage() const;
  void EndDrag();

  TLayeredForm& FOwner;
  TTNTPicture FPicture;
  std::unique_ptr<TBitmap> FMaster;
  tRgnShape FShape = rsRectangle;
  TPixelFormat FColor_Depth = pfDevice;
  int FZoom = 100;
  bool FTransparent = false;
  // The window drag, from a left press to its release.
  bool FDragging = false;
  QPoint FDragStartGlobal;
  QPoint FWindowStart;
  bool FSavedCursor = false;  // whether the hand cursor was pushed over the saved one
};
