/*
 * Computes a proportionally reduced size and resamples a bitmap only when that size differs from
 * its own.
 */
#include "copy_settings.h"

#include "bitmapstuff.h"

#include <algorithm>
#include <cmath>

QSize SizeWithin(QSize size, int longest) {
  const int side = std::max(size.width(), size.height());
  if (longest <= 0 || side <= longest) return size;
  const auto scaled = [&](int length) {
    // In double, the product cannot overflow int; 4000x3 within 100 gives 100x1, since 0.075
    // rounds to 0.
    return std::max(1, int(std::lround(double(length) * longest / side)));
  };
  return {scaled(size.width()), scaled(size.height())};
}

bool FitWithin(TBitmap& bitmap, int longest) {
  const QSize size(bitmap.Width(), bitmap.Height());
  const QSize fitted = SizeWithin(size, longest);
  if (fitted == size) return false;
  ResizeGraphic(&bitmap, fitted.width(), fitted.height(), HalftoneFilter);
  return true;
}
