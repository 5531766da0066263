/*
 * Exercises the mark control Tdog_image and the TLayeredForm that holds it. Assigning a picture or
 * changing a setting runs the control's picture change, which keeps the first picture as master,
 * fits the borderless window round the shown one, sets the window's key colour while the mark is
 * transparent and reports through OnPicChange. RescaleBy renders anew from the master instead of
 * from the shown pixels. MarkFixture records notifications and messages for the tests to count,
 * and SendMouse and Drag feed in mouse events given in screen coordinates.
 */
#include "dog_image.h"

#include "halftone.h"
#include "layered_window.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPalette>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// A graphic whose drawing fails the way a broken picture does.
class BrokenGraphic : public TGraphic {
  DECLARE_GRAPHIC_CLASS(BrokenGraphic)

 public:
  // A size above zero, so that the control does not take it for an empty picture and gets as far
  // as drawing it.
  int Width() const override { return 20; }
  int Height() const override { return 10; }
  bool Transparent() const override { return false; }
  void LoadFromStream(QIODevice&) override {}
  void Draw(QPainter&, int, int) const override { throw EInvalidGraphic("broken"); }
};
DEFINE_GRAPHIC_CLASS(BrokenGraphic)

// A picture of another class than the bitmap, as a decoded file is.
class Raster : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(Raster)

 public:
  explicit Raster(const QImage& image = {}) { SetImage(image, false); }

 protected:
  void Decode(const QByteArray&) override {}
};
DEFINE_GRAPHIC_CLASS(Raster)

// A picture whose every pixel differs from its neighbours, with a key colour at (1, 1).
TBitmap Pattern(int width, int height, QRgb key = qRgb(0, 0, 0)) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xFF, (x * 5 + y * 53) & 0xFF, 200));
  // A picture one pixel wide or high has no (1, 1), so it goes without the key.
  if (width > 1 && height > 1) image.setPixel(1, 1, key);
  TBitmap bitmap;
  bitmap.SetImage(image);
  return bitmap;
}

struct MarkFixture : ::testing::Test {
  TLayeredForm form;
  Tdog_image* mark = new Tdog_image(form);
  int changes = 0;
  QStringList messages;

  void SetUp() override {
    mark->OnPicChange = [this](QObject* sender) {
      EXPECT_EQ(sender, mark);
      ++changes;
    };
    // ShowMessage is static and shared by all marks, so each SetUp points it at the messages of
    // the running test.
    Tdog_image::ShowMessage = [this](const QString& text) { messages << text; };
  }
  // Clears the count after assigning, so a test counts the changes that follow its starting
  // picture.
  void Show(const TBitmap& picture) {
    mark->AssignPicture(&picture);
    changes = 0;
  }
  QSize Shown() const { return {mark->Picture().Width(), mark->Picture().Height()}; }
};

TColor ButtonFace() { return RgbToColor(QApplication::palette().color(QPalette::Button).rgb()); }

struct GrowCase {
  int Width, Height, Delta, ExpectedWidth, ExpectedHeight;
};

// The always-on-top mark never covers a modal dialog, which it cannot be moved away from
// while the dialog blocks it: it stays among the other windows until the dialog is gone.
TEST(LayeredFormTest, StepsDownFromAboveWhileAModalDialogBlocksIt) {
  TLayeredForm form;
  form.show();
  const auto above = [&] {
    return form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
  };
  ASSERT_TRUE(above());
  QDialog dialog;
  // Starts as true so that the test fails if the timer never runs. exec() has its own event loop,
  // in which the zero timer fires while the dialog blocks the form; reject() then ends that loop.
  bool aboveWhileBlocked = true;
  QTimer::singleShot(0, &dialog, [&] {
    aboveWhileBlocked = above();
    dialog.reject();
  });
  dialog.exec();
  EXPECT_FALSE(aboveWhileBlocked);
  EXPECT_TRUE(above());
}

TEST(GrowLongSideTest, LongSideTakesTheDeltaShortSideFollowsByMulDiv) {
  // The short side is rounded from the new proportion: 333 x 100 by 7 gives 100 * 340 / 333 =
  // 102.1, so 102. A square grows on both sides.
  const GrowCase cases[] = {{500, 200, 10, 510, 204}, {500, 200, -10, 490, 196},
                            {200, 500, 10, 204, 510}, {300, 300, 10, 310, 310},
                            {500, 200, 0, 500, 200},  {333, 100, 7, 340, 102}};
  for (const GrowCase& c : cases)
    EXPECT_EQ(GrowLongSide(Rect(0, 0, c.Width, c.Height), c.Delta),
              Rect(0, 0, c.ExpectedWidth, c.ExpectedHeight))
        << c.Width << "x" << c.Height << " by " << c.Delta;
}

