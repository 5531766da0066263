/*
 * Checks a picture view's layout, events, rendering and input against rectangles worked out by
 * hand, a known pixel pattern and the results of HalftoneResample. Layout is read back through
 * DrawRect, the rectangle the view has stored, and DestRect, which computes it anew; rendering is
 * read through RenderView, which needs no shown window. Tests of events share the global Log: they
 * finish their setup, call Record to clear it and hook the handlers, then compare the exact
 * sequence. A change in how often the view recomputes its rectangle therefore fails here even if
 * the picture looks the same.
 */
#include "zoomer.h"
#include "TNTZoomer.h"
#include "halftone.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// A graphic that is not a bitmap: decoded pixels, possibly with alpha.
class TestRaster : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TestRaster)

 public:
  explicit TestRaster(const QImage& image = {}, bool transparent = false) {
    SetImage(image, transparent);
  }

 protected:
  // Pixels come in through the constructor and no test here loads encoded data, so there is
  // nothing to decode.
  void Decode(const QByteArray&) override {}
};
DEFINE_GRAPHIC_CLASS(TestRaster)

// Pixels that differ from each neighbour, so a shifted or resampled copy shows.
QImage Pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  // One step in x adds 37 to red and one step in y adds 11, both modulo 256, so adjacent pixels
  // cannot be equal.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xFF, (x * 5 + y * 53) & 0xFF, (x ^ y) & 0xFF));
  return image;
}

std::unique_ptr<TBitmap> PatternBitmap(int width, int height) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetImage(Pattern(width, height));
  return bitmap;
}

void ShowPicture(TZoomer& view, int width, int height) {
  view.SetGraphic(PatternBitmap(width, height));
}

// Shared by the tests that call Record; it holds whatever an earlier test left until Record clears
// it.
std::vector<std::string> Log;

// Call this after the setup whose events should not count. The handlers keep a reference to view,
// and a "?" in the log means that an event named some other object as its sender.
void Record(TZoomer& view) {
  Log.clear();
  view.OnZoomImage = [&view](TZoomer* sender) { Log.push_back(sender == &view ? "zoom" : "?"); };
  view.OnScrollImage = [&view](TZoomer* sender) {
    Log.push_back(sender == &view ? "scroll" : "?");
  };
  view.OnResize = [&view](TZoomer* sender) { Log.push_back(sender == &view ? "resize" : "?"); };
}

// One row of the layout table. Expected is in view coordinates with right and bottom exclusive, so
// Rect(0, 25, 100, 75) is 100 wide and 50 high.
struct LayoutCase {
  int PictureWidth, PictureHeight, ClientWidth, ClientHeight, Zoom;
  bool Stretch, Proportional, Center;
  int HorzOffset, VertOffset;
  TRect Expected;
};

class DestRectTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DestRectTest, MatchesTheWorkedLayout) {
  const LayoutCase& c = GetParam();
  TZoomer view;
  view.resize(c.ClientWidth, c.ClientHeight);
  view.SetStretch(c.Stretch);
  view.SetProportional(c.Proportional);
  view.SetCenter(c.Center);
  // The offsets are plain writes that recompute nothing, so they are set before the picture and
  // the zoom, whose refresh takes them in.
  view.SetHorzOffset(c.HorzOffset);
  view.SetVertOffset(c.VertOffset);
  ShowPicture(view, c.PictureWidth, c.PictureHeight);
  view.SetZoomPercent(c.Zoom);
  // DrawRect comes before DestRect on purpose: DestRect computes the rectangle itself and would
  // hide a stored one that the setters had left stale.
  EXPECT_EQ(view.DrawRect(), c.Expected);
  EXPECT_EQ(view.DrawWidth(), c.Expected.Width());
  EXPECT_EQ(view.DrawHeight(), c.Expected.Height());
  EXPECT_EQ(view.DestRect(), c.Expected);
}

