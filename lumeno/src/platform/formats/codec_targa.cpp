/*
 * Reads and writes Targa pictures. Decoding checks the header, loads the colour map if the pixels
 * use one, and turns plain or run-length data into one stream of pixels in file order, which is
 * then placed in the image according to the origin bits. Whether alpha is kept is decided at the
 * end from the values found, not from the header alone. Encoding writes a header, an optional
 * 256-entry map, run-length rows from the top down and a footer, then keeps both the bytes and a
 * matching opaque image.
 */
#include "codec_targa.h"

#include "codec_support.h"

#include <cstring>
#include <utility>

DEFINE_GRAPHIC_CLASS(TTargaGraphic)

namespace {

// kRunLength is a bit added to one of the three kinds, so type 10 is 2 with run-length packets.
enum { kColorMapped = 1, kTrueColor = 2, kGrey = 3, kRunLength = 8 };
constexpr int kHeaderSize = 18;
constexpr int kMaxSide = 65535;

// Repeats the top three bits at the bottom so that the full range is reached: 31 gives 248 | 7 =
// 255, 16 gives 128 | 4 = 132.
int Scale5(unsigned value) { return int((value << 3) | (value >> 2)); }

// A 15/16-bit, 24-bit or 32-bit colour as Targa stores it (blue first).
QRgb ReadColor(const uchar* p, int bytes, bool withAlpha) {
  if (bytes == 2) {
    // The low byte comes first; from the top the bits are one of alpha, then five each of red,
    // green and blue.
    const unsigned v = p[0] | (p[1] << 8);
    return qRgba(Scale5((v >> 10) & 31), Scale5((v >> 5) & 31), Scale5(v & 31),
                 withAlpha ? ((v & 0x8000) ? 255 : 0) : 255);
  }
  return qRgba(p[2], p[1], p[0], bytes == 4 && withAlpha ? p[3] : 255);
}

// The pixel bytes in file order, expanded when run-length encoded; plain ones are the
// file's own bytes, valid as long as they are.
QByteArray PixelStream(const TByteReader& bytes, std::int64_t at, std::int64_t pixels,
                       int bytesPerPixel, bool runLength) {
  const std::int64_t total = pixels * bytesPerPixel;
  if (!runLength)
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.Span(at, total)), total);
  // A packet covers at most 128 pixels, so a stream shorter than this cannot fill the picture.
  const std::int64_t shortest = (pixels + 127) / 128 * (1 + bytesPerPixel);
  if (!bytes.Has(at, shortest))
    throw EInvalidGraphic(QStringLiteral("the run-length data is too short for the picture size"));
  QByteArray out(qsizetype(total), Qt::Uninitialized);
  char* o = out.data();
  std::int64_t done = 0;
  while (done < total) {
    const int packet = bytes.U8(at++);
    // The last packet may claim more pixels than the picture has left, so the count is cut to what
    // still fits in the output. It is at least 1 while the loop runs, so every pass makes
    // progress. Rows play no part here: a packet may run on from one row into the next.
    const std::int64_t length =
        std::min<std::int64_t>((packet & 0x7F) + 1, (total - done) / bytesPerPixel);
    if (packet & 0x80) {
      const uchar* pixel = bytes.Span(at, bytesPerPixel);
      at += bytesPerPixel;
      for (std::int64_t i = 0; i < length; ++i, done += bytesPerPixel)
        std::memcpy(o + done, pixel, bytesPerPixel);
    } else {
      std::memcpy(o + done, bytes.Span(at, length * bytesPerPixel), length * bytesPerPixel);
      at += ((packet & 0x7F) + 1) * bytesPerPixel;
      done += length * bytesPerPixel;
    }
  }
  return out;
}

// Alpha carries something unless it is 255 everywhere or 0 everywhere (writers that
// declare attribute bits and leave them zero mean an opaque picture).
bool KeepsAlpha(const QRgb* colors, std::int64_t count) {
  // A single half-clear pixel sets both flags, and so does a mix of clear and opaque ones.
  bool notOpaque = false, notClear = false;
  for (std::int64_t i = 0; i < count; ++i) {
    notOpaque = notOpaque || qAlpha(colors[i]) != 255;
    notClear = notClear || qAlpha(colors[i]) != 0;
    if (notOpaque && notClear) return true;
  }
  return false;
}

