// Marking a JPEG by its coefficients and coded data (jpeg_lossless_mark): the input is the
// photo, the mark a small picture with a key-coloured hole, placed at a point taken from the
// input's length so that the fuzzer reaches marks at the top, the middle and the borders. The
// marker's own errors (Exception) are the only accepted failure, and the marked copy of a clean
// photo must be clean (StrictJpegProblems).
#include "jpeg_lossless_mark.h"

#include "strict_jpeg.h"

#include <QImage>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QImage FuzzMark() {
  QImage mark(24, 16, QImage::Format_RGB32);
  for (int y = 0; y < mark.height(); ++y)
    for (int x = 0; x < mark.width(); ++x)
      mark.setPixel(x, y,
                    (x > 8 && x < 15 && y > 4 && y < 11) ? qRgb(0, 0, 0)
                    : (x / 4 + y / 4) % 2                ? qRgb(255, 128, 0)
                                                         : qRgb(255, 255, 255));
  return mark;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const QImage mark = FuzzMark();
  TLayerRule rule;
  rule.AlphaBlend = true;
  rule.AlphaBlendValue = 180;
  rule.ColorKey = true;
  rule.Key = clBlack;
  const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
  TJpegMarkResult result;
  try {
    result = MarkJpegLosslessly(file, [&](QSize picture) {
      const QPoint origin(int(size * 7 % std::size_t(std::max(1, picture.width()))) - 8,
                          int(size * 13 % std::size_t(std::max(1, picture.height()))) - 8);
      return TScreenLayer{mark, origin, rule};
    });
  } catch (const Exception&) {
    return 0;
  }
  if (!result.Done() || !StrictJpegProblems(file).empty()) return 0;
  const std::string problem = StrictJpegProblems(result.Jpeg.Joined());
  if (!problem.empty()) {
    std::fprintf(stderr, "the marked copy of a clean photo is not clean: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
