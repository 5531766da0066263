#include "jpeg_lossless_mark.h"

#include "colour_profile.h"
#include "jpeg_block_band.h"
#include "jpeg_library.h"
#include "jpeg_markers.h"
#include "jpeg_row_copy.h"
#include "orientation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// libjpeg-turbo reads neither 12-bit nor lossless or hierarchical files, so these are refused
// by their frame header before it fails on them.
QString RefusalOf(const TJpegFrameHeader& frame) {
  switch (frame.Marker) {
    case 0xC3:
    case 0xC7:
    case 0xCB:
    case 0xCF:
      return QStringLiteral("lossless JPEG");
    case 0xC5:
    case 0xC6:
    case 0xCD:
    case 0xCE:
      return QStringLiteral("hierarchical JPEG");
    default:
      break;
  }
  if (frame.Precision != 0 && frame.Precision != 8)
    return QStringLiteral("%1-bit JPEG").arg(frame.Precision);
  return QString();
}

QString RefusalOf(const jpeg_decompress_struct& info) {
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
    return QStringLiteral("CMYK JPEG");
  if (info.num_components != 1 && info.num_components != 3)
    return QStringLiteral("JPEG of %1 components").arg(info.num_components);
  return QString();
}

// The mark as it lies in the stored picture of a photo of that orientation.
TScreenLayer StoredMark(const TScreenLayer& upright, int orientation, const QSize& storedSize) {
  const QRectF where(QRect(upright.Origin, upright.Pixels.size()));
  const QRect stored = UprightTransform(orientation, storedSize).inverted().mapRect(where).toRect();
  return {StoredImage(upright.Pixels.convertToFormat(QImage::Format_RGB32), orientation),
          stored.topLeft(), upright.Rule};
}

// The pixels of the picture that the mark changes: those under it that are not keyed out
// and not fully transparent.
QRect VisiblePart(const TScreenLayer& mark, const QSize& pictureSize) {
  const QRect inside = QRect(mark.Origin, mark.Pixels.size()) & QRect(QPoint(0, 0), pictureSize);
  if (inside.isEmpty()) return QRect();
  const QImage pixels = mark.Pixels.convertToFormat(QImage::Format_RGB32);
  int left = inside.right() + 1, right = inside.left() - 1;
  int top = inside.bottom() + 1, bottom = inside.top() - 1;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y - mark.Origin.y()));
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (mark.Rule.OpacityOf(row[x - mark.Origin.x()]) == 0) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  return left > right ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

double AreaOf(const QRect& rect) { return double(rect.width()) * double(rect.height()); }

// The MCUs whose decoded pixels read the marked MCUs' blocks: one MCU more on each side.
QRect ContextOf(const TJpegGeometry& geometry, const QRect& marked) {
  return marked.adjusted(-1, -1, 1, 1) & geometry.AllMcus();
}

// Burns the mark into the band's marked MCUs; the band holds their context as well, so
// that the pixels beneath the mark are exactly those of a full decode.
void BurnIntoBand(const TJpegGeometry& geometry, TBlockBand& band, const QRect& context,
                  const QRect& marked, const TScreenLayer& mark) {
  const QImage decoded = DecodeBand(geometry, band, context);
  const QRect bandPixels = geometry.PixelsOf(context);
  const QRect pixels = geometry.PixelsOf(marked);
  const TScreenLayer photo{decoded.copy(pixels.translated(-bandPixels.topLeft())), pixels.topLeft(),
                           TLayerRule{}};
  EncodeIntoBand(geometry, ComposeScreenRect(pixels, photo, 0, mark), marked, band);
}

constexpr std::array<int, 17> SavedMarkers = {
    JPEG_COM,       JPEG_APP0,      JPEG_APP0 + 1,  JPEG_APP0 + 2,  JPEG_APP0 + 3, JPEG_APP0 + 4,
    JPEG_APP0 + 5,  JPEG_APP0 + 6,  JPEG_APP0 + 7,  JPEG_APP0 + 8,  JPEG_APP0 + 9, JPEG_APP0 + 10,
    JPEG_APP0 + 11, JPEG_APP0 + 12, JPEG_APP0 + 13, JPEG_APP0 + 14, JPEG_APP0 + 15};

// Sets up the output like the photo: its critical parameters, its entropy coding (arithmetic
// or Huffman) and restart interval (jpegtran by default keeps only the first, and writes an
// arithmetic photo with Huffman codes), and none of the markers libjpeg would write itself,
// since the photo's own are copied. The data is written sequential, a
// progressive photo too (its progressive re-coding costs twice the pass), and Huffman data with
// the standard tables, which hold every code, in one pass.
void DescribeOutputLikeSource(jpeg_decompress_struct& source, jpeg_compress_struct& output) {
  jpeg_copy_critical_parameters(&source, &output);
  output.write_JFIF_header = FALSE;
  output.write_Adobe_marker = FALSE;
  output.arith_code = source.arith_code;
  output.optimize_coding = FALSE;
  output.restart_interval = source.restart_interval;
}

