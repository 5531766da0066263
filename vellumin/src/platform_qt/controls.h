#pragma once
// The window's own controls: the preview (PictureBox) and the bar that splits comment and preview.

#include "jpeg_preview.h"

#include <QPixmap>
#include <QWidget>

#include <functional>

// The picture box: shows its picture centred, at its own size when it fits, else shrunk with its
// aspect ratio kept; never stretched.
class PictureBox : public QWidget {
  Q_OBJECT

 public:
  explicit PictureBox(QWidget* parent = nullptr);

  void setPicture(Preview preview);
  void clearPicture();
  bool hasPicture() const { return !preview_.image.isNull(); }
  const Preview& picture() const { return preview_; }
  // Where the picture is drawn inside the box.
  QRect pictureRect() const;

 signals:
  void doubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  Preview preview_;
  QPixmap scaled_;  // the picture at the size it was last drawn
};

// A horizontal bar that resizes the control above it while it is dragged.
class SplitterBar : public QWidget {
  Q_OBJECT

 public:
  explicit SplitterBar(QWidget* parent = nullptr);

 signals:
  // The mouse moved by delta pixels down (negative: up) since the press.
  void dragged(int delta);
  void pressed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  int pressY_ = 0;
};
