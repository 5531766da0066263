#include "dog.h"
#include "error_box.h"
#include "mark1.h"
#include "program_folder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr QRgb kPicture = qRgb(30, 90, 200), kMark = qRgb(255, 128, 0), kKey = qRgb(0, 0, 0);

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

// The main window with an 800 x 600 view above its status bar and the mark window: a
// 60 x 20 mark, keyed in its left half, orange in its right half, alpha 180.
struct ApplyMarkFixture : ::testing::Test {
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
    form->resize(800, 600 + form->SB1->height());
    mark = std::make_unique<TDOG_Form>(form.get());
    DOG_Form = mark.get();
    QImage pixels = Solid(60, 20, kMark);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) pixels.setPixel(x, y, kKey);
    TBitmap bitmap;
    bitmap.SetImage(pixels);
    mark->dog_image1->AssignPicture(&bitmap);
  }
  void TearDown() override {
    DOG_Form = nullptr;
    Form1 = nullptr;
    SetProgramFolderOverride({});
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  }
  void ShowPicture(const QImage& pixels, int zoom) {
    auto picture = std::make_unique<TBitmap>();
    picture->SetImage(pixels);
    form->BackImage->SetGraphic(std::move(picture));
    form->BackImage->SetZoomPercent(zoom);
  }
  // Puts the mark's top-left corner over the view's client point.
  void PlaceMark(QPoint client) {
    mark->show();
    mark->move(form->BackImage->mapToGlobal(client));
  }
  const TBitmap& Picture() { return form->BackImage->Bitmap(); }
};

struct BurnCase {
  int Width, Height, Zoom;
  TRect DrawRect;
  QSize Result;
  QPoint MarkAt;  // in view coordinates
};

TEST_F(ApplyMarkFixture, BurnsTheMarkInWhereTheScreenShowedIt) {
  const BurnCase cases[] = {
      {1000, 800, 100, {-100, -100, 900, 700}, {1000, 800}, {400, 300}},
      {1600, 1200, 50, {0, 0, 800, 600}, {800, 600}, {100, 50}},
      {300, 200, 100, {250, 200, 550, 400}, {300, 200}, {260, 210}},
  };
  for (const BurnCase& c : cases) {
    ShowPicture(Blocks(c.Width, c.Height), c.Zoom);
    ASSERT_EQ(form->BackImage->DrawRect(), c.DrawRect) << c.Width;
    PlaceMark(c.MarkAt);
    form->Capture1->trigger();
    ASSERT_EQ(QSize(Picture().Width(), Picture().Height()), c.Result) << c.Width;
    EXPECT_EQ(form->BackImage->ZoomPercent(), 100);
    const QPoint at = c.MarkAt - QPoint(c.DrawRect.Left, c.DrawRect.Top);
    const QImage& pixels = Picture().Image();
    const auto picture = [&](QPoint p) { return BlocksAt(p, c.Zoom); };
    for (const QPoint keyed : {QPoint(5, 5), QPoint(60, 19), QPoint(29, 0)})
      EXPECT_EQ(pixels.pixel(at + keyed), picture(at + keyed)) << c.Width;
    for (const QPoint marked : {QPoint(40, 5), QPoint(59, 19), QPoint(30, 0)})
      EXPECT_EQ(pixels.pixel(at + marked), Over(kMark, picture(at + marked), 180)) << c.Width;
    // Outside the view (the first case) or outside the mark: resampled only.
    const QPoint farCorner(c.Result.width() - 1, c.Result.height() - 1);
    for (const QPoint plain : {QPoint(0, 0), QPoint(1, 1), farCorner})
      EXPECT_EQ(pixels.pixel(plain), picture(plain)) << c.Width;

    form->UNDO1->trigger();
    EXPECT_EQ(Picture().Width(), c.Width);
    EXPECT_EQ(Picture().Height(), c.Height);
    EXPECT_EQ(Picture().Image().pixel(c.Width / 2, c.Height / 2),
              BlockColour(c.Width / 4, c.Height / 4));
  }
}

TEST_F(ApplyMarkFixture, ProportionalViewTakesTheFittedPictureWhole) {
  ShowPicture(Solid(4000, 3000, kPicture), 100);
  form->BackImage->SetProportional(true);
  const TRect drawRect = form->BackImage->DrawRect();
  PlaceMark({drawRect.Left + 100, drawRect.Top + 100});
  form->Capture1->trigger();
  EXPECT_EQ(Picture().Width(), drawRect.Width());
  EXPECT_EQ(Picture().Height(), drawRect.Height());
  EXPECT_EQ(Picture().Image().pixel(140, 105), Over(kMark, kPicture, 180));
  EXPECT_TRUE(form->BackImage->Proportional());
}

TEST_F(ApplyMarkFixture, PictureOutOfSightIsOnlyResampled) {
  ShowPicture(Blocks(1600, 1200), 50);
  form->BackImage->ScrollHorz(5000);
  PlaceMark({100, 100});
  form->Capture1->trigger();
  EXPECT_EQ(Picture().Width(), 800);
  EXPECT_EQ(Picture().Height(), 600);
  QImage halved(800, 600, QImage::Format_RGB32);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) halved.setPixel(x, y, BlockColour(x, y));
  EXPECT_EQ(Picture().Image(), halved.convertToFormat(Picture().Image().format()));
}

}  // namespace
