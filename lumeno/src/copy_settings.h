#pragma once
// How a run writes its copies beyond the mark: at most a given size, and with the encoder's
// settings. A picture larger than the size is shrunk by area averaging, as the toolbox's resize
// does; a smaller one keeps its size, so that a copy is never blown up.

#include "format_registry.h"

#include <QSize>

struct TCopySettings {
  int MaxSize = 0;  // the longest side in pixels; 0: the picture's own size
  TWriteSettings Encoding;
};

// The size within longest pixels on each side, proportions kept (the shorter side rounded, at
// least 1); the size itself when it fits or longest is 0.
QSize SizeWithin(QSize size, int longest);
// Resizes the bitmap to SizeWithin its size and longest; whether it changed.
bool FitWithin(TBitmap& bitmap, int longest);