// Appends one row as packets of at most 128 pixels, none of which crosses into the next row. The
// pixels A A A B C become 0x82 A, a run of 3, then 0x01 B C, a raw packet of 2. The low seven bits
// hold the count less one.
void AppendRunLengthRow(QByteArray& out, const uchar* row, int width, int bytesPerPixel) {
  const auto same = [&](int a, int b) {
    return std::memcmp(row + a * bytesPerPixel, row + b * bytesPerPixel, bytesPerPixel) == 0;
  };
  const auto pixels = [&](int from, int count) {
    return QByteArray(reinterpret_cast<const char*>(row + from * bytesPerPixel),
                      count * bytesPerPixel);
  };
  int i = 0;
  while (i < width) {
    int j = i + 1;
    while (j < width && j - i < 128 && same(j, i)) ++j;
    if (j - i >= 2) {
      PutU8(out, 0x80 | (j - i - 1));
      out.append(pixels(i, 1));
      i = j;
      continue;
    }
    // A raw packet ends just before two equal pixels, so that they start a run on the next pass.
    // Pixel i is known to differ from its successor here, or to be the last of the row.
    int k = i + 1;
    while (k < width && k - i < 128 && !(k + 1 < width && same(k, k + 1))) ++k;
    PutU8(out, k - i - 1);
    out.append(pixels(i, k - i));
    i = k;
  }
}

}  // namespace

void TTargaGraphic::DecodeFile(const QByteArray& data) {
  const TByteReader bytes(data);
  if (data.size() < kHeaderSize)
    throw EInvalidGraphic(QStringLiteral("not a Targa picture (header truncated)"));
  const int idLength = bytes.U8(0), mapType = bytes.U8(1), imageType = bytes.U8(2);
  const int mapFirst = bytes.U16(3), mapLength = bytes.U16(5), mapBits = bytes.U8(7);
  const int width = bytes.U16(12), height = bytes.U16(14), depth = bytes.U8(16);
  const int descriptor = bytes.U8(17);
  // Clearing the run-length bit maps types 9, 10 and 11 to 1, 2 and 3, so the checks below need
  // not treat them apart.
  const int kind = imageType & ~kRunLength;
  if (mapType > 1 || (kind != kColorMapped && kind != kTrueColor && kind != kGrey) ||
      imageType > 11)
    throw EInvalidGraphic(
        QStringLiteral("not a Targa picture of a supported type (type %1)").arg(imageType));
  const bool depthFits = kind == kColorMapped ? (depth == 8 || depth == 16)
                         : kind == kGrey
                             ? (depth == 8 || depth == 16)
                             : (depth == 15 || depth == 16 || depth == 24 || depth == 32);
  if (!depthFits)
    throw EInvalidGraphic(
        QStringLiteral("Targa type %1 with %2 bits per pixel").arg(imageType).arg(depth));
  if (kind == kColorMapped && (mapType != 1 || mapLength == 0))
    throw EInvalidGraphic(QStringLiteral("colour-mapped Targa without a colour map"));
  CheckPictureSize(width, height);

  const int alphaBits = descriptor & 0x0F;
  const bool topOrigin = descriptor & 0x20, rightToLeft = descriptor & 0x10;
  std::int64_t at = kHeaderSize + idLength;
  QList<QRgb> map;
  if (mapType == 1) {
    // Rounds up to whole bytes, so 15-bit entries take 2.
    const int entryBytes = (mapBits + 7) / 8;
    if (kind == kColorMapped && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
      throw EInvalidGraphic(QStringLiteral("Targa colour map of %1-bit entries").arg(mapBits));
    const uchar* entries = bytes.Span(at, std::int64_t(mapLength) * entryBytes);
    if (kind == kColorMapped)
      for (int i = 0; i < mapLength; ++i)
        map.append(
            ReadColor(entries + i * entryBytes, entryBytes, entryBytes == 4 && alphaBits > 0));
    // A map may be present in a picture that does not use it; its bytes must still be skipped to
    // reach the pixels.
    at += std::int64_t(mapLength) * entryBytes;
  }

  const int bytesPerPixel = (depth + 7) / 8;
  const QByteArray stream =
      PixelStream(bytes, at, std::int64_t(width) * height, bytesPerPixel, imageType & kRunLength);
  const auto fileRow = [&](int row) {
    // The product is taken in 64 bits, as a large picture's byte offset can exceed an int.
    return reinterpret_cast<const uchar*>(stream.constData()) +
           std::int64_t(row) * width * bytesPerPixel;
  };
  // Without the top-origin bit the file's first row is the bottom one: at height 3, row 0 goes to
  // y 2.
  const auto imageY = [&](int row) { return topOrigin ? row : height - 1 - row; };
  const auto imageX = [&](int column) { return rightToLeft ? width - 1 - column : column; };
  const auto mapIndex = [&](const uchar* p) {
    // Stored indexes count from mapFirst, while map starts at 0: with mapFirst 16, a stored 20
    // picks map[4]. Indexes below mapFirst come out negative and are refused.
    const int index = (bytesPerPixel == 2 ? p[0] | (p[1] << 8) : p[0]) - mapFirst;
    if (index < 0 || index >= mapLength)
      throw EInvalidGraphic(
          QStringLiteral("colour index %1 lies outside the colour map").arg(index + mapFirst));
    return index;
  };

  // Stays a palette image only when the indexes are single bytes and the map fits a 256-colour
  // table; other mapped pictures are expanded to 32-bit colours below.
  if (kind == kColorMapped && bytesPerPixel == 1 && mapLength <= 256) {
    QImage image = NewImage(width, height, QImage::Format_Indexed8);
    for (int row = 0; row < height; ++row) {
      const uchar* in = fileRow(row);
      uchar* out = image.scanLine(imageY(row));
      for (int x = 0; x < width; ++x) out[imageX(x)] = uchar(mapIndex(in + x));
    }
    // Judges the whole map, including entries no pixel uses. If its alpha carries nothing it is
    // set to 255, since a map with zero alpha throughout would otherwise show as clear.
    const bool transparent = KeepsAlpha(map.constData(), map.size());
    if (!transparent)
      for (QRgb& entry : map) entry |= 0xFF000000u;
    image.setColorTable(map);
    SetImage(image, transparent);
    return;
  }

  const bool withAlpha = alphaBits > 0;
  QImage image = NewImage(width, height, QImage::Format_ARGB32);
  for (int row = 0; row < height; ++row) {
    const uchar* in = fileRow(row);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(imageY(row)));
    for (int x = 0; x < width; ++x) {
      const uchar* p = in + x * bytesPerPixel;
      QRgb color;
      if (kind == kColorMapped)
        color = map[mapIndex(p)];
      else if (kind == kGrey)
        color = qRgba(p[0], p[0], p[0], bytesPerPixel == 2 && withAlpha ? p[1] : 255);
      else
        color = ReadColor(p, bytesPerPixel, withAlpha);
      out[imageX(x)] = color;
    }
  }
  const bool transparent =
      KeepsAlpha(reinterpret_cast<const QRgb*>(image.constBits()), std::int64_t(width) * height);
  SetImage(transparent ? std::move(image) : OpaqueRgb32(std::move(image)), transparent);
}

