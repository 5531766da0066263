#include "layered_window.h"

#include <qguiapplication_platform.h>
#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

std::function<bool()>& CompositorProbe() {
  static std::function<bool()> probe;
  return probe;
}

xcb_connection_t* X11Connection() {
  if (!qGuiApp) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool X11CompositorRunning() {
  xcb_connection_t* connection = X11Connection();
  if (!connection) return false;
  const xcb_atom_t selection = InternAtom(connection, "_NET_WM_CM_S0");
  if (selection == XCB_ATOM_NONE) return false;
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                    nullptr),
      &std::free);
  return reply && reply->owner != XCB_WINDOW_NONE;
}

// The window's origin translated to its root by the X server, in native pixels.
std::optional<QPoint> X11RootPosition(xcb_connection_t* connection, xcb_window_t window) {
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
      &std::free);
  if (!geometry) return std::nullopt;
  std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> translated(
      xcb_translate_coordinates_reply(
          connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0), nullptr),
      &std::free);
  if (!translated) return std::nullopt;
  return QPoint(translated->dst_x, translated->dst_y);
}

// The window's outermost ancestor below the root, which is the window manager's frame around
// it (or the window itself without one), as the X server has it, in native pixels.
std::optional<QRect> X11FrameRect(xcb_connection_t* connection, xcb_window_t window) {
  for (;;) {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
    if (!tree) return std::nullopt;
    if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) break;
    window = tree->parent;
  }
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
      &std::free);
  if (!geometry) return std::nullopt;
  const int border = 2 * geometry->border_width;
  return QRect(geometry->x, geometry->y, geometry->width + border, geometry->height + border);
}

// The X connection when the widget's window exists on an X server; else null.
xcb_connection_t* X11ConnectionOf(const QWidget& window) {
  xcb_connection_t* connection = X11Connection();
  if (!connection || !window.testAttribute(Qt::WA_WState_Created) || !window.screen())
    return nullptr;
  return connection;
}

// A point of the server's native pixels in Qt's logical ones: Qt scales coordinates about
// each screen's top-left corner, which it keeps unscaled.
QPoint LogicalOf(const QWidget& window, QPoint native) {
  const QPoint screenOrigin = window.screen()->geometry().topLeft();
  return screenOrigin + (QPointF(native - screenOrigin) / window.devicePixelRatioF()).toPoint();
}

// The top-level window's origin as the X server has it, in native pixels; none off X11 or
// before the window exists.
std::optional<QPoint> X11NativeOrigin(const QWidget& window) {
  xcb_connection_t* connection = X11ConnectionOf(window);
  return connection ? X11RootPosition(connection, xcb_window_t(window.winId())) : std::nullopt;
}

// The focus cue's frame, inside the form's edges.
constexpr int kFocusCueWidth = 2;

QRegion FocusCueRegion(const QRect& form) {
  return QRegion(form) -
         QRegion(form.adjusted(kFocusCueWidth, kFocusCueWidth, -kFocusCueWidth, -kFocusCueWidth));
}

}  // namespace

QPoint ScreenOrigin(const QWidget& widget) {
  const QWidget* window = widget.window();
  const std::optional<QPoint> native = X11NativeOrigin(*window);
  if (!native) return widget.mapToGlobal(QPoint(0, 0));
  return LogicalOf(*window, *native) + widget.mapTo(window, QPoint(0, 0));
}

QPoint ScreenOriginFrom(const QWidget& reference, const QWidget& widget) {
  const QWidget* window = widget.window();
  const QWidget* referenceWindow = reference.window();
  const std::optional<QPoint> native = X11NativeOrigin(*window);
  const std::optional<QPoint> referenceNative = X11NativeOrigin(*referenceWindow);
  if (!native || !referenceNative) return ScreenOrigin(widget);
  const QPoint apart =
      (QPointF(*native - *referenceNative) / window->devicePixelRatioF()).toPoint();
  return LogicalOf(*referenceWindow, *referenceNative) + apart + widget.mapTo(window, QPoint(0, 0));
}

QRect FrameOnScreen(const QWidget& window) {
  // Not from Qt's frame margins: read while the window manager was still making its frame
  // (openbox makes it 1 x 1 first), they stayed wrong for seconds.
  xcb_connection_t* connection = X11ConnectionOf(window);
  if (const std::optional<QRect> native =
          connection ? X11FrameRect(connection, xcb_window_t(window.winId())) : std::nullopt) {
    const QPoint corner = LogicalOf(window, native->topLeft());
    const QPoint end = LogicalOf(window, native->bottomRight() + QPoint(1, 1));
    return QRect(corner, QSize(end.x() - corner.x(), end.y() - corner.y()));
  }
  const QPoint frameOffset = window.geometry().topLeft() - window.frameGeometry().topLeft();
  return QRect(ScreenOrigin(window) - frameOffset, window.frameGeometry().size());
}

