// The mark as a layer inside the main window's view, as on Wayland: what the view then
// shows, where the mouse goes, the drag and the keyboard. Pointer and keys arrive through
// the main window's QWindow, as the window system delivers them, so that the masks, the
// focus and the shortcut matching are Qt's own.

#include "marking_fixture.h"

#include <cstdlib>

namespace {

// Qt's painter blends premultiplied pixels and may round a channel one step the other way.
bool WithinOneStep(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
         std::abs(qBlue(a) - qBlue(b)) <= 1;
}

class MarkLayer : public Marking {
 protected:
  void SetUp() override {
    Marking::SetUp();
    Mark->EmbedIn(*Window->BackImage);
    // The 300 x 200 picture lies centred in the 800 x 600 view, at (250, 200).
    Drop({WritePicture("p.png", 300, 200, kPicture)});
  }

  TTNTZoomer* View() const { return Window->BackImage; }
  QWindow* Screen() const { return Window->windowHandle(); }
  QPoint InWindow(QPoint viewPoint) const { return View()->mapTo(Window.get(), viewPoint); }
  // What the view shows on the screen, the layer drawn over the picture.
  QImage Shown() const { return View()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  void Press(QPoint viewPoint) {
    QTest::mousePress(Screen(), Qt::LeftButton, Qt::NoModifier, InWindow(viewPoint));
  }
  void MoveTo(QPoint viewPoint) { QTest::mouseMove(Screen(), InWindow(viewPoint)); }
  void Release(QPoint viewPoint) {
    QTest::mouseRelease(Screen(), Qt::LeftButton, Qt::NoModifier, InWindow(viewPoint));
  }
  // A key as the window system sends it: to the focus, through the shortcut matching.
  void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Screen(), key, modifiers);
  }
};

TEST_F(MarkLayer, IsAHiddenChildOfTheViewUntilShown) {
  EXPECT_TRUE(Mark->Embedded());
  EXPECT_EQ(Mark->parentWidget(), View());
  EXPECT_FALSE(Mark->Visible());
  EXPECT_FALSE(Mark->testAttribute(Qt::WA_NativeWindow));
  Type(Qt::Key_M);  // the first showing centres it over the main window
  ASSERT_TRUE(Mark->Visible());
  const QRect main = Window->frameGeometry();
  EXPECT_EQ(Mark->mapToGlobal(QPoint(0, 0)),
            main.topLeft() +
                QPoint((main.width() - Mark->width()) / 2, (main.height() - Mark->height()) / 2));
  EXPECT_EQ(Mark->BoundsRect().Left, Mark->mapToGlobal(QPoint(0, 0)).x());
  EXPECT_FALSE(Mark->testAttribute(Qt::WA_NativeWindow));
}

// The program embeds the mark before the main window's first showing, which shows every
// child not hidden by hand.
TEST_F(MarkLayer, StaysHiddenWhenTheMainWindowIsShownFirst) {
  CreateWindows();
  Mark->EmbedIn(*Window->BackImage);
  Window->show();
  EXPECT_FALSE(Mark->isVisible());
}

// The key shows the picture untouched, the ink is blended by the alpha with or without a
// compositor, and "Apply mark to image" burns in what the screen showed.
TEST_F(MarkLayer, ShowsThePictureThroughTheKeyAndBurnsInWhatItShows) {
  for (const bool compositor : {false, true}) {
    SetCompositorProbe([compositor] { return compositor; });
    ShowMarkAt({260, 210});
    EXPECT_TRUE(Mark->PerPixelAlpha()) << compositor;
    const QImage shown = Shown();
    EXPECT_EQ(shown.pixel(260, 210), kPicture | 0xFF000000);
    EXPECT_EQ(shown.pixel(309, 269), kPicture | 0xFF000000);
    EXPECT_TRUE(WithinOneStep(shown.pixel(310, 210), Blended(kInk, kPicture, kAlpha)))
        << std::hex << shown.pixel(310, 210);
    EXPECT_EQ(shown.pixel(360, 210), kPicture | 0xFF000000);  // beside the mark
    Type(Qt::Key_A);
    const QImage& burnt = Bitmap().Image();
    for (int y = 10; y < 70; ++y)
      for (int x = 10; x < 110; ++x)
        ASSERT_TRUE(WithinOneStep(burnt.pixel(x, y), shown.pixel(x + 250, y + 200)))
            << x << "," << y << " " << compositor;
    Type(Qt::Key_Z, Qt::ControlModifier);
  }
  SetCompositorProbe({});
  Mark->SetAlphaBlend(false);
  EXPECT_EQ(Shown().pixel(310, 210), kInk | 0xFF000000);
}

