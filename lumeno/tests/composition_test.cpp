/*
 * Checks what a screen rectangle shows where a mark window lies over a zoomed view. LayerRuleTest
 * takes the rule for single pixels on its own: the opacity a mark pixel gets, and the layered
 * pixels and region made from it. The tests of ComposeScreenRect then compare results with known
 * colours or with values from Over, first for hand-made layers, then for real widgets at their
 * global positions. MarkPixels supplies three vertical bands, so one mark covers keyed and blended
 * pixels together.
 */
#include "apply_mark.h"
#include "dog.h"
#include "layered_window.h"
#include "marking_fixture.h"
#include "screen_composition.h"
#include "zoomer.h"

#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr QRgb kKey = qRgb(0, 0, 0), kMarkA = qRgb(255, 128, 0), kMarkB = qRgb(255, 255, 255),
               kPictureLeft = qRgb(20, 60, 200), kPictureRight = qRgb(240, 10, 90),
               kWindow = qRgb(212, 208, 200);

// What the screen shows of mark pixel m over p with opacity a, computed independently.
QRgb Over(QRgb m, QRgb p, int a) {
  // Rounds to the nearest integer instead of truncating: 255 over 20 at opacity 180 is (180 * 255
  // + 75 * 20) / 255 = 185.9, so 186.
  const auto channel = [a](int mc, int pc) {
    return int(std::lround((a * mc + (255 - a) * pc) / 255.0));
  };
  return qRgb(channel(qRed(m), qRed(p)), channel(qGreen(m), qGreen(p)),
              channel(qBlue(m), qBlue(p)));
}

// A mark: key colour in its left third, colour A in the middle third, B in the rest.
QImage MarkPixels(int width, int height) {
  QImage mark(width, height, QImage::Format_RGB32);
  // Integer thirds: a width of 6 gives columns 0-1 the key, 2-3 colour A and 4-5 colour B; a width
  // of 90 puts the borders at 30 and 60.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      mark.setPixel(x, y, x < width / 3 ? kKey : x < 2 * width / 3 ? kMarkA : kMarkB);
  return mark;
}

QImage Solid(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

using ComposeScreenRectOfTheWindows = Marking;

TEST(LayerRuleTest, KeyIsLeftOutAndTheRestTakesTheAlpha) {
  const TLayerRule rule{true, 180, true, RgbToColor(kKey)};
  EXPECT_EQ(rule.OpacityOf(kKey), 0);
  EXPECT_EQ(rule.OpacityOf(kMarkA), 180);
  // With blending off the 180 is ignored and the pixel is opaque; with the key off a pixel of the
  // key colour is blended like the others.
  EXPECT_EQ((TLayerRule{false, 180, true, RgbToColor(kKey)}.OpacityOf(kMarkA)), 255);
  EXPECT_EQ((TLayerRule{true, 180, false, RgbToColor(kKey)}.OpacityOf(kKey)), 180);

  const QImage layered = LayeredPixels(MarkPixels(6, 2), rule);
  EXPECT_EQ(layered.pixel(0, 0), qRgba(0, 0, 0, 0));
  const QRgb a = layered.pixel(3, 1);
  EXPECT_EQ(qAlpha(a), 180);
  EXPECT_EQ(qRed(a), 180);  // premultiplied 255 * 180 / 255
  EXPECT_EQ(qGreen(a), 90);

  const QRegion region = KeyMaskRegion(MarkPixels(6, 2), rule);
  // Columns 0 and 1 carry the key, so column 2 is the first inside the region. A default rule keys
  // nothing out and gives the full rectangle.
  EXPECT_FALSE(region.contains(QPoint(1, 0)));
  EXPECT_TRUE(region.contains(QPoint(2, 1)));
  EXPECT_EQ(KeyMaskRegion(MarkPixels(6, 2), TLayerRule{}), QRegion(0, 0, 6, 2));
}

struct RuleCase {
  bool AlphaBlend;
  int Alpha;
  bool ColorKey;
};

TEST(ComposeScreenRectTest, MarkOverViewByTheLayeredRuleAndWindowColourAround) {
  // View 40 x 20 at screen (100, 50): picture colour left of x = 120, other colour right.
  QImage view = Solid(40, 20, kPictureLeft);
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 40; ++x) view.setPixel(x, y, kPictureRight);
  const TScreenLayer viewLayer{view, {100, 50}, {}};
  const QImage markPixels = MarkPixels(30, 10);
  const QRect screenRect(90, 45, 60, 30);  // reaches past the view on every side
  for (const RuleCase c :
       {RuleCase{true, 180, true}, RuleCase{false, 180, true}, RuleCase{true, 100, false}}) {
    const TLayerRule rule{c.AlphaBlend, c.Alpha, c.ColorKey, RgbToColor(kKey)};
    // The mark covers x 105 to 134 and its colour A band x 115 to 124, so the view's colour change
    // at 120 runs through that band and the same mark colour is blended with both picture colours.
    const TScreenLayer mark{markPixels, {105, 55}, rule};
    const QImage result = ComposeScreenRect(screenRect, viewLayer, kWindow, mark);
    ASSERT_EQ(result.size(), screenRect.size());
    for (int y = 0; y < result.height(); ++y)
      for (int x = 0; x < result.width(); ++x) {
        const QPoint screen = screenRect.topLeft() + QPoint(x, y);
        const QPoint inView = screen - QPoint(100, 50);
        const QPoint inMark = screen - QPoint(105, 55);
        // Built up from the bottom: window colour, then the view where it reaches, then the mark.
        // A keyed pixel leaves what lies below it unchanged.
        QRgb expected = view.rect().contains(inView) ? view.pixel(inView) : kWindow;
        if (markPixels.rect().contains(inMark)) {
          const QRgb m = markPixels.pixel(inMark);
          if (!(c.ColorKey && m == kKey))
            expected = Over(m, expected, c.AlphaBlend ? c.Alpha : 255);
        }
        ASSERT_EQ(result.pixel(x, y), expected)
            << "at " << screen.x() << "," << screen.y() << " alpha " << c.Alpha;
      }
  }
}

