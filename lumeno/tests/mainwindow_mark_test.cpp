// Burning the mark into the picture, capturing the window, the mark window's commands and
// dragging the picture.

#include "dog.h"
#include "layered_window.h"
#include "mainwindow_fixture.h"

namespace {

constexpr QRgb kPicture = qRgb(200, 40, 10);
constexpr QRgb kInk = qRgb(255, 255, 255);
constexpr int kAlpha = 180;

QRgb Blended(QRgb mark, QRgb picture, int alpha) {
  return qRgb(BlendChannel(qRed(mark), qRed(picture), alpha),
              BlendChannel(qGreen(mark), qGreen(picture), alpha),
              BlendChannel(qBlue(mark), qBlue(picture), alpha));
}

class Marking : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Mark = std::make_unique<TDOG_Form>(Window.get());
    DOG_Form = Mark.get();
  }
  void TearDown() override {
    DOG_Form = nullptr;
    Mark.reset();
    MainWindowTest::TearDown();
  }

  // A 100 x 60 mark: the left half black (the key colour, left out), the right half ink,
  // shown with its top-left corner over the view's client point.
  void ShowMarkAt(QPoint viewPoint) {
    QImage mark(100, 60, QImage::Format_RGB32);
    mark.fill(qRgb(0, 0, 0));
    for (int y = 0; y < 60; ++y)
      for (int x = 50; x < 100; ++x) mark.setPixel(x, y, kInk);
    Mark->LoadMark(WriteImage("mark.png", mark));
    Mark->show();
    Mark->move(Window->BackImage->mapToGlobal(viewPoint));
    QApplication::setActiveWindow(Window.get());
  }

  // Whether the picture holds the ink blended over kPicture exactly inside the rectangle
  // and the plain picture colour on a one-pixel frame around it.
  void ExpectInkAt(const QRect& ink) const {
    const QRgb burnt = Blended(kInk, kPicture, kAlpha);
    for (int y = ink.top() - 1; y <= ink.bottom() + 1; ++y)
      for (int x = ink.left() - 1; x <= ink.right() + 1; ++x) {
        if (x < 0 || y < 0 || x >= PictureSize().width() || y >= PictureSize().height()) continue;
        const QRgb expected = ink.contains(x, y) ? burnt : kPicture;
        ASSERT_EQ(Pixel(x, y), expected) << x << "," << y;
      }
  }

  std::unique_ptr<TDOG_Form> Mark;
};

struct CaptureCase {
  const char* Name;
  QSize Picture;
  int Zoom;
  bool Proportional;
  TRect DrawRect;
  QSize Result;
  QPoint MarkAt;        // in view coordinates
  QPoint InkInPicture;  // where the ink's top-left lands in the result
};

