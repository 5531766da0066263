#include "codec_jpeg.h"

#include "codec_support.h"
#include "huge_pages.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <new>

#include <jpeglib.h>
// jerror.h after jpeglib.h: it needs its types.
#include <jerror.h>

DEFINE_GRAPHIC_CLASS(TJPEGImage)

namespace {

// libjpeg reports fatal errors through error_exit, which must not return. We jump back
// to the guarded call that started the work (RunGuarded) and turn the message into an
// exception there, so that no C++ exception ever unwinds through libjpeg's frames.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void FailWithText(j_common_ptr info, const char* text) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  std::snprintf(errors->message, sizeof errors->message, "%s", text);
  std::longjmp(errors->jump, 1);
}

[[noreturn]] void FailWithLibraryMessage(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// libjpeg pads a file that ends too early with grey and only warns; a cut-off file must
// not load as a picture, so that warning is fatal here. Other warnings (stray bytes
// between segments, common in camera files) are ignored, and nothing is printed.
void HandleMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) FailWithLibraryMessage(info);
}

void InstallErrors(JpegErrors& errors) {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = FailWithLibraryMessage;
  errors.manager.emit_message = HandleMessage;
  errors.message[0] = '\0';
}

// A step of libjpeg work, its failures thrown as EInvalidGraphic.
template <typename Step>
void Guarded(JpegErrors& errors, Step&& step) {
  RunGuarded(errors.jump, errors.message, step);
}

// A progressive file may declare any number of scans, each of which costs a pass over
// the whole picture; a forged one with millions of tiny scans would never finish.
constexpr int MaxProgressiveScans = 1000;

void LimitScans(j_common_ptr info) {
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > MaxProgressiveScans)
    FailWithText(info, "Too many scans in a progressive JPEG file");
}

// Rows are handed to libjpeg in batches, as many as its output buffer holds at once.
constexpr int RowsPerBatch = 16;

// CMYK pixels, in place, to the bytes blue, green, red, 255 of Format_RGB32. Adobe
// writers store the inks inverted (255 = no ink), which every CMYK JPEG in practice is.
void CmykRowToRgb32(uchar* row, int width, bool inverted) {
  for (int x = 0; x < width; ++x, row += 4) {
    int c = row[0], m = row[1], y = row[2], k = row[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    row[0] = uchar((y * k + 127) / 255);
    row[1] = uchar((m * k + 127) / 255);
    row[2] = uchar((c * k + 127) / 255);
    row[3] = 255;
  }
}

class JpegDecoder {
 public:
  JpegDecoder() {
    InstallErrors(FErrors);
    FInfo.err = &FErrors.manager;
    Guarded(FErrors, [&] { jpeg_create_decompress(&FInfo); });
    FCreated = true;
    FProgress.progress_monitor = LimitScans;
    FInfo.progress = &FProgress;
  }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  ~JpegDecoder() {
    if (FCreated) jpeg_destroy_decompress(&FInfo);
  }

  QImage Decode(const QByteArray& data) {
    Guarded(FErrors, [&] {
      jpeg_mem_src(&FInfo, reinterpret_cast<const unsigned char*>(data.constData()),
                   static_cast<unsigned long>(data.size()));
      jpeg_read_header(&FInfo, TRUE);
    });
    CheckPictureSize(FInfo.image_width, FInfo.image_height);
    const bool cmyk = FInfo.jpeg_color_space == JCS_CMYK || FInfo.jpeg_color_space == JCS_YCCK;
    // Grey and colour files convert straight into the bitmap's byte order; CMYK has the
    // same four bytes a pixel and is converted in place row by row.
    FInfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    QImage image(int(FInfo.image_width), int(FInfo.image_height), QImage::Format_RGB32);
    if (image.isNull()) throw std::bad_alloc();
    AdviseHugePages(image.bits(), std::size_t(image.sizeInBytes()));
    const bool inverted = FInfo.saw_Adobe_marker;
    Guarded(FErrors, [&] {
      jpeg_start_decompress(&FInfo);
      while (FInfo.output_scanline < FInfo.output_height) {
        const int first = int(FInfo.output_scanline);
        const int count = std::min<int>(RowsPerBatch, int(FInfo.output_height) - first);
        JSAMPROW rows[RowsPerBatch];
        for (int i = 0; i < count; ++i) rows[i] = image.scanLine(first + i);
        const int read = int(jpeg_read_scanlines(&FInfo, rows, JDIMENSION(count)));
        if (cmyk)
          for (int i = 0; i < read; ++i) CmykRowToRgb32(rows[i], image.width(), inverted);
      }
    });
    return image;
  }

 private:
  JpegErrors FErrors;
  jpeg_decompress_struct FInfo{};
  jpeg_progress_mgr FProgress{};
  bool FCreated = false;
};

// A libjpeg destination that grows a QByteArray, so the compressed bytes need no
// further copy and nothing is left to free when the encoder fails half-way.
struct ByteArrayDestination {
  jpeg_destination_mgr manager;
  QByteArray* bytes;
};

constexpr qsizetype InitialDestinationSize = 64 * 1024;

void PointAtFreeSpace(ByteArrayDestination& destination, qsizetype used) {
  destination.manager.next_output_byte =
      reinterpret_cast<JOCTET*>(destination.bytes->data()) + used;
  destination.manager.free_in_buffer = size_t(destination.bytes->size() - used);
}

void GrowDestinationTo(j_compress_ptr info, qsizetype used, qsizetype size) {
  auto* destination = reinterpret_cast<ByteArrayDestination*>(info->dest);
  bool grown = true;
  try {
    destination->bytes->resize(size);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) FailWithText(reinterpret_cast<j_common_ptr>(info), "Not enough memory");
  PointAtFreeSpace(*destination, used);
}

void StartDestination(j_compress_ptr info) { GrowDestinationTo(info, 0, InitialDestinationSize); }

boolean EmptyDestination(j_compress_ptr info) {
  const qsizetype size = reinterpret_cast<ByteArrayDestination*>(info->dest)->bytes->size();
  GrowDestinationTo(info, size, size * 2);
  return TRUE;
}

void TerminateDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<ByteArrayDestination*>(info->dest);
  destination->bytes->resize(destination->bytes->size() -
                             qsizetype(destination->manager.free_in_buffer));
}

