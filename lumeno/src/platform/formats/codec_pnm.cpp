/*
 * Decodes the six portable bitmap, graymap and pixmap kinds into a QImage with 8-bit samples or
 * indexes. One token reader walks the header and, for the text kinds, goes on to deliver the
 * samples, so its position is shared state and text samples must be asked for in file order. For
 * the binary kinds the position after the header marks the start of the pixel bytes, which are
 * then addressed by row and index. Bitmaps and graymaps become indexed images, pixmaps 32-bit
 * ones.
 */
#include "codec_pnm.h"

#include "codec_support.h"

DEFINE_GRAPHIC_CLASS(TPPMGraphic)

namespace {

// Reads the header's numbers and the text formats' samples, skipping white space and
// comments (from "#" to the end of the line).
class TTokenReader {
 public:
  TTokenReader(const QByteArray& data, qsizetype start) : FData(data), FAt(start) {}
  qsizetype Position() const { return FAt; }

  std::int64_t Number(const char* what) {
    SkipSpace();
    if (FAt >= FData.size() || !IsDigit(FData[FAt]))
      throw EInvalidGraphic(QStringLiteral("the file ends or breaks off before its %1").arg(what));
    std::int64_t value = 0;
    while (FAt < FData.size() && IsDigit(FData[FAt])) {
      value = value * 10 + (FData[FAt++] - '0');
      // Checking after each digit keeps the value below 2^28, so the next multiplication by ten
      // cannot overflow, however many digits follow.
      if (value > 0xFFFFFFF) throw EInvalidGraphic(QStringLiteral("the %1 is too large").arg(what));
    }
    return value;
  }
  // One "0" or "1" of a text bitmap, which needs no space between samples.
  int Bit() {
    SkipSpace();
    if (FAt >= FData.size() || (FData[FAt] != '0' && FData[FAt] != '1'))
      throw EInvalidGraphic(
          QStringLiteral("the bitmap data ends early or holds something other than 0 and 1"));
    return FData[FAt++] - '0';
  }
  // The single white-space byte that ends the header of a binary format.
  void EndHeader() {
    if (FAt >= FData.size() || !IsSpace(FData[FAt]))
      throw EInvalidGraphic(QStringLiteral("the header does not end with white space"));
    // Steps over exactly one byte, since the next one may be a sample that happens to equal a
    // space or a newline.
    ++FAt;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }
  void SkipSpace() {
    while (FAt < FData.size()) {
      // The inner loop stops on the line end, which the next pass skips as white space.
      if (FData[FAt] == '#') {
        while (FAt < FData.size() && FData[FAt] != '\n' && FData[FAt] != '\r') ++FAt;
      } else if (IsSpace(FData[FAt])) {
        ++FAt;
      } else {
        break;
      }
    }
  }

  const QByteArray& FData;
  qsizetype FAt;
};

}  // namespace

void TPPMGraphic::Decode(const QByteArray& data) {
  if (data.size() < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6')
    throw EInvalidGraphic(
        QStringLiteral("not a portable bitmap, graymap or pixmap (no P1 to P6 signature)"));
  const int kind = data[1] - '0';
  const bool binary = kind >= 4, bitmap = kind == 1 || kind == 4, color = kind == 3 || kind == 6;
  TTokenReader tokens(data, 2);
  const std::int64_t width = tokens.Number("width"), height = tokens.Number("height");
  const std::int64_t maxval = bitmap ? 1 : tokens.Number("maximum value");
  if (maxval < 1 || maxval > 65535)
    throw EInvalidGraphic(
        QStringLiteral("maximum sample value %1 is outside 1 to 65535").arg(maxval));
  CheckPictureSize(width, height);
  // Must run before Position() is used below, or the pixel data would seem to start one byte
  // early.
  if (binary) tokens.EndHeader();

  const int w = int(width), h = int(height), channels = color ? 3 : 1;
  QImage image = NewImage(w, h, color ? QImage::Format_RGB32 : QImage::Format_Indexed8);
  if (bitmap)
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // 1 is black
  else if (!color)
    image.setColorTable(GreyTable());

  const int sampleBytes = maxval > 255 ? 2 : 1;
  // Packed bitmap rows are padded to whole bytes: a width of 10 takes 2 bytes.
  const std::int64_t rowBytes = bitmap ? (width + 7) / 8 : width * channels * sampleBytes;
  const uchar* raw = reinterpret_cast<const uchar*>(data.constData()) + tokens.Position();
  if (binary && data.size() - tokens.Position() < rowBytes * height)
    throw EInvalidGraphic(QStringLiteral("the pixel data is truncated"));
  const auto sample = [&](std::int64_t y, std::int64_t index) -> int {
    std::int64_t value;
    if (!binary) {
      value = tokens.Number("samples");
    } else {
      // Two-byte samples have their high byte first.
      const uchar* p = raw + y * rowBytes + index * sampleBytes;
      value = sampleBytes == 2 ? (p[0] << 8) | p[1] : p[0];
    }
    if (value > maxval)
      throw EInvalidGraphic(
          QStringLiteral("sample %1 exceeds the maximum value %2").arg(value).arg(maxval));
    // Scales to 0..255, rounding to nearest: with a maxval of 15 a sample of 7 gives (1785 + 7) /
    // 15 = 119, and with 255 the value stays as it is.
    return int((value * 255 + maxval / 2) / maxval);
  };

  for (int y = 0; y < h; ++y) {
    uchar* out = image.scanLine(y);
    if (bitmap) {
      for (int x = 0; x < w; ++x)
        out[x] = uchar(binary ? PackedSample(raw + y * rowBytes, x, 1) : tokens.Bit());
    } else if (color) {
      auto* pixels = reinterpret_cast<QRgb*>(out);
      for (int x = 0; x < w; ++x) {
        // The three initialisers run left to right. Text samples ignore the index and take the
        // next number, so calls written as arguments of qRgb, whose order C++ leaves open, could
        // swap the channels.
        const int red = sample(y, 3 * x), green = sample(y, 3 * x + 1), blue = sample(y, 3 * x + 2);
        pixels[x] = qRgb(red, green, blue);
      }
    } else {
      for (int x = 0; x < w; ++x) out[x] = uchar(sample(y, x));
    }
  }
  SetImage(image, false);
}