class ApplyMark : public Marking, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(ApplyMark, BurnsInWhatTheViewShowsWithTheMarkOverIt) {
  const CaptureCase& c = GetParam();
  Drop({WritePicture("p.png", c.Picture.width(), c.Picture.height(), kPicture)});
  if (c.Proportional) Key(Qt::Key_P);
  Window->BackImage->SetZoomPercent(c.Zoom);
  ASSERT_EQ(Window->BackImage->DrawRect(), c.DrawRect);
  ShowMarkAt(c.MarkAt);
  Window->setWindowTitle("before");
  Key(Qt::Key_A);
  EXPECT_EQ(PictureSize(), c.Result);
  // The proportional branch ends without refreshing the caption.
  EXPECT_EQ(Caption(),
            c.Proportional
                ? QString("before")
                : QString("%1x%2 [800x600] ").arg(c.Result.width()).arg(c.Result.height()));
  EXPECT_EQ(Window->BList->Count(), 1);
  EXPECT_EQ(Window->BackImage->ZoomPercent(), c.Proportional ? c.Zoom : 100);
  EXPECT_EQ(Window->BackImage->Proportional(), c.Proportional);
  ExpectInkAt(QRect(c.InkInPicture, QSize(50, 60)));
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(PictureSize(), c.Picture);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyMark,
                         ::testing::Values(CaptureCase{"larger",
                                                       {1000, 800},
                                                       100,
                                                       false,
                                                       {-100, -100, 900, 700},
                                                       {1000, 800},
                                                       {250, 140},
                                                       {400, 240}},
                                           CaptureCase{"halfZoom",
                                                       {1600, 1200},
                                                       50,
                                                       false,
                                                       {0, 0, 800, 600},
                                                       {800, 600},
                                                       {250, 140},
                                                       {300, 140}},
                                           CaptureCase{"smallCentred",
                                                       {300, 200},
                                                       100,
                                                       false,
                                                       {250, 200, 550, 400},
                                                       {300, 200},
                                                       {260, 210},
                                                       {60, 10}},
                                           CaptureCase{"proportional",
                                                       {1600, 1200},
                                                       100,
                                                       true,
                                                       {0, 0, 800, 600},
                                                       {800, 600},
                                                       {250, 140},
                                                       {300, 140}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Marking, APictureDraggedOutOfSightIsOnlyResampled) {
  Drop({WritePicture("p.png", 400, 300, kPicture)});
  Window->BackImage->SetZoomPercent(50);
  Window->BackImage->ScrollHorz(5000);
  Window->Capture1->trigger();
  EXPECT_EQ(PictureSize(), QSize(200, 150));
  EXPECT_EQ(Pixel(100, 75), kPicture);
  EXPECT_EQ(Window->BackImage->ZoomPercent(), 100);
  EXPECT_EQ(Window->BackImage->HorzOffset(), 5000);
}

TEST_F(Marking, CaptureWindowTakesTheViewFramedInTheWindowColour) {
  Drop({WritePicture("p.png", 300, 200, kPicture)});
  ShowMarkAt({260, 210});  // not part of the window's own rendering
  Window->SetColor(0x336699);
  Window->BackImage->SetZoomPercent(120);
  Key(Qt::Key_W);
  EXPECT_EQ(PictureSize(), QSize(800, 600));
  EXPECT_EQ(Window->BackImage->ZoomPercent(), 100);
  EXPECT_EQ(Window->BList->Count(), 1);
  EXPECT_EQ(Pixel(219, 300), ColorToRgb(0x336699));
  EXPECT_EQ(Pixel(220, 300), kPicture);
  EXPECT_EQ(Pixel(300, 280), kPicture);
  EXPECT_EQ(Pixel(579, 300), kPicture);
  EXPECT_EQ(Pixel(580, 300), ColorToRgb(0x336699));
  EXPECT_EQ(Caption(), "800x600 [800x600] ");
}

TEST_F(Marking, ShowHidePlacesAStrayMarkBesideTheWindowsCorner) {
  Mark->show();  // the first showing centres it over the main window
  Mark->hide();
  Mark->move(Window->x() - 3000, Window->y());
  QApplication::setActiveWindow(Window.get());
  Key(Qt::Key_M);
  EXPECT_TRUE(Mark->isVisible());
  EXPECT_EQ(Mark->pos(), Window->pos() + QPoint(50, 50));
  Mark->move(Window->pos() + QPoint(70, 80));
  QApplication::setActiveWindow(Window.get());
  Key(Qt::Key_M);
  EXPECT_FALSE(Mark->isVisible());
  EXPECT_EQ(Mark->pos(), Window->pos() + QPoint(70, 80));
}

TEST_F(Marking, BackspaceWithTheMarkHiddenKeepsTheFocus) {
  Key(Qt::Key_Backspace);
  EXPECT_EQ(QApplication::activeWindow(), Window.get());
}

TEST_F(Marking, TheLeftButtonDragsThePicture) {
  Drop({WritePicture("p.png", 100, 100, kPicture)});
  const struct {
    Qt::MouseButton Button;
    QPoint Offset;
  } drags[] = {{Qt::LeftButton, {30, -10}}, {Qt::RightButton, {30, -10}}};
  for (const auto& drag : drags) {
    QTest::mousePress(Window->BackImage, drag.Button, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(Window->BackImage, QPoint(115, 95));
    QTest::mouseMove(Window->BackImage, QPoint(130, 90));
    QTest::mouseRelease(Window->BackImage, drag.Button, Qt::NoModifier, QPoint(130, 90));
    QTest::mouseMove(Window->BackImage, QPoint(200, 200));
  }
  EXPECT_EQ(Window->BackImage->HorzOffset(), 30);
  EXPECT_EQ(Window->BackImage->VertOffset(), -10);
  EXPECT_FALSE(Window->Dragging);
}

}  // namespace