// Size is settled first, then centring, then the offsets are added. The 300 x 200 picture in 800 x
// 600 is centred at (250, 200), and offsets 5 and -7 move it to (255, 193). A picture larger than
// the view gets a negative corner: (800 - 1000) div 2 = -100.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DestRectTest,
    ::testing::Values(
        // Wider than high: the width fills, the height follows the aspect.
        LayoutCase{200, 100, 100, 100, 100, false, true, true, 0, 0, Rect(0, 25, 100, 75)},
        // The aspect 200/60 as a double lies above 10/3, so 100 over it is just below 30.
        LayoutCase{200, 60, 100, 100, 100, false, true, false, 0, 0, Rect(0, 0, 100, 29)},
        LayoutCase{60, 200, 100, 100, 100, false, true, false, 0, 0, Rect(0, 0, 29, 100)},
        // A square takes the height's branch and then meets the width.
        LayoutCase{100, 100, 50, 80, 100, false, true, true, 0, 0, Rect(0, 15, 50, 65)},
        // Proportional alone never enlarges; with Stretch it does.
        LayoutCase{10, 10, 500, 500, 100, false, true, false, 0, 0, Rect(0, 0, 10, 10)},
        LayoutCase{10, 10, 500, 500, 100, true, true, false, 0, 0, Rect(0, 0, 500, 500)},
        // Stretch alone fills the client area, aspect ignored.
        LayoutCase{10, 20, 300, 200, 100, true, false, true, 0, 0, Rect(0, 0, 300, 200)},
        // Zoomed sizes round halves away from zero: 151.5 and 4.5.
        LayoutCase{101, 3, 1000, 1000, 150, false, false, false, 0, 0, Rect(0, 0, 152, 5)},
        // Centring truncates toward zero: (100 - 301) div 2 = -100.
        LayoutCase{301, 10, 100, 100, 100, false, false, true, 0, 0, Rect(-100, 45, 201, 55)},
        LayoutCase{1000, 800, 800, 600, 100, false, false, true, 0, 0, Rect(-100, -100, 900, 700)},
        LayoutCase{1600, 1200, 800, 600, 50, false, false, true, 0, 0, Rect(0, 0, 800, 600)},
        // Offsets apply with and without centring.
        LayoutCase{300, 200, 800, 600, 100, false, false, true, 5, -7, Rect(255, 193, 555, 393)},
        LayoutCase{50, 40, 800, 600, 100, false, false, false, 3, 4, Rect(3, 4, 53, 44)},
        LayoutCase{4000, 3000, 800, 600, 100, false, true, true, 10, 0, Rect(10, 0, 810, 600)}));

// Stepping down from 7 passes through 1; the next step would give 0, which is stored as 5, and the
// one after gives 4. All eight steps fire OnZoomImage, and no "resize" joins them because there is
// no picture to lay out.
TEST(ZoomerTest, ZoomSetterStoresFiveForZeroOrLessAndAlwaysFires) {
  TZoomer view;
  view.SetZoomPercent(7);
  Record(view);
  std::vector<int> steps;
  for (int i = 0; i < 8; ++i) {
    view.ZoomBy(-1);
    steps.push_back(view.ZoomPercent());
  }
  EXPECT_EQ(steps, (std::vector<int>{6, 5, 4, 3, 2, 1, 5, 4}));
  EXPECT_EQ(Log, std::vector<std::string>(8, "zoom"));  // empty picture: no rectangle
  view.SetZoomPercent(-30);
  EXPECT_EQ(view.ZoomPercent(), 5);
}

// The single "resize" shows that ResetZoom does not go through the firing zoom setter, and that it
// refreshes even when the zoom is already 100.
TEST(ZoomerTest, ResetZoomRefreshesOnceAtOneHundredPercent) {
  for (const int zoom : {5, 40, 100, 250}) {
    TZoomer view;
    view.resize(800, 600);
    ShowPicture(view, 120, 90);
    view.SetZoomPercent(zoom);
    Record(view);
    view.ResetZoom();
    EXPECT_EQ(view.ZoomPercent(), 100);
    EXPECT_EQ(view.DrawWidth(), 120) << zoom;
    EXPECT_EQ(view.DrawHeight(), 90) << zoom;
    EXPECT_EQ(Log, std::vector<std::string>{"resize"}) << zoom;
  }
}

TEST(ZoomerTest, OffsetOperationsRefreshAndFireScroll) {
  TZoomer view;
  view.resize(400, 300);
  ShowPicture(view, 40, 30);
  view.SetZoomPercent(200);
  Record(view);
  view.SetHorzOffset(9);  // a plain write: nothing happens yet
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(view.DrawRect(), Rect(0, 0, 80, 60));
  // Scrolling by 0 still refreshes, which brings in the 9 written above: the 80 x 60 rectangle
  // moves to 9..89.
  view.ScrollHorz(0);
  view.ScrollVert(-4);
  EXPECT_EQ(view.DrawRect(), Rect(9, -4, 89, 56));
  view.ResetOffsets();
  EXPECT_EQ(view.DrawRect(), Rect(0, 0, 80, 60));
  EXPECT_EQ(view.ZoomPercent(), 200);
  view.ScrollHorz(3);
  // Resets both zoom and offsets in one refresh, so it adds one "resize" and "scroll" pair and no
  // "zoom". The five calls since the plain write make the five pairs below.
  view.ResetView();
  EXPECT_EQ(view.DrawRect(), Rect(0, 0, 40, 30));
  EXPECT_EQ(Log, (std::vector<std::string>{"resize", "scroll", "resize", "scroll", "resize",
                                           "scroll", "resize", "scroll", "resize", "scroll"}));
}

