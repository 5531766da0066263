#include "jpeg_preview.h"

#include "errors.h"
#include "exif_orientation.h"
#include "file_system.h"
#include "qt_edge.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>

// jpeglib.h after cstdio: it needs the types of stdio.h.
#include <jpeglib.h>

namespace {

int ScaledSide(int side, int eighths) { return (side * eighths + 7) / 8; }

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void ExitOnError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// Corrupt-data warnings still give a picture, as the rest of the file decodes.
void IgnoreMessage(j_common_ptr, int) {}

// Adobe CMYK is stored inverted: each byte is 255 minus the ink.
void CmykRowToRgb32(uchar* row, int width) {
  for (int x = 0; x < width; ++x) {
    uchar* p = row + 4 * x;
    const int c = p[0], m = p[1], y = p[2], k = p[3];
    p[0] = static_cast<uchar>(y * k / 255);
    p[1] = static_cast<uchar>(m * k / 255);
    p[2] = static_cast<uchar>(c * k / 255);
    p[3] = 255;
  }
}

// The orientation of the first APP1 that libjpeg kept and that names one other than upright.
int SavedOrientation(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 1) continue;
    const int orientation = ExifOrientation(marker->data, marker->data_length);
    if (orientation != 1) return orientation;
  }
  return 1;
}

// Kept free of objects with destructors: a libjpeg error leaves it through longjmp. Gives the
// stored pixels and, in orientation, how they turn to show the photo upright.
bool Decode(const uchar* data, std::size_t size, QSize maxArea,
            const std::function<bool()>* stillWanted, Preview* preview, int* orientation,
            char* message) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ExitOnError;
  errors.base.emit_message = IgnoreMessage;
  if (setjmp(errors.jump)) {
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  *orientation = SavedOrientation(info);
  const QSize picture(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
  // A photo turned a quarter fills the area with its stored sides swapped.
  if (SwapsSides(*orientation)) maxArea.transpose();
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  info.scale_num = static_cast<unsigned>(PreviewScaleEighths(picture, maxArea));
  info.scale_denom = 8;
  jpeg_start_decompress(&info);
  preview->pictureSize = picture;
  preview->image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                          QImage::Format_RGB32);
  if (preview->image.isNull()) {
    std::snprintf(message, JMSG_LENGTH_MAX, "Out of memory");
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    if (*stillWanted && !(*stillWanted)()) {
      preview->image = QImage();
      jpeg_destroy_decompress(&info);
      return true;
    }
    uchar* row = preview->image.scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
    if (cmyk) CmykRowToRgb32(row, preview->image.width());
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

QSize FitPreview(QSize picture, QSize area) {
  if (picture.width() <= area.width() && picture.height() <= area.height()) return picture;
  if (picture.isEmpty() || area.isEmpty()) return {0, 0};
  // Compare the aspect ratios in 64 bits: the side that meets the area first is the fitted one.
  const qint64 byWidth = qint64{picture.height()} * area.width();
  const qint64 byHeight = qint64{area.height()} * picture.width();
  if (byWidth <= byHeight) {
    return {area.width(), static_cast<int>(byWidth / picture.width())};
  }
  return {static_cast<int>(qint64{picture.width()} * area.height() / picture.height()),
          area.height()};
}

int PreviewScaleEighths(QSize picture, QSize area) {
  const QSize shown = FitPreview(picture, area);
  for (int eighths = 1; eighths < 8; ++eighths) {
    if (ScaledSide(picture.width(), eighths) >= shown.width() &&
        ScaledSide(picture.height(), eighths) >= shown.height()) {
      return eighths;
    }
  }
  return 8;
}

Preview DecodeJpegPreview(const FilePath& path, QSize maxArea,
                          const std::function<bool()>& stillWanted) {
  const InputFile file(path, InputFile::Use::kRegular);
  // Read, not mapped: another program may shorten the file while it decodes here, and a mapping
  // would then crash the program instead of giving a damaged picture.
  QFile device;
  device.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
  const QByteArray bytes = device.readAll();
  Preview preview;
  char message[JMSG_LENGTH_MAX] = {};
  int orientation = 1;
  if (!Decode(reinterpret_cast<const uchar*>(bytes.constData()),
              static_cast<std::size_t>(bytes.size()), maxArea, &stillWanted, &preview, &orientation,
              message)) {
    throw Exception(ToUtf8(QStringLiteral("Cannot show the picture of \"%1\": %2")
                               .arg(ToQString(path.text()), QString::fromLocal8Bit(message))));
  }
  preview.image = UprightImage(preview.image, orientation);
  if (SwapsSides(orientation)) preview.pictureSize.transpose();
  return preview;
}