// Decodes every coefficient, replaces the marked blocks (the MCUs marked) and codes every
// coefficient anew.
QByteArray MarkByRecoding(const QByteArray& file, const TScreenLayer& mark, const QRect& marked) {
  JpegDecompressor source;
  jpeg_decompress_struct& info = source.Info();
  source.Run([&] {
    for (int marker : SavedMarkers) jpeg_save_markers(&info, marker, 0xFFFF);
  });
  source.ReadHeader(reinterpret_cast<const unsigned char*>(file.constData()),
                    std::size_t(file.size()));
  const TJpegGeometry geometry = TJpegGeometry::Of(info);
  TBlockBand band(geometry, ContextOf(geometry, marked));
  jvirt_barray_ptr* arrays = nullptr;
  source.Run([&] { arrays = jpeg_read_coefficients(&info); });
  const auto common = reinterpret_cast<j_common_ptr>(&info);
  source.Run([&] { CopyBlocksToBand(common, arrays, QPoint(0, 0), band.Mcus(), band); });
  BurnIntoBand(geometry, band, band.Mcus(), marked, mark);
  source.Run([&] { CopyBlocksFromBand(common, arrays, QPoint(0, 0), marked, band); });
  QByteArray output;
  JpegCompressor target(output);
  jpeg_compress_struct& out = target.Info();
  target.Run([&] {
    DescribeOutputLikeSource(info, out);
    jpeg_write_coefficients(&out, arrays);
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
      jpeg_write_marker(&out, m->marker, m->data, m->data_length);
    jpeg_finish_compress(&out);
  });
  return output;
}

}  // namespace

TScreenLayer InPhotoColours(TScreenLayer mark, const QByteArray& profile) {
  const TColourTransform fromSrgb = TColourTransform::FromSrgb(profile, TPixelLayout::Bgra);
  if (!fromSrgb) return mark;
  mark.Pixels = mark.Pixels.convertToFormat(QImage::Format_RGB32);
  fromSrgb.Convert(mark.Pixels);
  QImage key(1, 1, QImage::Format_RGB32);
  key.setPixel(0, 0, ColorToRgb(mark.Rule.Key));
  fromSrgb.Convert(key);
  mark.Rule.Key = RgbToColor(key.pixel(0, 0));
  return mark;
}

TJpegMarkResult MarkJpegLosslessly(const QByteArray& file, const TJpegMarkPlacement& place,
                                   TRowCopy rowCopy, double maxMarkedShare) {
  TJpegMarkResult result;
  result.Refusal = RefusalOf(FrameHeaderOf(file));
  if (!result.Done()) return result;
  JpegDecompressor header;
  jpeg_decompress_struct& info = header.Info();
  header.ReadCheckedHeader(file);
  result.Refusal = RefusalOf(info);
  if (!result.Done()) return result;
  const int orientation = ExifOrientation(SavedMarker(info, JPEG_APP0 + 1, "Exif"));
  const QSize stored(int(info.image_width), int(info.image_height));
  const QSize upright = orientation >= 5 ? stored.transposed() : stored;
  const TScreenLayer mark =
      InPhotoColours(StoredMark(place(upright), orientation, stored), header.IccProfile());
  const QRect visible = VisiblePart(mark, stored);
  if (visible.isEmpty()) {
    result.Jpeg = TBytePieces(file);
    return result;
  }
  const TJpegGeometry geometry = TJpegGeometry::Of(info);
  const QRect marked = geometry.McusOf(visible);
  const double share = AreaOf(marked) / AreaOf(geometry.AllMcus());
  if (share > maxMarkedShare) {
    result.Refusal = QStringLiteral("the mark covers %1 % of the picture's blocks")
                         .arg(std::lround(share * 100));
    return result;
  }
  if (rowCopy == TRowCopy::Allowed) {
    std::optional<TMarkedScan> scan =
        MarkByCopyingRows(file, info, geometry, marked, ContextOf(geometry, marked),
                          [&](TBlockBand& band, const QRect& context) {
                            BurnIntoBand(geometry, band, context, marked, mark);
                          });
    if (scan) {
      result.Jpeg = std::move(scan->Jpeg);
      result.Route = scan->Coding == TScanCoding::Copied ? TJpegMarkRoute::CopiedRows
                                                         : TJpegMarkRoute::ExtendedTables;
      return result;
    }
  }
  result.Jpeg = TBytePieces(MarkByRecoding(file, mark, marked));
  result.Route = TJpegMarkRoute::RecodedCoefficients;
  return result;
}