TEST(ZoomerTest, EmptyPictureComputesNoRectangleUntilAsked) {
  TZoomer view;
  view.resize(300, 200);
  ShowPicture(view, 30, 20);
  view.AssignGraphic(nullptr);
  // With no picture the setter leaves the stored rectangle alone, so DrawRect still answers for
  // the 30 x 20 picture that is gone. Only the explicit DestRect applies the stretch, and it fires
  // "resize" as it does so.
  view.SetStretch(true);
  EXPECT_EQ(view.DrawRect(), Rect(0, 0, 30, 20));
  Record(view);
  EXPECT_EQ(view.DestRect(), Rect(0, 0, 300, 200));
  EXPECT_EQ(Log, std::vector<std::string>{"resize"});
}

TEST(ZoomerTest, CanvasOfAnEmptyPictureIsANewBitmapOfTheViewsSize) {
  TZoomer view;
  view.resize(64, 48);
  // Called for its side effect: the view gets a bitmap of its own size and a rectangle to match.
  view.Canvas();
  ASSERT_NE(view.Picture().Graphic(), nullptr);
  EXPECT_EQ(view.Picture().Graphic()->ClassType(), TBitmap::Class());
  EXPECT_EQ(view.Picture().Width(), 64);
  EXPECT_EQ(view.Picture().Height(), 48);
  EXPECT_EQ(view.DrawRect(), Rect(0, 0, 64, 48));
}

TEST(ZoomerTest, CanvasRefusesAPictureThatIsNotABitmap) {
  TZoomer view;
  view.SetGraphic(std::make_unique<TestRaster>(Pattern(8, 8)));
  try {
    view.Canvas();
    // Reached only if Canvas throws nothing. The check after the handler makes sure that the
    // refusal left the raster in place.
    FAIL() << "no error";
  } catch (const EInvalidOperation& error) {
    EXPECT_EQ(error.Message(), "Can only modify an image if it contains a bitmap");
  }
  EXPECT_EQ(view.Picture().Graphic()->ClassType(), TestRaster::Class());
}

TEST(ZoomerTest, ReadingThePictureAsABitmapReplacesOtherGraphics) {
  TZoomer view;
  view.resize(100, 100);
  view.SetGraphic(std::make_unique<TestRaster>(Pattern(8, 8)));
  // Asking for the bitmap is not a harmless read: it discards the raster and puts an empty bitmap
  // in its place.
  EXPECT_TRUE(view.Bitmap().Empty());
  EXPECT_EQ(view.Picture().Graphic()->ClassType(), TBitmap::Class());
  EXPECT_EQ(view.RenderView(view.rect()).pixel(50, 50),
            view.palette().color(QPalette::Window).rgb());
}

TEST(ZoomerTest, AutoSizeTakesTheFreeDimensionsOfTheUnzoomedPicture) {
  struct Case {
    TAlign Align;
    QSize Expected;
  };
  // alTop keeps the width of 300 and alLeft the height of 200, so only the other dimension follows
  // the picture; alClient leaves none free. The zoom of 300 must not count, or alNone would give
  // 360 x 270.
  for (const Case& c : {Case{alNone, {120, 90}}, Case{alTop, {300, 90}}, Case{alLeft, {120, 200}},
                        Case{alClient, {300, 200}}}) {
    TZoomer view;
    view.resize(300, 200);
    view.SetAlign(c.Align);
    view.SetAutoSize(true);
    view.SetZoomPercent(300);
    ShowPicture(view, 120, 90);
    EXPECT_EQ(view.size(), c.Expected) << c.Align;
  }
}

// Rendering. The window colour is the palette's Window colour, as the main window sets it.
constexpr QRgb Window = qRgb(10, 200, 30);

// Gives each test a fresh centred 800 x 600 view with a window colour that is easy to tell from
// the picture.
class RenderTest : public ::testing::Test {
 protected:
  RenderTest() {
    QPalette palette = View.palette();
    palette.setColor(QPalette::Window, Window);
    View.setPalette(palette);
    View.resize(800, 600);
    View.SetCenter(true);
  }
  // Whether every pixel of image outside rect has the window colour.
  static bool WindowOutside(const QImage& image, const QRect& rect) {
    // An empty rect contains no pixel, so passing QRect() demands the window colour over the whole
    // image.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (!rect.contains(x, y) && image.pixel(x, y) != Window) return false;
    return true;
  }
  // Built from width and height because QRect's own right and bottom edges are inclusive, unlike
  // those of TRect.
  static QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }
  TZoomer View;
};

