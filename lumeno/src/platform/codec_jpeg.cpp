#include "codec_jpeg.h"

#include "codec_support.h"
#include "colour_profile.h"
#include "file_io.h"
#include "huge_pages.h"
#include "orientation.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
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

// Every scan of a progressive file is a pass over the whole picture, so the work grows with
// scans x pixels; a forged file of many tiny scans over a large picture would run for minutes.
// The bound lets the largest picture have 16 scans (libjpeg writes 10, camera files fewer) and a
// 24-megapixel photo more than 150.
constexpr std::int64_t MaxScanPixels = MaxPicturePixels * 16;
// Each scan costs at least its segment's parsing, however small the picture.
constexpr std::int64_t MinScanPixels = 256 * 256;

// The scans a JPEG file's first picture declares, found by walking its marker segments and
// the entropy-coded data behind each start of scan up to the end of the picture.
std::int64_t CountScans(const QByteArray& data) {
  const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
  const qsizetype size = data.size();
  std::int64_t scans = 0;
  qsizetype at = 2;  // after the start of image
  while (at + 4 <= size) {
    if (bytes[at] != 0xFF) return scans;  // damaged: libjpeg says what is wrong
    const uchar marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9) return scans;  // end of image
    at += 2 + ((bytes[at + 2] << 8) | bytes[at + 3]);
    if (marker != 0xDA) continue;
    ++scans;
    // Entropy-coded data: 0xFF is followed by a stuffed 0 or a restart marker inside it.
    while (at + 1 < size &&
           !(bytes[at] == 0xFF && bytes[at + 1] != 0 && (bytes[at + 1] & 0xF8) != 0xD0))
      ++at;
  }
  return scans;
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
  }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  ~JpegDecoder() {
    if (FCreated) jpeg_destroy_decompress(&FInfo);
  }

  // The upright picture in sRGB: the EXIF orientation applied, an embedded profile converted.
  QImage Decode(const QByteArray& data) {
    Guarded(FErrors, [&] {
      jpeg_mem_src(&FInfo, reinterpret_cast<const unsigned char*>(data.constData()),
                   static_cast<unsigned long>(data.size()));
      jpeg_save_markers(&FInfo, JPEG_APP0 + 1, 0xFFFF);
      jpeg_save_markers(&FInfo, JPEG_APP0 + 2, 0xFFFF);
      jpeg_read_header(&FInfo, TRUE);
    });
    CheckPictureSize(FInfo.image_width, FInfo.image_height);
    const std::int64_t pixels =
        std::max(std::int64_t(FInfo.image_width) * FInfo.image_height, MinScanPixels);
    const std::int64_t scans = CountScans(data);
    if (scans * pixels > MaxScanPixels)
      throw EInvalidGraphic(
          QStringLiteral("%1 scans over %2 x %3 pixels are more decoding work than a JPEG "
                         "picture is allowed (%4 scans at this size)")
              .arg(scans)
              .arg(FInfo.image_width)
              .arg(FInfo.image_height)
              .arg(MaxScanPixels / pixels));
    return UprightImage(DecodePixels(), ExifOrientation(MarkerData(JPEG_APP0 + 1, "Exif")));
  }

 private:
  // The payload of the first saved marker of the type that begins with the signature.
  QByteArray MarkerData(int type, const char* signature) const {
    for (jpeg_saved_marker_ptr marker = FInfo.marker_list; marker; marker = marker->next) {
      const QByteArray payload = QByteArray::fromRawData(
          reinterpret_cast<const char*>(marker->data), qsizetype(marker->data_length));
      if (marker->marker == type && payload.startsWith(signature)) return payload;
    }
    return {};
  }

  // The ICC profile, which large profiles spread over several APP2 segments.
  QByteArray IccProfile() {
    JOCTET* bytes = nullptr;
    unsigned int length = 0;
    Guarded(FErrors, [&] { jpeg_read_icc_profile(&FInfo, &bytes, &length); });
    const QByteArray profile(reinterpret_cast<const char*>(bytes), qsizetype(bytes ? length : 0));
    std::free(bytes);
    return profile;
  }

  QImage DecodePixels() {
    const bool cmyk = FInfo.jpeg_color_space == JCS_CMYK || FInfo.jpeg_color_space == JCS_YCCK;
    // Grey and colour files convert straight into the bitmap's byte order; CMYK has the
    // same four bytes a pixel and is converted in place row by row.
    FInfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    QImage image(int(FInfo.image_width), int(FInfo.image_height), QImage::Format_RGB32);
    if (image.isNull()) throw std::bad_alloc();
    AdviseHugePages(image.bits(), std::size_t(image.sizeInBytes()));
    const bool inverted = FInfo.saw_Adobe_marker;
    const QByteArray profile = IccProfile();
    const TColourTransform toSrgb =
        TColourTransform::ToSrgb(profile, !cmyk      ? TPixelLayout::Bgra
                                          : inverted ? TPixelLayout::InvertedCmyk
                                                     : TPixelLayout::Cmyk);
    Guarded(FErrors, [&] {
      jpeg_start_decompress(&FInfo);
      while (FInfo.output_scanline < FInfo.output_height) {
        const int first = int(FInfo.output_scanline);
        const int count = std::min<int>(RowsPerBatch, int(FInfo.output_height) - first);
        JSAMPROW rows[RowsPerBatch];
        for (int i = 0; i < count; ++i) rows[i] = image.scanLine(first + i);
        const int read = int(jpeg_read_scanlines(&FInfo, rows, JDIMENSION(count)));
        for (int i = 0; i < read; ++i) {
          if (toSrgb)
            toSrgb.Convert(rows[i], image.width());
          else if (cmyk)
            CmykRowToRgb32(rows[i], image.width(), inverted);
        }
      }
    });
    return image;
  }

  JpegErrors FErrors;
  jpeg_decompress_struct FInfo{};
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