QImage LayeredPixels(const QImage& content, const TLayerRule& rule) {
  QImage source = content.convertToFormat(QImage::Format_RGB32);
  QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < source.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < source.width(); ++x) {
      const int a = rule.OpacityOf(in[x]);
      out[x] = qRgba(BlendChannel(qRed(in[x]), 0, a), BlendChannel(qGreen(in[x]), 0, a),
                     BlendChannel(qBlue(in[x]), 0, a), a);
    }
  }
  return result;
}

QRegion KeyMaskRegion(const QImage& content, const TLayerRule& rule) {
  if (!rule.ColorKey) return QRegion(content.rect());
  const QImage source = content.convertToFormat(QImage::Format_RGB32);
  const QImage mask =
      source.createMaskFromColor(0xFF000000 | ColorToRgb(rule.Key), Qt::MaskInColor);
  return QRegion(QBitmap::fromImage(mask));
}

bool CompositorRunning() {
  const auto& probe = CompositorProbe();
  if (probe) return probe();
  return OnWayland() || X11CompositorRunning();
}

bool OnWayland() {
  return qGuiApp && QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void SetCompositorProbe(std::function<bool()> probe) { CompositorProbe() = std::move(probe); }

void SetSkipTaskbarHints(QWidget& window) {
  xcb_connection_t* connection = X11Connection();
  if (!connection) return;
  const auto id = xcb_window_t(window.winId());
  const xcb_atom_t state = InternAtom(connection, "_NET_WM_STATE");
  const xcb_atom_t hints[] = {InternAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                              InternAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
  // Qt adds its own states (above, for stay-on-top) to what it finds before mapping.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, 2, hints);
  xcb_flush(connection);
}

TLayeredForm::TLayeredForm()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  // The visual is chosen when the window is created, so it is asked for once; without a
  // compositor the content is then drawn opaque and the key cut out by the mask.
  setAttribute(Qt::WA_TranslucentBackground);
}

void TLayeredForm::SetBorderStyle(TFormBorderStyle style) {
  if (style == FBorderStyle) return;
  FBorderStyle = style;
  if (Embedded()) return;  // a layer has no frame
  const bool shown = isVisible();
  setWindowFlag(Qt::FramelessWindowHint, style == bsNone);  // hides the window
  if (shown) show();
}

void TLayeredForm::SetAutoSize(bool autoSize) {
  FAutoSize = autoSize;
  WrapChild();
}

void TLayeredForm::SetColor(TColor color) {
  if (color == FColor) return;
  FColor = color;
  ApplyLayering();
}

void TLayeredForm::SetAlphaBlend(bool on) {
  if (on == FRule.AlphaBlend) return;
  FRule.AlphaBlend = on;
  ApplyLayering();
}

void TLayeredForm::SetAlphaBlendValue(int value) {
  value = std::clamp(value, 0, 255);
  if (value == FRule.AlphaBlendValue) return;
  FRule.AlphaBlendValue = value;
  ApplyLayering();
}

void TLayeredForm::SetTransparentColor(bool on) {
  if (on == FRule.ColorKey) return;
  FRule.ColorKey = on;
  ApplyLayering();
}

void TLayeredForm::SetTransparentColorValue(TColor color) {
  if (color == FRule.Key) return;
  FRule.Key = color;
  ApplyLayering();
}

void TLayeredForm::ContentChanged(const QImage& content) {
  FContent = content;
  WrapChild();
  ApplyLayering();
}

void TLayeredForm::WrapChild() {
  if (!FAutoSize) return;
  const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  if (children.isEmpty()) return;
  const QWidget* child = children.first();
  resize(child->x() + child->width(), child->y() + child->height());  // keeps the position
}

void TLayeredForm::EmbedIn(QWidget& host) {
  setParent(&host, Qt::Widget);
  host.installEventFilter(this);
  hide();  // hidden by hand, or the host's next showing would show it too
  ApplyLayering();
}

void TLayeredForm::MoveTo(QPoint screenPoint) {
  if (Embedded()) {
    MoveLayerInsideHost(screenPoint - ScreenOrigin(*parentWidget()));
    return;
  }
  FMovePending = Placed();
  move(screenPoint);
}

void TLayeredForm::MoveLayerInsideHost(QPoint local) {
  const QSize host = parentWidget()->size();
  const auto inside = [](int at, int length, int hostLength) {
    return std::clamp(at, std::min(0, kLayerPartSeen - length),
                      std::max(0, hostLength - std::min(length, kLayerPartSeen)));
  };
  move(inside(local.x(), width(), host.width()), inside(local.y(), height(), host.height()));
}

bool TLayeredForm::event(QEvent* event) {
  // While a modal dialog blocks the form, the form cannot be moved away from it, so it
  // stops staying above the other windows and never hides the dialog. The window system's
  // window keeps its place: only its stacking state changes.
  const bool blocked = event->type() == QEvent::WindowBlocked;
  if ((blocked || event->type() == QEvent::WindowUnblocked) && windowHandle())
    windowHandle()->setFlag(Qt::WindowStaysOnTopHint, !blocked);
  return QWidget::event(event);
}

bool TLayeredForm::eventFilter(QObject* watched, QEvent* event) {
  if (Embedded() && watched == parentWidget() && event->type() == QEvent::Resize)
    MoveLayerInsideHost(pos());
  return QWidget::eventFilter(watched, event);
}

bool TLayeredForm::Placed() const {
  // Qt's exposed state lags behind a hide and show; a paint comes only once the window is
  // mapped where it goes.
  return isVisible() && FPainted;
}

QRect TLayeredForm::Frame() const {
  if (Embedded() || (Placed() && !FMovePending)) return FrameOnScreen(*this);
  return frameGeometry();
}

QPoint TLayeredForm::OriginOf(const QWidget& widget, const QWidget& seenFrom) const {
  if (Embedded()) return ScreenOrigin(widget);
  if (Placed() && !FMovePending) return ScreenOriginFrom(seenFrom, widget);
  return Frame().topLeft() + (geometry().topLeft() - frameGeometry().topLeft()) +
         widget.mapTo(this, QPoint(0, 0));
}

void TLayeredForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Qt tells of a shown window's move once the window system has done it.
  if (Placed()) FMovePending = false;
}

