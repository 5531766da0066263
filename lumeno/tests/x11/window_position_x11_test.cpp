// The positions that "Apply mark to image" and "Show/hide mark" use are the X server's,
// not Qt's copy of them: the mark window is moved behind Qt's back (as a late
// ConfigureNotify leaves Qt's copy stale), and both commands must follow the server. A mark
// hidden and shown again stays where it was.

#include "dog.h"
#include "error_box.h"
#include "layered_window.h"
#include "mark1.h"
#include "program_folder.h"

#include <qguiapplication_platform.h>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr QRgb kPicture = qRgb(30, 90, 200), kInk = qRgb(255, 128, 0), kKey = qRgb(0, 0, 0);

// a * m + (1 - a) * p per channel, rounded: what a compositor shows.
QRgb Over(QRgb m, QRgb p, int a) {
  const auto channel = [a](int mc, int pc) {
    return int(std::lround((a * mc + (255 - a) * pc) / 255.0));
  };
  return qRgb(channel(qRed(m), qRed(p)), channel(qGreen(m), qGreen(p)),
              channel(qBlue(m), qBlue(p)));
}

xcb_connection_t* Connection() {
  return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// Where the server has a point of Qt's (logical) screen coordinates: Qt scales about each
// screen's top-left corner, by QT_SCALE_FACTOR in this test's second run.
QPoint NativeOf(const QWidget& window, QPoint logical) {
  const QPoint corner = window.screen()->geometry().topLeft();
  return corner + (QPointF(logical - corner) * window.devicePixelRatioF()).toPoint();
}

// Where the server has the window's top-left pixel, in native pixels.
QPoint NativeOrigin(const QWidget& window) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root;
  std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
      xcb_translate_coordinates_reply(
          Connection(),
          xcb_translate_coordinates(Connection(), xcb_window_t(window.winId()), root, 0, 0),
          nullptr),
      &std::free);
  return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
}

// Moves the window on the server only, to a native point, and waits until the server has
// done it; Qt's events about it stay unhandled. A window manager gets the request and moves
// the window in its own time, so the server is asked until then.
void MoveOnServer(QWidget& window, QPoint native) {
  const std::uint32_t values[] = {std::uint32_t(native.x()), std::uint32_t(native.y())};
  xcb_configure_window(Connection(), xcb_window_t(window.winId()),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  QDeadlineTimer deadline(5000);
  while (NativeOrigin(window) != native && !deadline.hasExpired()) std::this_thread::yield();
  ASSERT_EQ(NativeOrigin(window), native);
}

// The same to a point of Qt's screen coordinates.
void MoveBehindQtsBack(QWidget& window, QPoint logical) {
  ASSERT_NO_FATAL_FAILURE(MoveOnServer(window, NativeOf(window, logical)));
  ASSERT_EQ(ScreenOrigin(window), logical);
}

xcb_atom_t Atom(const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      Connection(), xcb_intern_atom(Connection(), 0, std::uint16_t(std::strlen(name)), name),
      nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

bool HasProperty(xcb_window_t window, const char* name) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      Connection(),
      xcb_get_property(Connection(), 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
      nullptr);
  const bool has = reply && reply->type != XCB_ATOM_NONE;
  std::free(reply);
  return has;
}

bool WindowManagerRuns() {
  return HasProperty(xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root,
                     "_NET_SUPPORTING_WM_CHECK");
}

// Waits until a window manager, when one runs, has framed the window (it sets the frame's
// extents then) and Qt's copy of the position has caught up with the server's: read before,
// a position is where the window was asked to go or where the manager has not yet put it.
void WaitUntilPlaced(QWidget& window) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  if (!WindowManagerRuns()) return;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return HasProperty(xcb_window_t(window.winId()), "_NET_FRAME_EXTENTS"); }));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return ScreenOrigin(window) == window.mapToGlobal(QPoint()) &&
           FrameOnScreen(window).contains(QRect(ScreenOrigin(window), window.size()));
  })) << ScreenOrigin(window).x()
      << "," << ScreenOrigin(window).y();
}

// Whether a widget has been painted since it was last shown. Until then its window is not
// placed, and the commands take its position from what they asked for, not from the server.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget& widget) { widget.installEventFilter(this); }
  bool Painted = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) Painted = false;
    if (event->type() == QEvent::Paint) Painted = true;
    return false;
  }
};

