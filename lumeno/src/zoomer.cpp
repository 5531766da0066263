#include "zoomer.h"

#include "bitmapstuff.h"
#include "halftone.h"
#include "picture_file.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstdint>

namespace {

// Toward zero, as the fitted sizes are defined; the operand is an extended-precision
// quotient or product, so a mathematically whole result can come out one below.
int Trunc(long double value) { return static_cast<int>(value); }

// Offsets are unbounded 32-bit values that wrap around rather than overflow.
int WrapAdd(int a, int b) { return int(std::uint32_t(a) + std::uint32_t(b)); }

// The part of area that a picture drawn at (left, top) with the given size covers,
// worked out in 64 bits because a rectangle shifted far enough does not fit 32.
QRect CoveredPart(int left, int top, int width, int height, const QRect& area) {
  const qint64 x0 = std::max<qint64>(left, area.left());
  const qint64 y0 = std::max<qint64>(top, area.top());
  const qint64 x1 = std::min<qint64>(qint64(left) + width, qint64(area.right()) + 1);
  const qint64 y1 = std::min<qint64>(qint64(top) + height, qint64(area.bottom()) + 1);
  if (x0 >= x1 || y0 >= y1) return {};
  return QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
}

bool IsBitmap(const TGraphic* graphic) {
  return graphic && graphic->ClassType() == TBitmap::Class();
}

// The picture as two planes that the area average can work on linearly: the colour
// with every pixel multiplied by its opacity, and the opacity itself (null when the
// picture is opaque). Averaging both and laying the result over a solid colour gives the
// average of the picture laid over that colour.
struct Planes {
  QImage Colour;
  QImage Alpha;
};

bool ResamplesDirectly(const QImage& image) {
  return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_BGR888;
}

// Opacity as grey levels in a 32-bit image, and the premultiplied colours read as
// opaque 32-bit pixels (their fourth byte is ignored by the resampling).
Planes PremultipliedPlanes(const QImage& image) {
  Planes planes;
  planes.Colour = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  planes.Alpha = QImage(image.size(), QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(planes.Colour.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(planes.Alpha.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int a = qAlpha(in[x]);
      out[x] = qRgb(a, a, a);
    }
  }
  planes.Colour.reinterpretAsFormat(QImage::Format_RGB32);
  return planes;
}

// A bitmap drawn with its transparent colour left out.
Planes KeyedPlanes(const QImage& image, TColor key) {
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb keyRgb = ColorToRgb(key) & RGB_MASK;
  for (int y = 0; y < argb.height(); ++y) {
    auto* pixels = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if ((pixels[x] & RGB_MASK) == keyRgb) pixels[x] = 0;
  }
  return PremultipliedPlanes(argb);
}

// Lays premultiplied colours with their opacity over a solid colour, in place.
void LayOver(QImage& colour, const QImage& alpha, QRgb background) {
  const int r = qRed(background), g = qGreen(background), b = qBlue(background);
  for (int y = 0; y < colour.height(); ++y) {
    auto* pixels = reinterpret_cast<QRgb*>(colour.scanLine(y));
    const auto* cover = reinterpret_cast<const QRgb*>(alpha.constScanLine(y));
    for (int x = 0; x < colour.width(); ++x) {
      const int clear = 255 - qBlue(cover[x]);
      const auto blend = [clear](int picture, int window) {
        return qMin(255, picture + (clear * window + 127) / 255);
      };
      pixels[x] =
          qRgb(blend(qRed(pixels[x]), r), blend(qGreen(pixels[x]), g), blend(qBlue(pixels[x]), b));
    }
  }
}

}  // namespace

// What the last renders produced, so that repaints of an unchanged view and zoom steps
// on a picture that needs preparing do not start from the whole picture again.
struct TZoomer::RenderCache {
  // The prepared planes of a picture that cannot be resampled as it stands (palette,
  // alpha or a transparent colour); an opaque 32-bit or 24-bit bitmap is used directly
  // and never held here, so the view keeps no reference that would make a later write
  // to the picture copy its pixels.
  struct SourceKey {
    const TGraphic* Graphic = nullptr;
    qint64 Pixels = 0;
    bool Keyed = false;
    TColor KeyColour = 0;
    QSize Size;
    // The pixels are converted from their profile for this rendering.
    bool ToSrgb = false;
    friend bool operator==(const SourceKey&, const SourceKey&) = default;
  };
  SourceKey PreparedKey;
  Planes Prepared;