TEST_F(MarkFixture, StartsAsCreated) {
  EXPECT_EQ(mark->Zoom(), 100);
  EXPECT_FALSE(mark->Moveable);
  EXPECT_FALSE(mark->Transparent());
  EXPECT_EQ(mark->Shape(), rsRectangle);
  EXPECT_EQ(mark->Color_Depth(), pfDevice);
  EXPECT_TRUE(mark->Master().Empty());
  EXPECT_EQ(mark->Master().PixelFormat(), pf32bit);
  EXPECT_TRUE(form.DoubleBuffered());
}

TEST_F(MarkFixture, FirstPictureBecomesTheMasterAndLaterOnesDoNot) {
  Show(Pattern(40, 20));
  Show(Pattern(10, 30));
  EXPECT_EQ(mark->Master().Width(), 40);
  EXPECT_EQ(mark->Master().Height(), 20);
  EXPECT_EQ(mark->Master().Image(), Pattern(40, 20).Image());
}

TEST_F(MarkFixture, RescaleRendersFromTheMasterAtTheGrownSize) {
  Show(Pattern(100, 40));
  const TBitmap smaller = Pattern(50, 20);
  mark->AssignPicture(&smaller);  // the shown size; the pixels still come from the master
  // The delta counts twice: as points on the zoom, 100 to 110, and as pixels on the long side of
  // the shown size, 50 to 60, with 20 * 60 / 50 = 24 for the short side.
  mark->RescaleBy(10);
  EXPECT_EQ(mark->Zoom(), 110);
  ASSERT_EQ(Shown(), QSize(60, 24));
  const auto& shown = static_cast<const TBitmap&>(*mark->Picture().Graphic());
  EXPECT_EQ(shown.Image(), HalftoneResample(Pattern(100, 40).Image(), {60, 24}, {0, 0, 60, 24}));
  mark->RescaleBy(-10);
  EXPECT_EQ(mark->Zoom(), 100);
  EXPECT_EQ(Shown(), QSize(50, 20));
  mark->RescaleBy(0);
  EXPECT_EQ(mark->Zoom(), 100);
  EXPECT_EQ(Shown(), QSize(50, 20));
}

TEST_F(MarkFixture, ARescaledKeyedMarkHasNoDarkOutline) {
  // Orange ink on the black key, with edges that fall between the pixels of 490 x 196.
  QImage pixels(500, 200, QImage::Format_RGB32);
  pixels.fill(qRgb(0, 0, 0));
  // The ink covers 299 x 99 pixels. At 490 wide the scale is 0.98, which puts its left edge at
  // 98.98 and its top at 49.98.
  for (int y = 51; y < 150; ++y)
    for (int x = 101; x < 400; ++x) pixels.setPixel(x, y, qRgb(255, 128, 0));
  TBitmap picture;
  picture.SetImage(pixels);
  Show(picture);
  mark->SetTransparent(true);
  // The deltas add up, giving widths of 490, 510 and 473.
  for (const int delta : {-10, 20, -37}) {
    mark->RescaleBy(delta);
    const QImage shown = static_cast<const TBitmap&>(*mark->Picture().Graphic()).Image();
    int ink = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        // Pure key or pure ink, nothing between: a blend of the two would no longer match the key
        // and would show as a dark rim.
        const QRgb pixel = shown.pixel(x, y);
        ASSERT_TRUE(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 128, 0))
            << x << "," << y << " " << std::hex << pixel << " at delta " << std::dec << delta;
        ink += pixel != qRgb(0, 0, 0);
      }
    // As much ink as the master has, scaled: no edge was lost to the key.
    const double scale = double(shown.width()) / 500;
    // The tolerance is one pixel along the scaled outline: at 490 wide about 28429 ink pixels are
    // expected, give or take 780.
    EXPECT_NEAR(ink, 299 * 99 * scale * scale, 2 * (299 + 99) * scale) << delta;
  }
}

