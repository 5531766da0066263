#pragma once
// The main window with the mark beside it (or, embedded, inside its view) and a mark of
// known pixels: half key colour, half ink.

#include "dog.h"
#include "layered_window.h"
#include "mainwindow_fixture.h"

#include <memory>

inline constexpr QRgb kPicture = qRgb(200, 40, 10);
inline constexpr QRgb kInk = qRgb(255, 255, 255);
inline constexpr int kAlpha = 180;

// The mark over the picture as the screen composition blends it.
inline QRgb Blended(QRgb mark, QRgb picture, int alpha) {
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