struct StalePositions : ::testing::Test {
  QTemporaryDir folder;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<TDOG_Form> mark;
  QStringList errors;

  void SetUp() override {
    SetProgramFolderOverride(folder.path());
    ErrorBox = [this](const QString& text) { errors << text; };
    form = std::make_unique<TForm1>();
    Form1 = form.get();
    form->show();
    WaitUntilPlaced(*form);
    mark = std::make_unique<TDOG_Form>(form.get());
    DOG_Form = mark.get();
    // 60 x 20: keyed in its left half, ink in its right half.
    QImage pixels(60, 20, QImage::Format_RGB32);
    pixels.fill(kInk);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) pixels.setPixel(x, y, kKey);
    TBitmap bitmap;
    bitmap.SetImage(pixels);
    mark->dog_image1->AssignPicture(&bitmap);
    auto picture = std::make_unique<TBitmap>();
    QImage plain(300, 200, QImage::Format_RGB32);
    plain.fill(kPicture);
    picture->SetImage(plain);
    form->BackImage->SetGraphic(std::move(picture));
    const PaintWatch markPaints(*mark);
    mark->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mark.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return markPaints.Painted; }));
  }
  void TearDown() override {
    DOG_Form = nullptr;
    Form1 = nullptr;
    mark.reset();  // it keeps its settings in the test's folder
    SetProgramFolderOverride({});
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  }
  // Places the mark's corner over the view's point and waits until Qt knows it.
  void PlaceMark(QPoint viewPoint) {
    const QPoint target = ScreenOrigin(*form->BackImage) + viewPoint;
    mark->MoveTo(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ScreenOrigin(*mark) == target; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mark->pos() == target; }));
  }
  const QImage& Picture() const { return form->BackImage->Bitmap().Image(); }
};

TEST_F(StalePositions, ApplyMarkBurnsTheMarkInWhereTheServerHasIt) {
  // The 300 x 200 picture lies centred in the 800 x 600 view at (250, 200).
  PlaceMark({260, 210});
  const QPoint qtsCopy = mark->pos();
  MoveBehindQtsBack(*mark, ScreenOrigin(*form->BackImage) + QPoint(400, 300));
  ASSERT_EQ(mark->pos(), qtsCopy);
  form->Capture1->trigger();
  ASSERT_EQ(Picture().size(), QSize(300, 200));
  // The mark's corner now lies over picture pixel (150, 100); its ink starts 30 further.
  EXPECT_EQ(Picture().pixel(181, 101), Over(kInk, kPicture, 180));
  EXPECT_EQ(Picture().pixel(41, 11), kPicture);  // where Qt's copy would have put the ink
}

TEST_F(StalePositions, ShowHideMovesAMarkThatTheServerHasOutsideTheWindow) {
  PlaceMark({100, 100});
  const QRect frame = FrameOnScreen(*form);
  MoveBehindQtsBack(*mark, frame.bottomRight() + QPoint(20, 20));
  form->Dog1->trigger();  // hides it, and finds its corner outside the main window
  EXPECT_FALSE(mark->isVisible());
  form->Dog1->trigger();
  const QPoint expected = frame.topLeft() + QPoint(50, 50);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenOrigin(*mark) == expected; }))
      << ScreenOrigin(*mark).x() << "," << ScreenOrigin(*mark).y();
}