TEST_F(MarkFixture, RescaleOfAnEmptyPictureDoesNothing) {
  mark->RescaleBy(10);
  EXPECT_EQ(mark->Zoom(), 100);
  EXPECT_EQ(mark->Picture().Width(), 0);
}

TEST_F(MarkFixture, ColourDepthAppliesAtTheNextRescale) {
  Show(Pattern(64, 32));
  mark->SetColor_Depth(pf8bit);
  // A delta of 0 keeps zoom and size but still renders, which is what brings the new depth into
  // the shown bitmap.
  mark->RescaleBy(0);
  const auto* shown = static_cast<const TBitmap*>(mark->Picture().Graphic());
  EXPECT_EQ(shown->PixelFormat(), pf8bit);
  EXPECT_EQ(shown->Image().format(), QImage::Format_Indexed8);
  EXPECT_LE(shown->Image().colorCount(), 256);
  mark->SetColor_Depth(pfDevice);
  mark->RescaleBy(0);
  shown = static_cast<const TBitmap*>(mark->Picture().Graphic());
  EXPECT_EQ(shown->Image().format(), QImage::Format_RGB32);
}

TEST_F(MarkFixture, OwnerWrapsThePictureWithoutFrameKeepingItsCorner) {
  form.move(30, 40);
  Show(Pattern(70, 25));
  EXPECT_EQ(form.BorderStyle(), bsNone);
  EXPECT_TRUE(form.AutoSize());
  EXPECT_EQ(form.geometry(), QRect(30, 40, 70, 25));
  EXPECT_EQ(mark->geometry(), QRect(0, 0, 70, 25));
  mark->RescaleBy(10);
  // 25 * 80 / 70 = 28.6, rounded to 29; the top left corner stays where it was.
  EXPECT_EQ(form.geometry(), QRect(30, 40, 80, 29));
}

TEST_F(MarkFixture, KeyIsThePixelAtOneOneWhileTransparent) {
  const QRgb key = qRgb(10, 20, 30);
  Show(Pattern(30, 20, key));
  mark->SetTransparent(true);
  // Both the form's own colour and its transparent colour follow the key, and both go back to the
  // button colour when transparency ends.
  EXPECT_EQ(form.Color(), RgbToColor(key));
  EXPECT_EQ(form.TransparentColorValue(), RgbToColor(key));
  EXPECT_TRUE(form.TransparentColor());
  mark->SetTransparent(false);
  EXPECT_EQ(form.Color(), ButtonFace());
  EXPECT_EQ(form.TransparentColorValue(), ButtonFace());
  EXPECT_FALSE(form.TransparentColor());
}

TEST_F(MarkFixture, MarkWithoutPixelOneOneHasNoKey) {
  for (const QSize size : {QSize(1, 20), QSize(20, 1)}) {
    Show(Pattern(size.width(), size.height()));
    mark->SetTransparent(true);
    EXPECT_FALSE(form.TransparentColor()) << size.width() << "x" << size.height();
    // Turned off again so that for the next size SetTransparent(true) is a real change once more.
    mark->SetTransparent(false);
  }
}

TEST_F(MarkFixture, EmptyPictureGivesTheWindowAFrameAndNoEvent) {
  Show(Pattern(30, 20));
  mark->AssignPicture(nullptr);
  EXPECT_EQ(form.BorderStyle(), bsSizeable);
  EXPECT_EQ(changes, 0);
}

TEST_F(MarkFixture, DisabledControlStopsBeforeTheEvent) {
  mark->setEnabled(false);
  Show(Pattern(30, 20));
  // Show has just reset the count, so the change is run once more by hand to prove that no event
  // comes.
  mark->PicChanged();
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(mark->Master().Empty());
}

TEST_F(MarkFixture, SettersRunThePictureChangeOnlyOnAChange) {
  Show(Pattern(30, 20));
  const std::function<void()> sameValue[] = {[&] { mark->SetTransparent(false); },
                                             [&] { mark->SetShape(rsRectangle); },
                                             [&] { mark->SetColor_Depth(pfDevice); }};
  const std::function<void()> otherValue[] = {[&] { mark->SetTransparent(true); },
                                              [&] { mark->SetShape(rsEllipse); },
                                              [&] { mark->SetColor_Depth(pf8bit); }};
  // The two lists are paired by index, and the changes pile up: the ellipse is set on a mark that
  // is already transparent. The call with the same value has to come first, while the setting
  // still has its initial value.
  for (int i = 0; i < 3; ++i) {
    changes = 0;
    sameValue[i]();
    EXPECT_EQ(changes, 0) << i;
    otherValue[i]();
    EXPECT_EQ(changes, 1) << i;
  }
  changes = 0;
  mark->SetMoveable(true);
  EXPECT_EQ(changes, 0);
}