TEST_F(RenderTest, AtOneHundredPercentThePictureIsCopiedPixelForPixel) {
  ShowPicture(View, 300, 200);
  const QImage view = View.RenderView(View.rect());
  ASSERT_EQ(view.size(), QSize(800, 600));
  EXPECT_EQ(view.copy(250, 200, 300, 200), Pattern(300, 200));
  EXPECT_TRUE(WindowOutside(view, QRect(250, 200, 300, 200)));
}

TEST_F(RenderTest, PaintingShowsTheRenderingAndRecomputesTheRectangle) {
  ShowPicture(View, 1000, 700);
  View.SetZoomPercent(37);
  Record(View);
  // Converted to RGB32 so that the comparison is about pixels and not about the pixmap's format.
  const QImage painted = View.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(painted, View.RenderView(View.rect()));
  EXPECT_EQ(Log, std::vector<std::string>{"resize"});
}

TEST_F(RenderTest, ARectangleBeyondTheViewShowsTheWindowColourThere) {
  ShowPicture(View, 300, 200);
  // The picture's corner at (250, 200) in the view lands at (50, 300) in this image. The requested
  // rows end before view row 300, so only the picture's first 100 rows show.
  const QImage view = View.RenderView(QRect(200, -100, 1000, 400));
  EXPECT_EQ(view.copy(50, 300, 300, 100), Pattern(300, 200).copy(0, 0, 300, 100));
  EXPECT_TRUE(WindowOutside(view, QRect(50, 300, 300, 100)));
}

TEST_F(RenderTest, ZoomedPicturesAreTheAreaAverageOfTheVisiblePart) {
  struct Case {
    int Width, Height, Zoom, HorzOffset;
  };
  for (const Case& c : {Case{400, 300, 50, 0}, Case{1000, 800, 150, -333}, Case{97, 61, 731, 40}}) {
    ShowPicture(View, c.Width, c.Height);
    View.SetZoomPercent(c.Zoom);
    // ScrollHorz adds to the offset and the view is reused between cases, so the old offset is
    // subtracted: going from -333 to 40 scrolls by 373.
    View.ScrollHorz(c.HorzOffset - View.HorzOffset());
    const QRect draw = ToQRect(View.DrawRect());
    const QRect visible = draw.intersected(View.rect());
    // The target size is the whole zoomed picture and the last argument the part of it in sight.
    // At 150 percent the second picture is 1500 x 1200 with its corner at (-683, -300), so the
    // part starts at (683, 300).
    const QImage expected = HalftoneResample(Pattern(c.Width, c.Height), draw.size(),
                                             visible.translated(-draw.topLeft()));
    const QImage view = View.RenderView(View.rect());
    EXPECT_EQ(view.copy(visible), expected) << c.Zoom;
    EXPECT_TRUE(WindowOutside(view, visible)) << c.Zoom;
    // A repaint of a part of the same view comes from what was resampled.
    EXPECT_EQ(View.RenderView(QRect(100, 100, 50, 40)), view.copy(100, 100, 50, 40)) << c.Zoom;
  }
}

TEST_F(RenderTest, OffsetsWrapAroundAndAPictureOutOfSightLeavesTheWindowColour) {
  ShowPicture(View, 300, 200);
  constexpr int Max = std::numeric_limits<int>::max(), Min = std::numeric_limits<int>::min();
  View.SetHorzOffset(Max - 100);
  // Max - 100 + 160 is 60 past Max, which wraps to Min + 59. Centring adds 250, hence the left
  // edge at Min + 309; the width must survive as 300.
  View.ScrollHorz(160);
  EXPECT_EQ(View.HorzOffset(), Min + 59);
  EXPECT_EQ(View.DrawRect(), Rect(Min + 309, 200, Min + 609, 400));
  EXPECT_EQ(View.DrawWidth(), 300);
  EXPECT_TRUE(WindowOutside(View.RenderView(View.rect()), QRect()));
}