  // The last resampled part: region of a target of TargetSize, laid over Window.
  SourceKey PartKey;
  QSize TargetSize;
  QRect Region;
  QRgb Window = 0;
  QImage Part;

  void Forget() { *this = RenderCache(); }

  static SourceKey KeyOf(const TGraphic& graphic, TColours colours) {
    SourceKey key{&graphic, 0, false, 0, QSize(graphic.Width(), graphic.Height())};
    if (const QImage* pixels = StoredPixels(graphic)) key.Pixels = pixels->cacheKey();
    if (IsBitmap(&graphic)) {
      const auto& bitmap = static_cast<const TBitmap&>(graphic);
      key.Keyed = bitmap.Transparent();
      key.KeyColour = bitmap.Transparent() ? bitmap.TransparentColor() : 0;
    }
    key.ToSrgb = colours == TColours::Srgb && !graphic.PixelProfile().isEmpty();
    return key;
  }

  // The pixels of a bitmap or raster graphic; nullptr for graphics that only draw.
  static const QImage* StoredPixels(const TGraphic& graphic) {
    if (IsBitmap(&graphic)) return &static_cast<const TBitmap&>(graphic).Image();
    if (const auto* raster = dynamic_cast<const TRasterGraphic*>(&graphic)) return &raster->Image();
    return nullptr;
  }

  // The planes to resample; prepares (and keeps) them unless the pixels serve as they are.
  // The sRGB copy of pixels in another profile is such a prepared plane, converted once for
  // as long as the pixels stay.
  Planes PlanesOf(const TGraphic& graphic, const SourceKey& key) {
    if (const QImage* direct = key.ToSrgb ? nullptr : DirectImage(graphic)) return {*direct, {}};
    if (!(PreparedKey == key)) {
      Prepared = Prepare(graphic, key);
      PreparedKey = key;
    }
    return Prepared;
  }

  static const QImage* DirectImage(const TGraphic& graphic) {
    const QImage* image = nullptr;
    if (IsBitmap(&graphic)) {
      const auto& bitmap = static_cast<const TBitmap&>(graphic);
      if (!bitmap.Transparent()) image = &bitmap.Image();
    } else if (const auto* raster = dynamic_cast<const TRasterGraphic*>(&graphic)) {
      if (!raster->Image().hasAlphaChannel()) image = &raster->Image();
    }
    return image && ResamplesDirectly(*image) ? image : nullptr;
  }