void TLayeredForm::SetFocusCue(bool on) {
  if (on == FFocusCue) return;
  FFocusCue = on;
  ApplyLayering();
}

void TLayeredForm::ApplyLayering() {
  // A layer is drawn over its host by Qt's painter, which blends on every platform.
  FPerPixelAlpha = Embedded() || CompositorRunning();
  // The mask is kept with a compositor too: it shows nothing more, but lets the mouse
  // reach the window beneath through keyed pixels, as it does without one.
  if (FRule.ColorKey && !FContent.isNull())
    setMask(KeyMaskRegion(FContent, FRule) + (FFocusCue ? FocusCueRegion(rect()) : QRegion()));
  else
    clearMask();
  FLayerPixels = LayerPixels();
  update();
}

void TLayeredForm::setVisible(bool visible) {
  // Hidden, the window has no place the server could tell: Qt's copy keeps the placed one.
  if (!visible && Placed() && !FMovePending && !Embedded()) {
    const QPoint placed = FrameOnScreen(*this).topLeft();
    FPainted = false;
    QWidget::setVisible(false);
    move(placed);
    return;
  }
  if (visible != isVisible()) FPainted = false;
  if (visible && !isVisible() && !Embedded()) {
    winId();  // the native window must exist for its state to be set before mapping
    SetSkipTaskbarHints(*this);
  }
  QWidget::setVisible(visible);
}

void TLayeredForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplyLayering();  // a compositor may have come or gone while the window was hidden
  if (OnShow) OnShow();
}

QImage TLayeredForm::LayerPixels() const {
  QImage pixels(size(), QImage::Format_ARGB32_Premultiplied);
  const int background = FPerPixelAlpha ? FRule.OpacityOf(ColorToRgb(FColor)) : 255;
  const QRgb colour = ColorToRgb(FColor);
  pixels.fill(qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), background)));
  if (FContent.isNull()) return pixels;
  QPainter painter(&pixels);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, FPerPixelAlpha ? LayeredPixels(FContent, FRule) : FContent);
  return pixels;
}

void TLayeredForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FLayerPixels = LayerPixels();
}

void TLayeredForm::paintEvent(QPaintEvent*) {
  FPainted = true;
  QPainter painter(this);
  // A window's pixels replace what it showed before; a layer is drawn over its host.
  if (!Embedded()) painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, FLayerPixels);
  if (!FFocusCue) return;
  // Dashes of black and white, seen over any mark and any picture.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // A pen of the cue's width centred half of it inside the edges covers the cue's region.
  const qreal half = kFocusCueWidth / 2.0;
  const QRectF edge = QRectF(rect()).adjusted(half, half, -half, -half);
  painter.setPen(QPen(Qt::white, kFocusCueWidth));
  painter.drawRect(edge);
  painter.setPen(QPen(Qt::black, kFocusCueWidth, Qt::DashLine));
  painter.drawRect(edge);
}