// Out of the view a layer is out of sight, even where it is still over the main window.
TEST_F(MarkLayer, ShowHideBringsALayerOutOfTheViewBack) {
  const QPoint view = View()->mapToGlobal(QPoint(0, 0));
  const struct {
    QPoint Corner;  // in the view
    QPoint Shown;   // on the screen, after M, M
  } cases[] = {
      {{10, 20}, view + QPoint(10, 20)},
      {{10, View()->height() + 5}, view + QPoint(10, View()->height() - 16)},  // kept in sight
      {{-150, 20}, view + QPoint(50, 50)},
  };
  for (const auto& c : cases) {
    ShowMarkAt(c.Corner);
    Type(Qt::Key_M);
    ASSERT_FALSE(Mark->Visible());
    Type(Qt::Key_M);
    ASSERT_TRUE(Mark->Visible());
    EXPECT_EQ(Mark->mapToGlobal(QPoint(0, 0)), c.Shown) << c.Corner.x() << "," << c.Corner.y();
  }
}

// Dragged or left outside the view by a smaller window, 16 pixels of the layer stay in sight.
TEST_F(MarkLayer, SixteenPixelsOfTheLayerStayInsideTheView) {
  ShowMarkAt({260, 210});  // 100 x 60
  Press({330, 230});
  MoveTo({-2000, -2000});
  Release({-2000, -2000});
  EXPECT_EQ(Mark->pos(), QPoint(16 - 100, 16 - 60));
  Press({10, 10});  // the ink left in sight
  MoveTo({5000, 5000});
  Release({5000, 5000});
  EXPECT_EQ(Mark->pos(), QPoint(View()->width() - 16, View()->height() - 16));
  Window->resize(400, 300 + Window->SB1->height());
  QApplication::processEvents();
  EXPECT_EQ(Mark->pos(), QPoint(View()->width() - 16, View()->height() - 16));
  EXPECT_EQ(View()->width(), 400);
}

TEST_F(MarkLayer, KeyedPixelsLetTheMouseReachTheView) {
  ShowMarkAt({260, 210});
  EXPECT_EQ(Window->childAt(InWindow({270, 230})), View());
  EXPECT_EQ(Window->childAt(InWindow({330, 230})), Mark->dog_image1);
  // Through the key: the picture is dragged, the mark stays.
  const QPoint markAt = Mark->pos();
  Press({270, 230});
  EXPECT_TRUE(Window->Dragging);
  MoveTo({290, 240});
  Release({290, 240});
  EXPECT_EQ(View()->HorzOffset(), 20);
  EXPECT_EQ(View()->VertOffset(), 10);
  EXPECT_EQ(Mark->pos(), markAt);
}

TEST_F(MarkLayer, TheInkDragsTheLayerExactlyWithThePointer) {
  ShowMarkAt({260, 210});
  const QPoint markAt = Mark->pos();
  Press({330, 230});
  EXPECT_FALSE(Window->Dragging);
  for (const QPoint by : {QPoint(1, 0), QPoint(20, -5), QPoint(137, -41)}) {
    MoveTo(QPoint(330, 230) + by);
    EXPECT_EQ(Mark->pos(), markAt + by);
  }
  Release({467, 189});
  MoveTo({500, 300});
  EXPECT_EQ(Mark->pos(), markAt + QPoint(137, -41));
  EXPECT_EQ(View()->HorzOffset(), 0);
  EXPECT_EQ(View()->VertOffset(), 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Both have Backspace; each acts only where the focus is, and the mark's keys act only
// while it has the focus.
TEST_F(MarkLayer, BackspaceMovesTheKeyboardBetweenViewAndMark) {
  ShowMarkAt({260, 210});
  ASSERT_EQ(QApplication::focusWidget(), Window.get());
  Type(Qt::Key_Down, Qt::AltModifier);  // the mark's zoom: not the main window's key
  Type(Qt::Key_Escape);                 // nor the mark's Close
  EXPECT_EQ(Mark->size(), QSize(100, 60));
  EXPECT_TRUE(Mark->Visible());

  Type(Qt::Key_Backspace);
  ASSERT_EQ(QApplication::focusWidget(), Mark.get());
  Type(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(Mark->size(), QSize(110, 66));
  EXPECT_EQ(View()->ZoomPercent(), 100);

  Type(Qt::Key_Backspace);
  ASSERT_EQ(QApplication::focusWidget(), Window.get());
  Type(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(Mark->size(), QSize(110, 66));
  Type(Qt::Key_Backspace);
  ASSERT_EQ(QApplication::focusWidget(), Mark.get());
  Type(Qt::Key_Escape);
  EXPECT_FALSE(Mark->Visible());
  EXPECT_EQ(QApplication::focusWidget(), Window.get());
}

TEST_F(MarkLayer, AClickOnTheInkGivesItTheKeyboardAndOneOnTheViewTakesItBack) {
  ShowMarkAt({260, 210});
  Press({330, 230});
  Release({330, 230});
  EXPECT_EQ(QApplication::focusWidget(), Mark.get());
  Press({600, 400});
  Release({600, 400});
  EXPECT_EQ(QApplication::focusWidget(), Window.get());
}

}  // namespace
