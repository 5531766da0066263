#pragma once
// The list of picture formats that this program reads, by file extension.

#include "graphic.h"

#include <QList>
#include <QString>

struct TFileFormat {
  QString Extension;  // lower case, no dot
  QString Description;
  TGraphicClass GraphicClass;
};

// Every registered format; an extension occurs once.
const QList<TFileFormat>& FileFormats();
// The reader for an extension (no dot, any case), or nullptr.
TGraphicClass GraphicClassForExtension(const QString& extension);
// "*.bmp;*.msk;..." over every registered extension.
QString GraphicFileMask();