  static Planes Prepare(const TGraphic& graphic, const SourceKey& key) {
    if (const QImage* stored = StoredPixels(graphic)) {
      const QImage image = key.ToSrgb ? PixelsInSrgb(*stored, graphic.PixelProfile()) : *stored;
      if (key.Keyed) return KeyedPlanes(image, key.KeyColour);
      // A bitmap's alpha shows only through its transparent colour.
      if (!IsBitmap(&graphic) && image.hasAlphaChannel()) return PremultipliedPlanes(image);
      return {image.convertToFormat(QImage::Format_RGB32), {}};
    }
    // Icons and metafiles know only how to draw themselves.
    QImage drawn(key.Size, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    graphic.Draw(painter, 0, 0);
    painter.end();
    return PremultipliedPlanes(drawn);
  }

  // The part `region` of the picture area-averaged onto targetSize, over window.
  QImage Resampled(const TGraphic& graphic, TColours colours, QSize targetSize, const QRect& region,
                   const QRect& wanted, QRgb window) {
    const SourceKey key = KeyOf(graphic, colours);
    if (PartKey == key && TargetSize == targetSize && Window == window && Region.contains(wanted))
      return Part.copy(wanted.translated(-Region.topLeft()));
    const Planes planes = PlanesOf(graphic, key);
    Part = HalftoneResample(planes.Colour, targetSize, region);
    if (!planes.Alpha.isNull())
      LayOver(Part, HalftoneResample(planes.Alpha, targetSize, region), window);
    PartKey = key;
    TargetSize = targetSize;
    Region = region;
    Window = window;
    return Part.copy(wanted.translated(-Region.topLeft()));
  }
};

TZoomer::TZoomer(QWidget* parent)
    : QWidget(parent),
      FPicture(std::make_unique<TTNTPicture>()),
      FCache(std::make_unique<RenderCache>()) {
  // Every pixel is painted, the window colour included.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(105, 105);
}

TZoomer::~TZoomer() = default;

void TZoomer::SetPicture(const TTNTPicture& picture) { AssignGraphic(picture.Graphic()); }

void TZoomer::SetGraphic(std::unique_ptr<TGraphic> graphic) {
  FCache->Forget();
  FPicture->SetGraphic(std::move(graphic));
  PictureChanged();
}

void TZoomer::SetGraphicAtStart(std::unique_ptr<TGraphic> graphic) {
  FCache->Forget();
  FPicture->SetGraphic(std::move(graphic));
  FHorzOffset = 0;
  FVertOffset = 0;
  FZoomPercent = 100;
  PictureChanged();
  Fire(OnScrollImage, this);
}

void TZoomer::AssignGraphic(const TGraphic* graphic) {
  FCache->Forget();
  FPicture->Assign(graphic);
  PictureChanged();
}

void TZoomer::LoadFromFile(const QString& fileName) {
  FCache->Forget();
  LoadPictureFromFile(*FPicture, fileName);
  PictureChanged();
}

TBitmap& TZoomer::Bitmap() {
  const bool replaces = !IsBitmap(FPicture->Graphic());
  TBitmap& bitmap = FPicture->Bitmap();
  if (replaces) {
    FCache->Forget();
    PictureChanged();
  }
  return bitmap;
}

TCanvas& TZoomer::Canvas() {
  if (!FPicture->Graphic()) {
    auto blank = std::make_unique<TBitmap>();
    blank->SetSize(width(), height());
    SetGraphic(std::move(blank));
  }
  if (!IsBitmap(FPicture->Graphic()))
    throw EInvalidOperation(QStringLiteral("Can only modify an image if it contains a bitmap"));
  return static_cast<TBitmap*>(FPicture->Graphic())->Canvas();
}

void TZoomer::PictureChanged() {
  ApplyAutoSize();
  if (TGraphic* graphic = FPicture->Graphic()) {
    if (IsBitmap(graphic)) static_cast<TBitmap*>(graphic)->SetTransparent(FTransparent);
    DestRect();
  }
  if (!FDrawing) update();
}

void TZoomer::SetLayoutFlag(bool& field, bool value) {
  if (field == value) return;
  field = value;
  PictureChanged();
}

void TZoomer::SetStretch(bool value) { SetLayoutFlag(FStretch, value); }
void TZoomer::SetCenter(bool value) { SetLayoutFlag(FCenter, value); }
void TZoomer::SetTransparent(bool value) { SetLayoutFlag(FTransparent, value); }
void TZoomer::SetProportional(bool value) { SetLayoutFlag(FProportional, value); }

void TZoomer::SetAutoSize(bool value) {
  if (FAutoSize == value) return;
  FAutoSize = value;
  ApplyAutoSize();
}

void TZoomer::SetZoomPercent(int value) {
  FZoomPercent = value <= 0 ? 5 : value;
  PictureChanged();
  Fire(OnZoomImage, this);
}

void TZoomer::ZoomBy(int delta) { SetZoomPercent(FZoomPercent + delta); }

void TZoomer::ScrollHorz(int delta) { Scroll(FHorzOffset, delta); }
void TZoomer::ScrollVert(int delta) { Scroll(FVertOffset, delta); }

void TZoomer::Scroll(int& offset, int delta) {
  offset = WrapAdd(offset, delta);
  PictureChanged();
  Fire(OnScrollImage, this);
}

void TZoomer::ResetOffsets() {
  FHorzOffset = 0;
  FVertOffset = 0;
  PictureChanged();
  Fire(OnScrollImage, this);
}

// The one refresh already runs at 100 percent, so what callers read right after it is the
// rectangle that the view is about to show.
void TZoomer::ResetZoom() {
  FZoomPercent = 100;
  PictureChanged();
}

void TZoomer::ResetView() {
  FHorzOffset = 0;
  FVertOffset = 0;
  ResetZoom();
  Fire(OnScrollImage, this);
}

TRect TZoomer::DestRect() {
  const int clientWidth = width();
  const int clientHeight = height();
  int w = MulDiv(FPicture->Width(), FZoomPercent, 100);
  int h = MulDiv(FPicture->Height(), FZoomPercent, 100);
  if (FStretch || (FProportional && (w > clientWidth || h > clientHeight))) {
    if (FProportional && w > 0 && h > 0) {
      const long double aspect = double(w) / double(h);
      if (w > h) {
        w = clientWidth;
        h = Trunc(clientWidth / aspect);
        if (h > clientHeight) {
          h = clientHeight;
          w = Trunc(clientHeight * aspect);
        }
      } else {
        h = clientHeight;
        w = Trunc(clientHeight * aspect);
        if (w > clientWidth) {
          w = clientWidth;
          h = Trunc(clientWidth / aspect);
        }
      }
    } else {
      w = clientWidth;
      h = clientHeight;
    }
  }
  int left = 0, top = 0;
  if (FCenter) {
    left = (clientWidth - w) / 2;
    top = (clientHeight - h) / 2;
  }
  left = WrapAdd(left, FHorzOffset);
  top = WrapAdd(top, FVertOffset);
  const TRect rect = Rect(left, top, WrapAdd(left, w), WrapAdd(top, h));
  FDrawRect = rect;
  FDrawWidth = w;
  FDrawHeight = h;
  Fire(OnResize, this);
  return rect;
}

bool TZoomer::CanAutoSize(int& NewWidth, int& NewHeight) const {
  if (FAlign == alNone || FAlign == alLeft || FAlign == alRight) NewWidth = FPicture->Width();
  if (FAlign == alNone || FAlign == alTop || FAlign == alBottom) NewHeight = FPicture->Height();
  return true;
}

void TZoomer::ApplyAutoSize() {
  if (!FAutoSize || FPicture->Width() <= 0 || FPicture->Height() <= 0) return;
  const QWidget* parent = parentWidget();
  if (parent && parent->layout() && parent->layout()->indexOf(this) >= 0) return;
  int w = width(), h = height();
  CanAutoSize(w, h);
  resize(w, h);
}

QImage TZoomer::RenderView(const QRect& clientRect, TColours colours) const {
  QImage view(clientRect.size(), QImage::Format_RGB32);
  const QRgb window = palette().color(QPalette::Window).rgb();
  view.fill(window);
  const TGraphic* graphic = FPicture->Graphic();
  if (!graphic || graphic->Empty() || FDrawWidth <= 0 || FDrawHeight <= 0) return view;
  const auto covered = [this](const QRect& area) {
    return CoveredPart(FDrawRect.Left, FDrawRect.Top, FDrawWidth, FDrawHeight, area);
  };
  // In picture coordinates at the drawn size; the covered parts lie within it.
  const auto inPicture = [this](const QRect& part) {
    return QRect(int(qint64(part.left()) - FDrawRect.Left), int(qint64(part.top()) - FDrawRect.Top),
                 part.width(), part.height());
  };
  const QRect visible = covered(clientRect);
  if (visible.isEmpty()) return view;
  // Resample what the whole view shows along with what was asked for, so that the
  // paints that follow find it ready.
  const QRect region = inPicture(covered(clientRect.united(rect())));
  const QImage part = FCache->Resampled(*graphic, colours, QSize(FDrawWidth, FDrawHeight), region,
                                        inPicture(visible), window);
  QPainter painter(&view);
  painter.drawImage(visible.topLeft() - clientRect.topLeft(), part);
  return view;
}

void TZoomer::paintEvent(QPaintEvent* event) {
  struct DrawingScope {
    bool& Flag;
    bool Saved;
    explicit DrawingScope(bool& flag) : Flag(flag), Saved(flag) { Flag = true; }
    ~DrawingScope() { Flag = Saved; }
  } drawing(FDrawing);
  DestRect();
  QPainter painter(this);
  painter.drawImage(event->rect().topLeft(), RenderView(event->rect()));
}

void TZoomer::mousePressEvent(QMouseEvent* event) {
  FPressed = event->button() == Qt::LeftButton;
  if (OnMouseDown)
    OnMouseDown(this, event->button(), event->modifiers(), event->position().toPoint().x(),
                event->position().toPoint().y());
}

void TZoomer::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove)
    OnMouseMove(this, event->modifiers(), event->position().toPoint().x(),
                event->position().toPoint().y());
}

void TZoomer::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const bool clicked = FPressed && event->button() == Qt::LeftButton && rect().contains(at);
  FPressed = false;
  if (clicked) Fire(OnClick, this);
  if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), at.x(), at.y());
}

// The second press of a double click: the double click first, then the press itself,
// whose release is no click of its own.
void TZoomer::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Fire(OnDblClick, this);
  mousePressEvent(event);
  FPressed = false;
}

void TZoomer::Fire(const TNotifyEvent& event, TZoomer* sender) {
  if (event) event(sender);
}