TEST_F(MarkFixture, BrokenGraphicShowsTheMessageAndStillNotifies) {
  const BrokenGraphic broken;
  mark->AssignPicture(&broken);
  EXPECT_EQ(messages, QStringList{"Not a good graphic!"});
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(form.BorderStyle(), bsNone);
}

TEST_F(MarkFixture, NonBitmapPictureIsConvertedAndHandledAgain) {
  const Raster raster(Pattern(30, 20).Image());
  mark->AssignPicture(&raster);
  ASSERT_NE(dynamic_cast<const TBitmap*>(mark->Picture().Graphic()), nullptr);
  EXPECT_EQ(changes, 2);  // once for the bitmap, once for the graphic it replaced
  EXPECT_EQ(mark->Master().Image(), Pattern(30, 20).Image());
  EXPECT_TRUE(messages.isEmpty());
}

void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint global) {
  // Qt names the button for a press and a release but none for a move, and the held buttons are
  // already empty at the release.
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  // The local position is worked out afresh from where the widget is now, which keeps the event
  // right after an earlier one has moved the window.
  QMouseEvent event(type, widget->mapFromGlobal(QPointF(global)), QPointF(global),
                    type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void Drag(QWidget* widget, Qt::MouseButton button, QPoint from, QPoint by) {
  SendMouse(widget, QEvent::MouseButtonPress, button, from);
  SendMouse(widget, QEvent::MouseMove, button, from + by / 2);
  SendMouse(widget, QEvent::MouseMove, button, from + by);
  SendMouse(widget, QEvent::MouseButtonRelease, button, from + by);
}

TEST_F(MarkFixture, LeftDragMovesTheWindowWithTheHandCursorWhileItRuns) {
  Show(Pattern(60, 30));
  mark->SetMoveable(true);
  form.move(100, 100);
  form.show();
  const QPoint start = mark->mapToGlobal(QPoint(10, 10));
  SendMouse(mark, QEvent::MouseButtonPress, Qt::LeftButton, start);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
  // Exactly with the pointer from the first pixel on, however far each step goes.
  for (const QPoint by : {QPoint(1, 0), QPoint(20, 5), QPoint(40, -15)}) {
    // The offset counts from the press, not from the step before, so the last step ends at (140,
    // 85).
    SendMouse(mark, QEvent::MouseMove, Qt::LeftButton, start + by);
    EXPECT_EQ(form.pos(), QPoint(100, 100) + by);
  }
  SendMouse(mark, QEvent::MouseButtonRelease, Qt::LeftButton, start + QPoint(40, -15));
  // A move after the release must change nothing, although the pointer is now elsewhere.
  SendMouse(mark, QEvent::MouseMove, Qt::NoButton, start + QPoint(60, 0));
  EXPECT_EQ(form.pos(), QPoint(140, 85));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(MarkFixture, NoDragWhenNotMoveableOrWithAnotherButton) {
  Show(Pattern(60, 30));
  form.move(100, 100);
  form.show();
  const QPoint start = mark->mapToGlobal(QPoint(10, 10));
  // The left drag comes before SetMoveable and the right one after it, so each attempt lacks just
  // one condition.
  Drag(mark, Qt::LeftButton, start, {40, 20});
  mark->SetMoveable(true);
  Drag(mark, Qt::RightButton, start, {40, 20});
  EXPECT_EQ(form.pos(), QPoint(100, 100));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(MarkFixture, ShowEnterAndLeaveArePassedOn) {
  QStringList seen;
  mark->OnShow = [&](QObject* sender) { seen << (sender == mark ? "show" : "?"); };
  mark->OnMouseEnter = [&](QObject* sender) { seen << (sender == mark ? "enter" : "?"); };
  mark->OnMouseLeave = [&](QObject* sender) { seen << (sender == mark ? "leave" : "?"); };
  Show(Pattern(30, 20));
  // The control's show event comes from showing the form, so the handlers are set before it; enter
  // and leave are sent by hand.
  form.show();
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(mark, &enter);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(mark, &leave);
  EXPECT_EQ(seen, (QStringList{"show", "enter", "leave"}));
}

}  // namespace