class JpegEncoder {
 public:
  explicit JpegEncoder(QByteArray& output) {
    InstallErrors(FErrors);
    FInfo.err = &FErrors.manager;
    Guarded(FErrors, [&] { jpeg_create_compress(&FInfo); });
    FCreated = true;
    FDestination.manager.init_destination = StartDestination;
    FDestination.manager.empty_output_buffer = EmptyDestination;
    FDestination.manager.term_destination = TerminateDestination;
    FDestination.bytes = &output;
    FInfo.dest = &FDestination.manager;
  }
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;
  ~JpegEncoder() {
    if (FCreated) jpeg_destroy_compress(&FInfo);
  }

  // pixels is Format_RGB32 or Format_BGR888.
  void Compress(const QImage& pixels, int quality) {
    const bool fourBytes = pixels.format() == QImage::Format_RGB32;
    Guarded(FErrors, [&] {
      FInfo.image_width = JDIMENSION(pixels.width());
      FInfo.image_height = JDIMENSION(pixels.height());
      FInfo.input_components = fourBytes ? 4 : 3;
      FInfo.in_color_space = fourBytes ? JCS_EXT_BGRX : JCS_EXT_BGR;
      jpeg_set_defaults(&FInfo);
      jpeg_set_quality(&FInfo, quality, TRUE);
      jpeg_start_compress(&FInfo, TRUE);
      while (FInfo.next_scanline < FInfo.image_height) {
        const int first = int(FInfo.next_scanline);
        const int count = std::min<int>(RowsPerBatch, pixels.height() - first);
        JSAMPROW rows[RowsPerBatch];
        for (int i = 0; i < count; ++i)
          rows[i] = const_cast<uchar*>(pixels.constScanLine(first + i));
        jpeg_write_scanlines(&FInfo, rows, JDIMENSION(count));
      }
      jpeg_finish_compress(&FInfo);
    });
  }

 private:
  JpegErrors FErrors;
  jpeg_compress_struct FInfo{};
  ByteArrayDestination FDestination{};
  bool FCreated = false;
};

// The bitmap's pixels in a byte order libjpeg reads directly.
QImage PixelsForCompression(const TBitmap& source) {
  const QImage& image = source.Image();
  if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_BGR888)
    return image;
  return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

void TJPEGImage::DecodeFile(const QByteArray& data) { SetImage(JpegDecoder().Decode(data), false); }

void TJPEGImage::Compress(const TBitmap& source, int quality) {
  CheckEncodable(source);
  const QImage pixels = PixelsForCompression(source);
  QByteArray compressed;
  JpegEncoder(compressed).Compress(pixels, quality);
  SetData(compressed);
  SetImage(pixels.format() == QImage::Format_RGB32 ? pixels
                                                   : pixels.convertToFormat(QImage::Format_RGB32),
           false);
}
