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

// Moves the window on the server only, to a point of Qt's screen coordinates, and waits
// until the server has done it; Qt's events about it stay unhandled. A window manager gets
// the request and moves the window in its own time, so the server is asked until then.
void MoveBehindQtsBack(QWidget& window, QPoint logical) {
  const QPoint to = NativeOf(window, logical);
  const std::uint32_t values[] = {std::uint32_t(to.x()), std::uint32_t(to.y())};
  xcb_configure_window(Connection(), xcb_window_t(window.winId()),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  QDeadlineTimer deadline(5000);
  while (ScreenOrigin(window) != logical && !deadline.hasExpired()) std::this_thread::yield();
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