void TTargaGraphic::Encode(const TBitmap& source) {
  // The header holds each side in 16 bits, hence the limit.
  CheckEncodable(source, kMaxSide);
  QImage image;
  int depth;
  switch (source.PixelFormat()) {
    case pf1bit:
    case pf4bit:
    case pf8bit:
      image = source.Image().convertToFormat(QImage::Format_Indexed8);
      depth = 8;
      break;
    case pfDevice:
    case pf32bit:
      image = source.Image().convertToFormat(QImage::Format_RGB32);
      depth = 32;
      break;
    default:
      // BGR888 has the byte order of Targa pixels, so the rows can be copied unchanged.
      image = source.Image().convertToFormat(QImage::Format_BGR888);
      depth = 24;
      break;
  }
  const bool mapped = depth == 8;
  QByteArray out;
  PutU8(out, 0);                  // no image id
  PutU8(out, mapped ? 1 : 0);     // colour map present
  PutU8(out, mapped ? 9 : 10);    // run-length colour-mapped or true colour
  PutU16(out, 0);                 // first map entry
  PutU16(out, mapped ? 256 : 0);  // map length
  PutU8(out, mapped ? 24 : 0);    // map entry bits
  PutU16(out, 0);                 // x origin
  PutU16(out, 0);                 // y origin
  PutU16(out, image.width());
  PutU16(out, image.height());
  PutU8(out, depth);
  // The top-left bit must agree with the loop below, which writes row 0 first.
  PutU8(out, 0x20 | (depth == 32 ? 8 : 0));  // top-left origin; 8 attribute bits at 32 bits
  if (mapped) {
    const QList<QRgb> table = image.colorTable();
    for (int i = 0; i < 256; ++i) {
      // The header promises 256 entries, so a shorter table is filled up with black; otherwise a
      // reader would take pixel packets for colours.
      const QRgb entry = i < table.size() ? table[i] : qRgb(0, 0, 0);
      for (int channel : {qBlue(entry), qGreen(entry), qRed(entry)}) PutU8(out, channel);
    }
  }
  for (int y = 0; y < image.height(); ++y)
    AppendRunLengthRow(out, image.constScanLine(y), image.width(), depth / 8);
  PutU32(out, 0);  // no extension area
  PutU32(out, 0);  // no developer area
  // The length of 18 takes in the literal's closing zero byte, which belongs to the footer.
  out.append("TRUEVISION-XFILE.", 18);

  SetData(out);
  if (mapped) {
    QList<QRgb> table = image.colorTable();
    // The map was written without alpha, so the image kept here is made opaque to match the file.
    for (QRgb& entry : table) entry |= 0xFF000000u;
    image.setColorTable(table);
    SetImage(image, false);
  } else {
    SetImage(image.convertToFormat(QImage::Format_RGB32), false);
  }
}
