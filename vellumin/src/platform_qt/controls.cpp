/*
 * Draws a picture centred in its box, and a bar that reports how far it is dragged. The scaled
 * picture is kept between paints and made anew only when its size no longer fits.
 */
#include "controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(Preview preview) {
  preview_ = std::move(preview);
  // paintEvent compares sizes only, so without this a new picture of equal shown size would appear
  // as the old one.
  scaled_ = QPixmap();
  update();
}

void PictureBox::clearPicture() { setPicture({}); }

QRect PictureBox::pictureRect() const {
  if (!hasPicture()) return {};
  const QSize shown = FitPreview(preview_.pictureSize, size());
  return QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

void PictureBox::paintEvent(QPaintEvent*) {
  if (!hasPicture()) return;
  const QRect target = pictureRect();
  if (target.isEmpty()) return;
  if (scaled_.size() != target.size()) {
    // Scaling to exactly the target size makes the comparison above hold at the next paint.
    scaled_ = QPixmap::fromImage(
        preview_.image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }
  QPainter(this).drawPixmap(target.topLeft(), scaled_);
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit doubleClicked();
}

SplitterBar::SplitterBar(QWidget* parent) : QWidget(parent) { setCursor(Qt::SplitVCursor); }

void SplitterBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  style()->drawControl(QStyle::CE_Splitter, &option, &painter, this);
}

void SplitterBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Screen coordinates, since the bar itself may move during the drag. A press at 400 and a move
  // to 430 give 30, counted from the press and not from the last move.
  pressY_ = event->globalPosition().toPoint().y();
  emit pressed();
}

void SplitterBar::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  emit dragged(event->globalPosition().toPoint().y() - pressY_);
}
