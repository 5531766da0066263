#include "marking_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

constexpr QRgb kMark = qRgb(255, 128, 0), kKey = qRgb(0, 0, 0);

QRgb Over(QRgb m, QRgb p, int a) {
  const auto channel = [a](int mc, int pc) {
    return int(std::lround((a * mc + (255 - a) * pc) / 255.0));
  };
  return qRgb(channel(qRed(m), qRed(p)), channel(qGreen(m), qGreen(p)),
              channel(qBlue(m), qBlue(p)));
}

QImage Solid(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// A picture of 2 x 2 blocks, each of its own colour (for up to 4096 blocks a side), so that
// halving it gives every block's colour exactly and a misplaced pixel shows.
QRgb BlockColour(int bx, int by) { return qRgb(bx & 0xFF, by & 0xFF, (bx >> 8) << 4 | by >> 8); }

QImage Blocks(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, BlockColour(x / 2, y / 2));
  return image;
}

// The block picture's pixel at p once taken at zoom (100 or 50 percent).
QRgb BlocksAt(QPoint p, int zoom) {
  return zoom == 50 ? BlockColour(p.x(), p.y()) : BlockColour(p.x() / 2, p.y() / 2);
}

// The picture that the test computes for every pixel: expected(p) for each p.
void ExpectEveryPixel(const QImage& actual, const std::function<QRgb(QPoint)>& expected) {
  const QImage pixels = actual.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x)
      ASSERT_EQ(pixels.pixel(x, y), expected(QPoint(x, y)) | 0xFF000000) << x << "," << y;
}

// The two windows with an 800 x 600 view above the main window's status bar and a 60 x 20
// mark, keyed in its left half, orange in its right half, alpha 180. The parameter makes the
// mark a layer inside the view, as on Wayland, rather than a window of its own.
class ApplyMarkFixture : public Marking, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Marking::SetUp();
    Window->resize(800, 600 + Window->SB1->height());
    if (GetParam()) Mark->EmbedIn(*Window->BackImage);
    QImage pixels = Solid(60, 20, kMark);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) pixels.setPixel(x, y, kKey);
    TBitmap bitmap;
    bitmap.SetImage(pixels);
    // As loading a mark does: its master is the picture other sizes are made from.
    Mark->dog_image1->Master().Assign(bitmap);
    Mark->dog_image1->AssignPicture(&bitmap);
  }
  void ShowPicture(const QImage& pixels, int zoom) {
    auto picture = std::make_unique<TBitmap>();
    picture->SetImage(pixels);
    Window->BackImage->SetGraphic(std::move(picture));
    Window->BackImage->SetZoomPercent(zoom);
  }
  // Drags the picture with the left button, as the user does.
  void DragPicture(QPoint by) {
    const QPoint from(400, 300);
    QTest::mousePress(Window->BackImage, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(Window->BackImage, from + by);
    QTest::mouseRelease(Window->BackImage, Qt::LeftButton, Qt::NoModifier, from + by);
  }
  // Puts the mark's top-left corner over the view's client point.
  void PlaceMark(QPoint client) {
    Mark->show();
    Mark->MoveTo(Window->BackImage->mapToGlobal(client));
  }
  const TBitmap& Picture() { return Window->BackImage->Bitmap(); }
  // picture(p) with the mark's ink burnt over it where the mark's top-left lies at markAt
  // in the result, the mark scale times its size.
  static std::function<QRgb(QPoint)> WithInk(std::function<QRgb(QPoint)> picture, QPoint markAt,
                                             int scale = 1) {
    return [picture = std::move(picture), markAt, scale](QPoint p) {
      const bool ink = QRect(markAt + QPoint(30, 0) * scale, QSize(30, 20) * scale).contains(p);
      return ink ? Over(kMark, picture(p), 180) : picture(p);
    };
  }
};

struct BurnCase {
  int Width, Height, Zoom;
  QPoint Dragged;  // the picture moved by the mouse first
  TRect DrawRect;
  QSize Result;
  QPoint MarkAt;  // in view coordinates
  int Scale;      // of the picture to the view
};

TEST_P(ApplyMarkFixture, BurnsTheMarkInWhereTheScreenShowedIt) {
  const BurnCase cases[] = {
      {1000, 800, 100, {}, {-100, -100, 900, 700}, {1000, 800}, {400, 300}, 1},
      {1600, 1200, 50, {}, {0, 0, 800, 600}, {1600, 1200}, {100, 50}, 2},
      {300, 200, 100, {}, {250, 200, 550, 400}, {300, 200}, {260, 210}, 1},
      {1000, 800, 100, {-37, 21}, {-137, -79, 863, 721}, {1000, 800}, {700, 500}, 1},
  };
  for (const BurnCase& c : cases) {
    ShowPicture(Blocks(c.Width, c.Height), c.Zoom);
    DragPicture(c.Dragged);
    ASSERT_EQ(Window->BackImage->DrawRect(), c.DrawRect) << c.Width;
    PlaceMark(c.MarkAt);
    Window->Capture1->trigger();
    ASSERT_EQ(QSize(Picture().Width(), Picture().Height()), c.Result) << c.Width;
    EXPECT_EQ(Window->BackImage->ZoomPercent(), c.Zoom);
    // Outside the view (the first and last cases) and outside the mark: as they were. A
    // scaled view's mark is burnt in at the picture's own size.
    const QPoint at = (c.MarkAt - QPoint(c.DrawRect.Left, c.DrawRect.Top)) * c.Scale;
    ExpectEveryPixel(Picture().Image(),
                     WithInk([&](QPoint p) { return BlocksAt(p, 100); }, at, c.Scale));

    Window->UNDO1->trigger();
    EXPECT_EQ(Picture().Width(), c.Width);
    EXPECT_EQ(Picture().Height(), c.Height);
    EXPECT_EQ(Picture().Image().pixel(c.Width / 2, c.Height / 2),
              BlockColour(c.Width / 4, c.Height / 4));
    Window->BackImage->ResetOffsets();
  }
}

TEST_P(ApplyMarkFixture, ProportionalViewBurnsInAtThePicturesOwnSize) {
  ShowPicture(Solid(4000, 3000, kPicture), 100);
  Window->BackImage->SetProportional(true);
  const TRect drawRect = Window->BackImage->DrawRect();
  ASSERT_EQ(drawRect, Rect(0, 0, 800, 600));
  PlaceMark({100, 100});
  Window->Capture1->trigger();
  EXPECT_EQ(Picture().Width(), 4000);
  EXPECT_EQ(Picture().Height(), 3000);
  ExpectEveryPixel(Picture().Image(), WithInk([](QPoint) { return kPicture; }, {500, 500}, 5));
  EXPECT_TRUE(Window->BackImage->Proportional());
  EXPECT_EQ(Window->BackImage->DrawRect(), drawRect);
}

TEST_P(ApplyMarkFixture, PictureOutOfSightIsLeftAsItIs) {
  ShowPicture(Blocks(1600, 1200), 50);
  Window->BackImage->ScrollHorz(5000);
  PlaceMark({100, 100});
  Window->Capture1->trigger();
  EXPECT_EQ(Picture().Width(), 1600);
  EXPECT_EQ(Picture().Height(), 1200);
  ExpectEveryPixel(Picture().Image(), [](QPoint p) { return BlocksAt(p, 100); });
}

INSTANTIATE_TEST_SUITE_P(MarkAs, ApplyMarkFixture, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Layer" : "Window"; });

}  // namespace