// At a fractional scale a picture pixel covers 1.5 device pixels, and the mark's edge may
// fall on any device column. Whichever it is, A burns in at each picture pixel what the
// screen shows at that pixel's centre: nowhere a column of the mark out of place.
TEST_F(StalePositions, ApplyMarkBurnsWhatTheScreenShowsAtEachDeviceColumn) {
  // Opaque ink in the middle, keyed around it, away from the focus cue's edges.
  QImage pixels(60, 30, QImage::Format_RGB32);
  pixels.fill(kKey);
  const QRect ink(20, 10, 20, 10);
  for (int y = ink.top(); y <= ink.bottom(); ++y)
    for (int x = ink.left(); x <= ink.right(); ++x) pixels.setPixel(x, y, kInk);
  TBitmap bitmap;
  bitmap.SetImage(pixels);
  mark->dog_image1->AssignPicture(&bitmap);
  mark->SetAlphaBlend(false);  // the same with and without a compositor
  PlaceMark({600, 450});       // beside the picture, whose pixels it then leaves untouched
  const double ratio = form->devicePixelRatioF();
  const TRect drawRect = form->BackImage->DrawRect();
  const QPointF pictureOnDevice =
      QPointF(NativeOrigin(*form)) +
      QPointF(form->BackImage->mapTo(form.get(), QPoint(drawRect.Left, drawRect.Top))) * ratio;
  // The device pixel that holds a picture pixel's centre.
  const auto deviceOf = [&](QPoint picture) {
    const QPointF centre = pictureOnDevice + (QPointF(picture) + QPointF(0.5, 0.5)) * ratio;
    return QPoint(int(std::floor(centre.x())), int(std::floor(centre.y())));
  };
  const QPoint corner(int(std::floor(pictureOnDevice.x())), int(std::floor(pictureOnDevice.y())));
  // Three places apart, whose device columns and rows fall each on another of the three a
  // picture pixel covers at 1.5. Even ones: at twice the density an odd one would put the
  // mark's edge through the middle of a picture pixel, which either neighbour shows equally.
  for (int place = 0; place < 3; ++place) {
    SCOPED_TRACE(place);
    const QPoint markOnDevice = corner + QPoint(20 + 40 * place, 20 + 40 * place);
    ASSERT_NO_FATAL_FAILURE(MoveOnServer(*mark, markOnDevice));
    const QPoint inkOnDevice = markOnDevice + (QPointF(ink.center()) * ratio).toPoint();
    QImage screen;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      screen = form->screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
      return screen.pixel(inkOnDevice) == kInk;
    }));
    form->Capture1->trigger();
    ASSERT_EQ(Picture().size(), QSize(300, 200));
    // The picture pixels about the ink, by their centres on the screen.
    const QRectF around =
        QRectF(QPointF(markOnDevice) + QPointF(ink.topLeft() - QPoint(3, 3)) * ratio,
               QSizeF(ink.size() + QSize(6, 6)) * ratio);
    int differing = 0;
    for (int y = 0; y < Picture().height(); ++y)
      for (int x = 0; x < Picture().width(); ++x) {
        const QPoint device = deviceOf({x, y});
        if (!around.contains(device)) continue;
        if (Picture().pixel(x, y) != screen.pixel(device)) ++differing;
      }
    EXPECT_EQ(differing, 0);
    // Shift+A puts the mark where A burnt it: the ink's corner, neither left nor above.
    ASSERT_TRUE(form->MarkForAll);
    const QPoint inkCorner = form->MarkForAll->Placement.Mark.topLeft() + ink.topLeft();
    EXPECT_EQ(Picture().pixel(inkCorner), kInk);
    EXPECT_NE(Picture().pixel(inkCorner - QPoint(1, 0)), kInk);
    EXPECT_NE(Picture().pixel(inkCorner - QPoint(0, 1)), kInk);
  }
}

// Shown by its command for the first time, the mark is centred over the main window; hidden
// and shown again (Show/hide mark twice, or Esc and Show/hide mark), five times over, it
// stays there.
TEST_F(StalePositions, AMarkShownByItsCommandIsCentredAndStaysWhereItIs) {
  mark = std::make_unique<TDOG_Form>(form.get());  // one never shown
  DOG_Form = mark.get();
  const QRect main = FrameOnScreen(*form);
  const QPoint centred(main.left() + (main.width() - mark->width()) / 2,
                       main.top() + (main.height() - mark->height()) / 2);
  for (int cycle = 0; cycle < 6; ++cycle) {
    if (cycle > 0) {
      if (cycle % 2 == 0)
        form->Dog1->trigger();
      else
        mark->Close1->trigger();
      ASSERT_FALSE(mark->isVisible());
      // As between a user's two keys: the window manager has taken the window away. Shown
      // again before then, openbox may never map it.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !mark->windowHandle()->isExposed(); }));
    }
    form->Dog1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mark.get())) << "cycle " << cycle;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenOrigin(*mark) == centred; }))
        << "cycle " << cycle << ": " << ScreenOrigin(*mark).x() << "," << ScreenOrigin(*mark).y()
        << " not " << centred.x() << "," << centred.y();
    EXPECT_EQ(QPoint(mark->BoundsRect().Left, mark->BoundsRect().Top), centred)
        << "cycle " << cycle << ": " << mark->BoundsRect().Left << "," << mark->BoundsRect().Top;
  }
}

}  // namespace