// A libjpeg destination that writes to a file as the bytes come, through a small buffer.
// A failed write cannot unwind through libjpeg: it is kept here and thrown once libjpeg's
// frames are left.
struct FileDestination {
  jpeg_destination_mgr manager;
  TFileStream* file;
  QByteArray buffer;
  std::exception_ptr failure;
};

constexpr qsizetype FileDestinationBuffer = 64 * 1024;

void PointAtBuffer(FileDestination& destination) {
  destination.manager.next_output_byte = reinterpret_cast<JOCTET*>(destination.buffer.data());
  destination.manager.free_in_buffer = size_t(destination.buffer.size());
}

void WriteOut(j_compress_ptr info, qsizetype size) {
  auto* destination = reinterpret_cast<FileDestination*>(info->dest);
  try {
    destination->file->Write(destination->buffer.constData(), size);
  } catch (...) {
    destination->failure = std::current_exception();
  }
  if (destination->failure) FailWithText(reinterpret_cast<j_common_ptr>(info), "write failed");
  PointAtBuffer(*destination);
}

void StartFileDestination(j_compress_ptr info) {
  PointAtBuffer(*reinterpret_cast<FileDestination*>(info->dest));
}

boolean EmptyFileDestination(j_compress_ptr info) {
  WriteOut(info, FileDestinationBuffer);
  return TRUE;
}

void TerminateFileDestination(j_compress_ptr info) {
  WriteOut(info, FileDestinationBuffer - qsizetype(info->dest->free_in_buffer));
}

class JpegEncoder {
 public:
  // destination stays the caller's and must outlive the encoder.
  explicit JpegEncoder(jpeg_destination_mgr& destination) {
    InstallErrors(FErrors);
    FInfo.err = &FErrors.manager;
    Guarded(FErrors, [&] { jpeg_create_compress(&FInfo); });
    FCreated = true;
    FInfo.dest = &destination;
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
  ByteArrayDestination destination{};
  destination.manager.init_destination = StartDestination;
  destination.manager.empty_output_buffer = EmptyDestination;
  destination.manager.term_destination = TerminateDestination;
  destination.bytes = &compressed;
  JpegEncoder(destination.manager).Compress(pixels, quality);
  SetData(compressed);
  SetImage(pixels.format() == QImage::Format_RGB32 ? pixels
                                                   : pixels.convertToFormat(QImage::Format_RGB32),
           false);
}

void SaveBitmapAsJpeg(const TBitmap& source, int quality, const QString& fileName) {
  if (source.Empty()) throw EInvalidOperation(QStringLiteral("Cannot save an empty picture"));
  const QImage pixels = PixelsForCompression(source);
  SaveStreamToFile(fileName, [&](TFileStream& file) {
    FileDestination destination{};
    destination.manager.init_destination = StartFileDestination;
    destination.manager.empty_output_buffer = EmptyFileDestination;
    destination.manager.term_destination = TerminateFileDestination;
    destination.file = &file;
    destination.buffer.resize(FileDestinationBuffer);
    try {
      JpegEncoder(destination.manager).Compress(pixels, quality);
    } catch (const EInvalidGraphic&) {
      if (destination.failure) std::rethrow_exception(destination.failure);
      throw;
    }
  });
}
