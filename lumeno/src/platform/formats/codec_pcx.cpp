/*
 * Decodes PCX pictures into 8-bit indexed or 32-bit RGB images. Decode checks the header, has
 * ScanBytes deliver the scan lines of the whole picture as one block, and then picks each pixel's
 * bits out of the planes of its row. Pictures other than three-plane colour get their colour table
 * from PaletteFor.
 */
#include "codec_pcx.h"

#include "codec_support.h"

DEFINE_GRAPHIC_CLASS(TPCXGraphic)

namespace {

constexpr int kHeaderSize = 128;
constexpr int kEndPaletteSize = 769;  // the 0x0C marker and 256 RGB triples

// The scan-line bytes of all rows and planes, expanded from their runs; plain ones are the
// file's own bytes, valid as long as they are.
QByteArray ScanBytes(const TByteReader& bytes, std::int64_t total, bool runLength) {
  if (!runLength)
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.Span(kHeaderSize, total)),
                                   total);
  // A run of two bytes covers at most 63 bytes of picture.
  if (!bytes.Has(kHeaderSize, (total + 62) / 63 * 2))
    throw EInvalidGraphic(QStringLiteral("the run-length data is too short for the picture size"));
  QByteArray out(qsizetype(total), Qt::Uninitialized);
  std::int64_t done = 0, at = kHeaderSize;
  while (done < total) {
    const int value = bytes.U8(at++);
    // Two set top bits mark a run with its length in the lower six: 0xC5 0x07 gives five bytes of
    // 7. A single byte from 0xC0 up therefore has to be stored as a run of one.
    if ((value & 0xC0) == 0xC0) {
      // Runs may cross line and plane borders, as the picture is expanded in one go; the last one
      // is cut at the end of the buffer.
      const std::int64_t count = std::min<std::int64_t>(value & 0x3F, total - done);
      const char repeated = char(bytes.U8(at++));
      std::fill_n(out.data() + done, count, repeated);
      done += count;
    } else {
      out[qsizetype(done++)] = char(value);
    }
  }
  return out;
}

QList<QRgb> TriplesToColors(const uchar* rgb, int count) {
  QList<QRgb> colors;
  for (int i = 0; i < count; ++i) colors.append(qRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));
  return colors;
}

QList<QRgb> PaletteFor(const TByteReader& bytes, int indexBits) {
  if (indexBits == 8) {
    const std::int64_t at = bytes.Size() - kEndPaletteSize;
    if (at >= kHeaderSize && bytes.U8(at) == 0x0C)
      return TriplesToColors(bytes.Span(at + 1, 768), 256);
    return GreyTable();  // a 256-colour file without its palette holds grey levels
  }
  QList<QRgb> header = TriplesToColors(bytes.Span(16, 48), 16);
  // Two-colour files mostly leave the header palette blank and mean black and white.
  if (indexBits == 1 && header[0] == header[1]) return {qRgb(0, 0, 0), qRgb(255, 255, 255)};
  // One colour for each possible index: 3 bits keep the first 8 of the 16 header colours.
  return header.mid(0, 1 << indexBits);
}

}  // namespace

void TPCXGraphic::Decode(const QByteArray& data) {
  const TByteReader bytes(data);
  if (data.size() < kHeaderSize || bytes.U8(0) != 0x0A || bytes.U8(2) > 1)
    throw EInvalidGraphic(QStringLiteral("not a PCX picture"));
  const int bits = bytes.U8(3), planes = bytes.U8(65), bytesPerLine = bytes.U16(66);
  // The corners are inclusive, so 0 to 639 is 640 pixels wide.
  const std::int64_t width = std::int64_t(bytes.U16(8)) - bytes.U16(4) + 1;
  const std::int64_t height = std::int64_t(bytes.U16(10)) - bytes.U16(6) + 1;
  const bool supported = (bits == 1 && planes >= 1 && planes <= 4) ||
                         ((bits == 2 || bits == 4 || bits == 8) && planes == 1) ||
                         (bits == 8 && planes == 3);
  if (!supported)
    throw EInvalidGraphic(
        QStringLiteral("PCX with %1 bits in %2 planes is not supported").arg(bits).arg(planes));
  CheckPictureSize(width, height);
  // Compared in bits to avoid rounding: 10 pixels of 1 bit need 2 bytes, as 16 >= 10 but 8 is not.
  // This keeps the pixel loops within their line.
  if (std::int64_t(bytesPerLine) * 8 < width * bits)
    throw EInvalidGraphic(QStringLiteral("PCX scan lines of %1 bytes are too short for %2 pixels")
                              .arg(bytesPerLine)
                              .arg(width));
  const QByteArray scan = ScanBytes(bytes, height * planes * bytesPerLine, bytes.U8(2) == 1);
  const auto line = [&](int y, int plane) {
    return reinterpret_cast<const uchar*>(scan.constData()) +
           (std::int64_t(y) * planes + plane) * bytesPerLine;
  };

  const int w = int(width), h = int(height);
  const bool trueColor = bits == 8 && planes == 3;
  QImage image = NewImage(w, h, trueColor ? QImage::Format_RGB32 : QImage::Format_Indexed8);
  if (!trueColor) image.setColorTable(PaletteFor(bytes, bits * planes));
  for (int y = 0; y < h; ++y) {
    uchar* out = image.scanLine(y);
    if (trueColor) {
      const uchar *red = line(y, 0), *green = line(y, 1), *blue = line(y, 2);
      auto* pixels = reinterpret_cast<QRgb*>(out);
      for (int x = 0; x < w; ++x) pixels[x] = qRgb(red[x], green[x], blue[x]);
      continue;
    }
    for (int x = 0; x < w; ++x) {
      int index = 0;
      for (int plane = 0; plane < planes; ++plane)
        index |= PackedSample(line(y, plane), x, bits) << (plane * bits);
      out[x] = uchar(index);
    }
  }
  SetImage(image, false);
}