TEST(ComposeScreenRectTest, NoMarkAndEmptyRectangles) {
  const TScreenLayer view{Solid(10, 10, kPictureLeft), {0, 0}, {}};
  EXPECT_EQ(ComposeScreenRect(QRect(2, 2, 3, 3), view, kWindow, std::nullopt),
            Solid(3, 3, kPictureLeft));
  EXPECT_TRUE(ComposeScreenRect(QRect(), view, kWindow, std::nullopt).isNull());
}

// The view's rendering and the mark window composed at their screen places: a picture of
// two colour halves, zoomed so that each half stays one colour on the screen.
TEST_F(ComposeScreenRectOfTheWindows, MarkWindowOverAZoomedView) {
  SetCompositorProbe([] { return false; });
  Window->resize(600, 400 + Window->SB1->height());
  TZoomer* view = Window->BackImage;
  TBitmap mark;
  mark.SetImage(MarkPixels(90, 30));
  Mark->dog_image1->AssignPicture(&mark);
  for (const int zoom : {100, 50}) {
    auto picture = std::make_unique<TBitmap>();
    QImage halves = Solid(800, 300, kPictureLeft);
    for (int y = 0; y < 300; ++y)
      for (int x = 400; x < 800; ++x) halves.setPixel(x, y, kPictureRight);
    picture->SetImage(halves);
    view->SetGraphic(std::move(picture));
    view->SetZoomPercent(zoom);

    Mark->show();
    const QPoint viewOrigin = view->mapToGlobal(QPoint(0, 0));
    // Screen column where the second picture colour begins. Source column 400 lands 400 or 200
    // pixels right of the drawn picture's left edge at zoom 100 or 50.
    const int split = viewOrigin.x() + view->DrawRect().Left + 400 * zoom / 100;
    // Puts the split under mark column 45, the middle of colour A's band of 30 to 59, so columns
    // 40 and 50 show the same mark colour over different picture colours.
    Mark->move(split - 45, viewOrigin.y() + view->DrawRect().Top + 20);

    // The picture's part of the view: the view centres the picture.
    const QRect pictureRect =
        QRect(viewOrigin + QPoint(view->DrawRect().Left, view->DrawRect().Top),
              QSize(view->DrawWidth(), view->DrawHeight())) &
        QRect(viewOrigin, view->size());
    const QImage result = ComposeScreenRect(pictureRect, *view, Mark.get());
    const QPoint markAt = Mark->dog_image1->mapToGlobal(QPoint(0, 0)) - pictureRect.topLeft();
    const auto at = [&](int x, int y) { return result.pixel(markAt + QPoint(x, y)); };
    EXPECT_EQ(at(5, 5), kPictureLeft) << zoom;                       // keyed out
    EXPECT_EQ(at(40, 5), Over(kMarkA, kPictureLeft, 180)) << zoom;   // left of the split
    EXPECT_EQ(at(50, 5), Over(kMarkA, kPictureRight, 180)) << zoom;  // right of it
    EXPECT_EQ(at(80, 29), Over(kMarkB, kPictureRight, 180)) << zoom;
    EXPECT_EQ(at(80, 30), kPictureRight) << zoom;  // below the mark
    Mark->hide();
    // A hidden mark must drop out of the composition even though its pointer is still passed.
    const QImage withoutMark = ComposeScreenRect(pictureRect, *view, Mark.get());
    EXPECT_EQ(withoutMark.pixel(markAt + QPoint(40, 5)), kPictureLeft) << zoom;
  }
  SetCompositorProbe({});
}

TEST(ComposeScreenRectTest, OutsideTheViewIsTheWindowColour) {
  QWidget mainWindow;
  mainWindow.setGeometry(200, 100, 300, 200);
  TZoomer* view = new TZoomer(&mainWindow);
  view->setGeometry(0, 0, 300, 150);
  auto picture = std::make_unique<TBitmap>();
  picture->SetImage(Solid(300, 200, kPictureLeft));
  view->SetGraphic(std::move(picture));
  mainWindow.show();
  const QPoint origin = view->mapToGlobal(QPoint(0, 0));
  // Starts 10 rows above the view's lower edge at 150: result row 9 is the view's last row, and
  // row 10 the first of the main window beneath it. The null pointer stands for no mark.
  const QImage result =
      ComposeScreenRect(QRect(origin + QPoint(0, 140), QSize(10, 20)), *view, nullptr);
  EXPECT_EQ(result.pixel(0, 9), kPictureLeft);
  EXPECT_EQ(result.pixel(0, 10), view->palette().color(QPalette::Window).rgb());
}

}  // namespace
