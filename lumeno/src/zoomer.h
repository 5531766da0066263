#pragma once
// The picture view: shows one picture at a zoom, optionally stretched, fitted with its
// aspect kept, centred and shifted by a pixel offset, and remembers the rectangle it
// last drew into so that the window around it can read it.

#include "graphic.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

class QMouseEvent;
class QPaintEvent;
class TZoomer;

using TNotifyEvent = std::function<void(TZoomer* Sender)>;
using TMouseEvent = std::function<void(TZoomer* Sender, Qt::MouseButton Button,
                                       Qt::KeyboardModifiers Shift, int X, int Y)>;
using TMouseMoveEvent =
    std::function<void(TZoomer* Sender, Qt::KeyboardModifiers Shift, int X, int Y)>;

// How the view's parent sizes it. With alClient (or when the view sits in its parent's
// QLayout) the parent decides both dimensions, so AutoSize changes neither.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// The picture is owned by the view. TTNTPicture has no change notification of its own,
// so whoever changes it through Picture(), Bitmap() or Canvas() calls PictureChanged()
// afterwards; SetPicture, SetGraphic, SetGraphicAtStart, AssignGraphic and LoadFromFile do
// that themselves.
// Every event passes the view as Sender. Events are plain members: assign a callable.
class TZoomer : public QWidget {
 public:
  explicit TZoomer(QWidget* parent = nullptr);
  ~TZoomer() override;

  // The picture shown.
  TTNTPicture& Picture() { return *FPicture; }
  const TTNTPicture& Picture() const { return *FPicture; }
  // Copies the graphic of another picture into the view's own, then PictureChanged.
  void SetPicture(const TTNTPicture& picture);
  // Hands a graphic to the picture (nullptr empties it), then PictureChanged.
  void SetGraphic(std::unique_ptr<TGraphic> graphic);
  // Hands a graphic to the picture and shows it from the start (offsets 0, 100 percent)
  // with one PictureChanged, then fires OnScrollImage: SetGraphic and ResetView in one.
  void SetGraphicAtStart(std::unique_ptr<TGraphic> graphic);
  // The picture keeps a copy of the graphic (nullptr empties it), then PictureChanged.
  void AssignGraphic(const TGraphic* graphic);
  // Loads the picture by the file's extension, then PictureChanged. Errors as
  // LoadPictureFromFile; the picture is then unchanged and nothing is refreshed.
  void LoadFromFile(const QString& fileName);
  // The picture as a bitmap: a graphic that is not a bitmap is replaced by an empty
  // bitmap first, and the view refreshes. Call PictureChanged after changing its pixels.
  TBitmap& Bitmap();

  // The drawing surface of the picture's bitmap. An empty picture first gets a white
  // bitmap of the view's size. Throws EInvalidOperation("Can only modify an image if it
  // contains a bitmap") when the picture holds another kind of graphic.
  TCanvas& Canvas();

  // Refreshes after any change of the picture or of a layout setting: applies AutoSize,
  // passes Transparent on to a bitmap, recomputes DrawRect (firing OnResize) and
  // schedules a repaint. An empty picture computes no rectangle.
  void PictureChanged();

  bool Stretch() const { return FStretch; }
  void SetStretch(bool value);
  bool Center() const { return FCenter; }
  void SetCenter(bool value);
  // Draw a bitmap picture with its transparent colour left out (passed on to the bitmap
  // at every refresh). Other pictures keep the transparency they were decoded with.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool value);
  // Fit a picture larger than the client area (after zoom) with its aspect kept.
  bool Proportional() const { return FProportional; }
  void SetProportional(bool value);

  int ZoomPercent() const { return FZoomPercent; }
  // Stores the value (5 for 0 or less), refreshes and fires OnZoomImage, changed or not.
  void SetZoomPercent(int value);
  void ZoomBy(int delta);

  // Plain field writes: no refresh, no event.
  int HorzOffset() const { return FHorzOffset; }
  void SetHorzOffset(int value) { FHorzOffset = value; }
  int VertOffset() const { return FVertOffset; }
  void SetVertOffset(int value) { FVertOffset = value; }
  // Move the picture by delta pixels, refresh, fire OnScrollImage.
  void ScrollHorz(int delta);
  void ScrollVert(int delta);
  // Offsets to 0, refresh, fire OnScrollImage; the zoom stays.
  void ResetOffsets();
  // Zoom to 100 percent with one refresh, whose DrawRect is that of 100 percent; no
  // OnZoomImage.
  void ResetZoom();
  // Offsets to 0 and ResetZoom, then fire OnScrollImage.
  void ResetView();

  // Computes the drawing rectangle in client coordinates from the picture's size, the
  // zoom, the client size and the settings; stores it in DrawRect, DrawWidth and
  // DrawHeight, fires OnResize and returns it.
  TRect DestRect();
  // The rectangle of the last DestRect.
  const TRect& DrawRect() const { return FDrawRect; }
  int DrawWidth() const { return FDrawWidth; }
  int DrawHeight() const { return FDrawHeight; }

  bool AutoSize() const { return FAutoSize; }
  // Sizes the view to the picture on every refresh, in the dimensions Align leaves free.
  void SetAutoSize(bool value);
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign value) { FAlign = value; }
  // Sets the dimensions that Align leaves free to the unzoomed picture size; always true.
  bool CanAutoSize(int& NewWidth, int& NewHeight) const;

  // The view as the window shows it: an image of clientRect's size (client coordinates,
  // may reach beyond the view) holding the window colour (palette Window) and the picture
  // at the last computed DrawRect, area-averaged to DrawRect's size; transparent parts
  // show the window colour. Only the part of the picture that clientRect and the whole view
  // show is resampled, and it is kept, so repeated renders of the same view cost a copy.
  // The screen takes sRGB; TColours::Own keeps the picture's pixels in their profile, for
  // what is composed back into the picture.
  QImage RenderView(const QRect& clientRect, TColours colours = TColours::Srgb) const;

  // OnZoomImage, OnScrollImage, OnResize and OnClick are kept for the design's interface:
  // the view fires them, but nothing in the program sets them.
  TNotifyEvent OnZoomImage;
  TNotifyEvent OnScrollImage;
  // Fired at the end of every DestRect (not on a change of the widget's size).
  TNotifyEvent OnResize;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  struct RenderCache;

  void SetLayoutFlag(bool& field, bool value);
  void Scroll(int& offset, int delta);
  void ApplyAutoSize();
  static void Fire(const TNotifyEvent& event, TZoomer* sender);

  std::unique_ptr<TTNTPicture> FPicture;
  bool FStretch = false;
  bool FCenter = false;
  bool FTransparent = false;
  bool FDrawing = false;
  bool FProportional = false;
  bool FAutoSize = false;
  TAlign FAlign = alNone;
  int FZoomPercent = 100;
  int FHorzOffset = 0;
  int FVertOffset = 0;
  TRect FDrawRect;
  int FDrawWidth = 0;
  int FDrawHeight = 0;
  bool FPressed = false;
  std::unique_ptr<RenderCache> FCache;
};
