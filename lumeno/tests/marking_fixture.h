#pragma once
// The program's two windows as it makes them: the main window and the mark window over it
// (or, embedded, the mark as a layer inside its view), each named by its global while it
// lives, and a mark of known pixels: half key colour, half ink. The program's folder, where
// the mark window keeps its default mark, is the test's own folder.

#include "dog.h"
#include "layered_window.h"
#include "mainwindow_fixture.h"
#include "program_folder.h"

#include <memory>

inline constexpr QRgb kPicture = qRgb(200, 40, 10);
inline constexpr QRgb kInk = qRgb(255, 255, 255);
inline constexpr int kAlpha = 180;

// A picture whose every pixel differs, so a mark one pixel off shows.
inline QImage Gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
  return image;
}

// A picture file as it was written.
inline QImage Written(const QString& path) {
  return LoadBitmapFromFile(path)->Image().convertToFormat(QImage::Format_RGB32);
}

// The mark over the picture as the screen composition blends it.
inline QRgb Blended(QRgb mark, QRgb picture, int alpha) {
  return qRgb(BlendChannel(qRed(mark), qRed(picture), alpha),
              BlendChannel(qGreen(mark), qGreen(picture), alpha),
              BlendChannel(qBlue(mark), qBlue(picture), alpha));
}

class Marking : public MainWindowTest {
 protected:
  void SetUp() override {
    SetProgramFolderOverride(Folder.path());
    MainWindowTest::SetUp();
    CreateMark();
  }
  void TearDown() override {
    DOG_Form = nullptr;
    Mark.reset();
    SetProgramFolderOverride({});
    MainWindowTest::TearDown();
  }

  // A new mark window over the main window, as the program makes it at its start.
  void CreateMark() {
    Mark.reset();
    Mark = std::make_unique<TDOG_Form>(Window.get());
    DOG_Form = Mark.get();
  }
  // Both windows made anew, neither shown yet, as at the program's start.
  void CreateWindows() {
    Mark.reset();
    Window.reset();  // first, so that the new one is the program's main window (Form1)
    Window = std::make_unique<TForm1>();
    CreateMark();
  }

  // A 100 x 60 mark: the left half black (the key colour, left out), the right half ink,
  // shown with its top-left corner over the view's client point.
  void ShowMarkAt(QPoint viewPoint, QRgb ink = kInk) {
    QImage mark(100, 60, QImage::Format_RGB32);
    mark.fill(qRgb(0, 0, 0));
    for (int y = 0; y < 60; ++y)
      for (int x = 50; x < 100; ++x) mark.setPixel(x, y, ink);
    Mark->LoadMark(WriteImage("mark.png", mark));
    Mark->show();
    Mark->MoveTo(Window->BackImage->mapToGlobal(viewPoint));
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
