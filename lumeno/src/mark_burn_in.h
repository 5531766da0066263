#pragma once
// A mark as it is burnt into pictures outside the screen: its pixels and the rule of the
// mark window it is composed by (alpha, colour key), at any size.

#include "layered_window.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

struct TMark {
  QImage Pixels;  // Format_RGB32, at the size it was placed at
  QImage Master;  // the full-size source of other sizes; null: Pixels
  TLayerRule Rule;
  // Draws the mark at any size itself (an SVG, a line of text) instead of resampling the
  // master; null for a picture mark.
  std::function<QImage(QSize size)> Draw = {};
  // What reading the mark's file changed about it, for the user to read; mostly empty.
  QString Note = {};
};

// The mark window's alpha at start, and the one the command line takes by default.
constexpr int kDefaultMarkAlpha = 180;

// The mark's pixels at that size: Pixels when it has that size, else drawn at that size
// when it draws itself, else the master resampled by area averaging, keyed pixels kept out of the
// average (HalftoneResample with the key).
QImage MarkPixelsAt(const TMark& mark, QSize size);

// Composes the mark, at where's size, over picture (Format_RGB32) in place at where,
// by the mark's rule ((a*m + (255 - a)*p + 127) / 255, key pixels left out). The part of
// where outside the picture is dropped. The mark's sRGB colours are converted into the
// picture's profile first (InPhotoColours).
void BurnInMark(QImage& picture, const TMark& mark, const QRect& where,
                const QByteArray& profile = {});

// A mark file read as the mark window's "Load image" reads it, blended at alpha, keyed by
// the colour of its pixel (1, 1) when keyed and it has one; an SVG file draws itself
// (svg_mark.h). Throws as the reader does.
TMark ReadMarkFile(const QString& fileName, int alpha, bool keyed);