TEST_F(RenderTest, ChangedPixelsAndWindowColourShowAtTheNextRender) {
  ShowPicture(View, 300, 200);
  View.SetZoomPercent(50);
  // Renders once so that a resampled copy of the old pixels exists and the checks below would
  // catch its reuse.
  View.RenderView(View.rect());
  View.Bitmap().ScanLine(0)[0] ^= 0xFF;
  // Writing through ScanLine goes straight to the pixels, so the view is told of it here. The
  // palette change further down needs no such call.
  View.PictureChanged();
  const TBitmap& bitmap = View.Bitmap();
  EXPECT_EQ(View.RenderView(View.rect()).copy(ToQRect(View.DrawRect())),
            HalftoneResample(bitmap.Image(), QSize(150, 100), QRect(0, 0, 150, 100)));
  QPalette palette = View.palette();
  palette.setColor(QPalette::Window, Qt::white);
  View.setPalette(palette);
  EXPECT_EQ(View.RenderView(View.rect()).pixel(0, 0), qRgb(255, 255, 255));
}

TEST_F(RenderTest, TransparentPixelsShowTheWindowColour) {
  // A bitmap keyed by its bottom-left colour, and a palette picture with a clear entry.
  auto keyed = PatternBitmap(40, 30);
  // Read before the bitmap is moved into the view. Other pixels of this colour turn transparent
  // too, so the loop below replaces every match and not just the corner.
  const QRgb key = keyed->Image().pixel(0, 29);
  View.SetTransparent(true);
  View.SetGraphic(std::move(keyed));
  QImage expected = Pattern(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      if (expected.pixel(x, y) == key) expected.setPixel(x, y, Window);
  EXPECT_EQ(View.RenderView(ToQRect(View.DrawRect())), expected);

  QImage indexed(40, 30, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(128, 128, 128), qRgba(0, 0, 0, 0)});
  // A checkerboard: entry 0, the grey, where x + y is even, and entry 1, the clear one, where it
  // is odd.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) indexed.setPixel(x, y, (x + y) % 2);
  View.SetTransparent(false);
  View.SetGraphic(std::make_unique<TestRaster>(indexed, true));
  const QImage view = View.RenderView(ToQRect(View.DrawRect()));
  EXPECT_EQ(view.pixel(0, 0), qRgb(128, 128, 128));
  EXPECT_EQ(view.pixel(1, 0), Window);
  // Halved, each pixel covers two of each: the average of grey and the window colour.
  View.SetZoomPercent(50);
  // Per channel (128 + 10) / 2 = 69, (128 + 200) / 2 = 164 and (128 + 30) / 2 = 79, so the window
  // colour must go in before the averaging.
  EXPECT_EQ(View.RenderView(ToQRect(View.DrawRect())).pixel(3, 3), qRgb(69, 164, 79));
}

TEST(ZoomerTest, MouseEventsReachTheHandlersInViewCoordinates) {
  TZoomer view;
  view.resize(200, 100);
  view.show();
  std::vector<std::string> log;
  view.OnMouseDown = [&](TZoomer*, Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
    log.push_back("down " + std::to_string(button) + " " + std::to_string(x) + "," +
                  std::to_string(y));
  };
  view.OnMouseMove = [&](TZoomer*, Qt::KeyboardModifiers, int x, int y) {
    log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  };
  view.OnMouseUp = [&](TZoomer*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
    log.push_back("up " + std::to_string(x) + "," + std::to_string(y));
  };
  view.OnClick = [&](TZoomer*) { log.push_back("click"); };
  view.OnDblClick = [&](TZoomer*) { log.push_back("dblclick"); };
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(10, 20));
  QTest::mouseMove(&view, QPoint(15, 22));
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(15, 22));
  // A double click arrives as press, release, double click, release.
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(30, 40));
  QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(30, 40));
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(30, 40));
  // The click comes before its "up", and moving with the button held does not cancel it. A double
  // click reports "dblclick" and then a "down" of its own, while the release after it brings no
  // second "click". The 1 is the value of Qt::LeftButton.
  EXPECT_EQ(log, (std::vector<std::string>{"down 1 10,20", "move 15,22", "click", "up 15,22",
                                           "down 1 30,40", "click", "up 30,40", "dblclick",
                                           "down 1 30,40", "up 30,40"}));
}

// The hint is what the user sees when the mouse rests over the view.
TEST(TNTZoomerTest, TheHintIsTheToolTip) {
  TTNTZoomer view;
  view.resize(100, 100);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QString hint = QString::fromUtf8("Größe ✓");
  view.SetHint(hint);
  EXPECT_EQ(view.Hint(), hint);
  // Sends the event that a resting mouse would cause, so the test need not wait for the tool tip
  // delay.
  QHelpEvent rest(QEvent::ToolTip, QPoint(50, 50), view.mapToGlobal(QPoint(50, 50)));
  QApplication::sendEvent(&view, &rest);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), hint);
  // The tool tip belongs to the application and not to the view, so it is hidden here to keep it
  // out of later tests.
  QToolTip::hideText();
}

}  // namespace
