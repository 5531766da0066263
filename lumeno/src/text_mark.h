#pragma once
// A line of text as a mark: drawn with the system's fonts (fontconfig) at the size it gets,
// ink on the key colour (drawn_mark.h), with an outline or a shadow. Its variables ({name},
// {date}, {year}, {artist}, {copyright}, {camera}, {width}, {height}) are filled for each
// photo from its file and EXIF.

#include "mark_burn_in.h"

#include <QRgb>
#include <QSize>
#include <QString>

// The weights a text may be drawn in, as QFont numbers them (400 normal, 700 bold).
constexpr int kLightestTextWeight = 100, kHeaviestTextWeight = 900;

struct TTextMarkStyle {
  QString Text;      // lines split at "\n", variables not yet filled
  QString Family;    // empty: the system's default font
  int Weight = 700;  // QFont's weights, 100 to 900
  QRgb Colour = 0xffffffff;
  double Outline = 0;  // the width of OutlineColour around the ink, a fraction of the font size
  QRgb OutlineColour = 0xff000000;
  bool Shadow = false;  // a drop shadow in OutlineColour, down and right
};

// The size of the text's box at a font size of pixelSize pixels: its lines, the outline
// and the shadow.
QSize TextMarkSize(const TTextMarkStyle& style, const QString& text, int pixelSize);

// The text's mark at a font size of pixelSize pixels, the box of that size; drawn at
// another size, the font follows the box's height. Its Note tells a font that is not
// installed and the one drawn instead.
TMark TextMark(const TTextMarkStyle& style, const QString& text, int pixelSize, int alpha);

// What a photo gives the variables of a text mark.
struct TMarkVariables {
  QString Name;  // the file name without its extension
  QString Date;  // YYYY-MM-DD: EXIF DateTimeOriginal, else the file's date
  QString Artist, Copyright, Camera;
  QSize Picture;
};

// The variables of a picture file and its (upright) size.
TMarkVariables VariablesOf(const QString& fileName, QSize picture);

// The text with each variable replaced; other braces are left as they are.
QString FillVariables(const QString& text, const TMarkVariables& variables);
