#pragma once
// The window-system side of a floating mark: a frameless, always-on-top tool window with
// no taskbar or pager entry, drawn with a constant alpha and one colour keyed out.
//
// The key is cut out by a shape mask, so the mouse passes through keyed pixels. With a
// compositing manager the rest is painted with per-pixel alpha (AlphaBlendValue, or 255
// with AlphaBlend off); without one alpha is ignored by the X server and it shows opaque.
//
// Where top-level windows cannot be placed or found (a native Wayland client), the form is
// embedded instead: a layer inside another widget, drawn over it by the same rule.

#include "layer_rule.h"
#include "types.h"

#include <QImage>
#include <QWidget>

#include <functional>

// The content of the window with the rule applied as premultiplied alpha: what a
// compositing manager shows over any background.
QImage LayeredPixels(const QImage& content, const TLayerRule& rule);
// The region of the content that is not keyed out; the whole rectangle when no key is on.
QRegion KeyMaskRegion(const QImage& content, const TLayerRule& rule);

// Whether the screen is composited: on X11, whether a compositing manager owns the
// _NET_WM_CM_S0 selection right now; always on Wayland, where the compositor is the display
// server; never elsewhere. Tests may replace the probe.
bool CompositorRunning();
void SetCompositorProbe(std::function<bool()> probe);  // empty: the window system again
// Whether the program runs as a native Wayland client.
bool OnWayland();

// Where the window system has the widget's top-left pixel, in Qt's (logical) screen
// coordinates. On X11 the server is asked: Qt's copy of a window's position is taken when
// Qt handles a ConfigureNotify, by translating the window's origin at that moment, and one
// handled late, just after a re-shown window went into a fresh frame that the window
// manager has not placed yet, leaves the copy at (0, 0) while the window is elsewhere.
// Elsewhere, and for a window not created yet, Qt's own mapping.
QPoint ScreenOrigin(const QWidget& widget);
// The widget's ScreenOrigin, taken from the reference's at the distance the window system
// has between their windows, rounded to logical pixels once. At a fractional scale two
// origins rounded each on its own can lie a pixel nearer or further apart than the screen
// shows them. Without the server's answer for both, ScreenOrigin(widget).
QPoint ScreenOriginFrom(const QWidget& reference, const QWidget& widget);
// A top-level window's frame rectangle as the window system has it: on X11 the window
// manager's frame around it (the window itself without one), asked of the server.
QRect FrameOnScreen(const QWidget& window);

// Sets _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER on an X11 top-level
// window; it must run before every show, since a hide and a show clear the state. A no-op
// elsewhere.
void SetSkipTaskbarHints(QWidget& window);

// The form kind that a mark control drives: frame style, auto-size around its one child,
// window colour, alpha blending and colour key, each applied at once when it changes.
enum TFormBorderStyle { bsNone, bsSizeable };

class TLayeredForm : public QWidget {
 public:
  TLayeredForm();

  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle style);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool autoSize);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  bool AlphaBlend() const { return FRule.AlphaBlend; }
  void SetAlphaBlend(bool on);
  int AlphaBlendValue() const { return FRule.AlphaBlendValue; }
  void SetAlphaBlendValue(int value);
  bool TransparentColor() const { return FRule.ColorKey; }
  void SetTransparentColor(bool on);
  TColor TransparentColorValue() const { return FRule.Key; }
  void SetTransparentColorValue(TColor color);
  bool DoubleBuffered() const { return FDoubleBuffered; }
  // Qt always paints through a back buffer; the flag is kept for those who read it.
  void SetDoubleBuffered(bool on) { FDoubleBuffered = on; }
  // The show handler: runs each time the window is shown.
  std::function<void()> OnShow;

  const TLayerRule& LayerRule() const { return FRule; }
  // Whether the content is drawn with per-pixel alpha (a compositor runs) rather than
  // opaque inside a shape mask. Decided each time the layering is applied.
  bool PerPixelAlpha() const { return FPerPixelAlpha; }

  // Wraps the one child widget (when AutoSize is on), keeping the top-left corner, and
  // applies the layered rule to the image that the child shows. Children call it when
  // their picture or size changes.
  void ContentChanged(const QImage& content);

  // Makes the form a hidden layer inside host rather than a window of its own: positions
  // stay in screen coordinates, the content is drawn over the host with its alpha and key
  // (see-through with or without a compositor), and keyed pixels let the mouse reach the
  // host. For good: a layer never becomes a window again.
  virtual void EmbedIn(QWidget& host);
  bool Embedded() const { return !isWindow(); }
  // Puts the form's top-left corner (its frame's, for a window) at a screen point. A layer
  // keeps at least kLayerPartSeen pixels of each side inside its host, there and whenever
  // the host is resized, so it is never lost out of sight.
  void MoveTo(QPoint screenPoint);
  static constexpr int kLayerPartSeen = 16;
  // The form's frame on the screen. For a window: where the window system has it while it
  // is shown and placed; else the position last asked for, or seen placed before it was
  // hidden. The server is never asked between a request and the window manager's
  // placement, when it tells the place before, or the inside of the frame that a window
  // manager is putting the window into or taking it out of.
  QRect Frame() const;
  // The screen position of the top-left pixel of a widget of the form, by Frame(); while
  // placed, at its distance from seenFrom (ScreenOriginFrom), which it is seen over.
  QPoint OriginOf(const QWidget& widget, const QWidget& seenFrom) const;

  // A frame along the form's edges that shows it has the keyboard. Only painted: never
  // part of the content, so nothing composed from the content shows it.
  bool FocusCue() const { return FFocusCue; }
  void SetFocusCue(bool on);

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void setVisible(bool visible) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Moves a layer to the place nearest to the host-local point that keeps it in sight.
  void MoveLayerInsideHost(QPoint local);
  // Whether the window system's answer about the window's position is the placed one.
  bool Placed() const;

  void ApplyLayering();
  void WrapChild();
  // The form's pixels with their opacity, premultiplied: the colour, the content over it.
  QImage LayerPixels() const;

  TFormBorderStyle FBorderStyle = bsNone;
  bool FAutoSize = false;
  TColor FColor = clBlack;
  TLayerRule FRule;
  bool FDoubleBuffered = false;
  bool FPerPixelAlpha = false;
  bool FFocusCue = false;
  // Whether the window has been painted since it was last shown, which it is once the
  // window manager has placed and mapped it; and whether a move asked for is still on its
  // way to the window system.
  bool FPainted = false;
  bool FMovePending = false;
  QImage FContent;
  // What a paint draws: made again only when the content, the rule or the size changes.
  QImage FLayerPixels;
};
