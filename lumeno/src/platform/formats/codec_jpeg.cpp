#include "codec_jpeg.h"

#include "codec_support.h"
#include "colour_profile.h"
#include "file_io.h"
#include "file_name.h"
#include "jpeg_library.h"
#include "orientation.h"
#include "picture_memory.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <new>

DEFINE_GRAPHIC_CLASS(TJPEGImage)

namespace {

// Rows are handed to libjpeg in batches, as many as its output buffer holds at once.
constexpr int RowsPerBatch = 16;

// The progressive copy's scans: spectral selection alone, as successive-approximation
// refinement scans cost most of a progressive encode while saving little. Splitting the luma
// AC band in three lets each band's optimised table fit its statistics; a 24 MP photo comes
// out no larger than under libjpeg's standard progression, at about 0.6 of its encoding time
// (lumeno/bench/progressive_ab.sh). The copy always has the three components Y, Cb and Cr.
constexpr jpeg_scan_info kProgressiveScans[] = {
    {3, {0, 1, 2, 0}, 0, 0, 0, 0},    // every component's DC, interleaved: the first look
    {1, {0, 0, 0, 0}, 1, 2, 0, 0},    // luma, the lowest frequencies
    {1, {0, 0, 0, 0}, 3, 9, 0, 0},    // luma, the middle ones
    {1, {0, 0, 0, 0}, 10, 63, 0, 0},  // luma, the rest
    {1, {1, 0, 0, 0}, 1, 63, 0, 0},   // blue chroma
    {1, {2, 0, 0, 0}, 1, 63, 0, 0},   // red chroma
};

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

class JpegDecoder : public JpegDecompressor {
 public:
  // The upright picture: the EXIF orientation applied, an embedded profile converted to sRGB
  // unless keepsColours says the pixels stay in it.
  QImage Decode(const QByteArray& data, const TKeepsColours& keepsColours) {
    ReadCheckedHeader(data);
    return UprightImage(DecodePixels(keepsColours),
                        ExifOrientation(SavedMarker(FInfo, JPEG_APP0 + 1, "Exif")));
  }

 private:
  QImage DecodePixels(const TKeepsColours& keepsColours) {
    const bool cmyk = FInfo.jpeg_color_space == JCS_CMYK || FInfo.jpeg_color_space == JCS_YCCK;
    // Grey and colour files convert straight into the bitmap's byte order; CMYK has the
    // same four bytes a pixel and is converted in place row by row.
    FInfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    QImage image =
        NewPicture(int(FInfo.image_width), int(FInfo.image_height), QImage::Format_RGB32);
    const bool inverted = FInfo.saw_Adobe_marker;
    const QByteArray profile = IccProfile();
    const bool kept = !cmyk && keepsColours(profile);
    const TColourTransform toSrgb =
        kept ? TColourTransform()
             : TColourTransform::ToSrgb(profile, !cmyk      ? TPixelLayout::Bgra
                                                 : inverted ? TPixelLayout::InvertedCmyk
                                                            : TPixelLayout::Cmyk);
    TRowConversion conversion(toSrgb, image);
    Guarded(FErrors, [&] {
      jpeg_start_decompress(&FInfo);
      while (FInfo.output_scanline < FInfo.output_height) {
        const int first = int(FInfo.output_scanline);
        const int count = std::min<int>(RowsPerBatch, int(FInfo.output_height) - first);
        JSAMPROW rows[RowsPerBatch];
        for (int i = 0; i < count; ++i) rows[i] = image.scanLine(first + i);
        const int read = int(jpeg_read_scanlines(&FInfo, rows, JDIMENSION(count)));
        if (cmyk && !toSrgb)
          for (int i = 0; i < read; ++i) CmykRowToRgb32(rows[i], image.width(), inverted);
        conversion.Decoded(first + read);
      }
    });
    conversion.Finish();
    return image;
  }
};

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

class JpegEncoder : public JpegCompressor {
 public:
  using JpegCompressor::JpegCompressor;

  // pixels is Format_RGB32 or Format_BGR888, in the colours of the ICC profile (none for
  // sRGB); the segments are written after the encoder's own, the profile after them.
  void Compress(const QImage& pixels, int quality, const QByteArray& profile,
                const QList<TJpegSegment>& segments = {},
                TJpegCoding coding = TJpegCoding::Baseline) {
    const bool fourBytes = pixels.format() == QImage::Format_RGB32;
    Guarded(FErrors, [&] {
      FInfo.image_width = JDIMENSION(pixels.width());
      FInfo.image_height = JDIMENSION(pixels.height());
      FInfo.input_components = fourBytes ? 4 : 3;
      FInfo.in_color_space = fourBytes ? JCS_EXT_BGRX : JCS_EXT_BGR;
      jpeg_set_defaults(&FInfo);
      jpeg_set_quality(&FInfo, quality, TRUE);
      if (coding == TJpegCoding::Progressive) {
        FInfo.scan_info = kProgressiveScans;
        FInfo.num_scans = int(std::size(kProgressiveScans));
        FInfo.optimize_coding = TRUE;
      }
      jpeg_start_compress(&FInfo, TRUE);
      for (const TJpegSegment& segment : segments)
        jpeg_write_marker(&FInfo, segment.Marker,
                          reinterpret_cast<const JOCTET*>(segment.Payload.constData()),
                          unsigned(segment.Payload.size()));
      if (!profile.isEmpty())
        jpeg_write_icc_profile(&FInfo, reinterpret_cast<const JOCTET*>(profile.constData()),
                               unsigned(profile.size()));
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
};

// The bitmap's pixels in a byte order libjpeg reads directly.
QImage PixelsForCompression(const TBitmap& source) {
  const QImage& image = source.Image();
  if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_BGR888)
    return image;
  return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

void TJPEGImage::DecodeFile(const QByteArray& data) {
  const TKeepsColours keepsColours = [this](const QByteArray& profile) {
    return KeepsColoursOf(profile);
  };
  SetImage(JpegDecoder().Decode(data, keepsColours), false);
}

void TJPEGImage::Compress(const TBitmap& source, int quality) {
  CheckEncodable(source);
  const QImage pixels = PixelsForCompression(source);
  QByteArray compressed;
  JpegEncoder(compressed).Compress(pixels, quality, source.PixelProfile());
  SetData(compressed);
  SetImage(pixels.format() == QImage::Format_RGB32 ? pixels
                                                   : pixels.convertToFormat(QImage::Format_RGB32),
           false);
}

void SaveBitmapAsJpeg(const TBitmap& source, int quality, const QString& fileName,
                      const QList<TJpegSegment>& segments, TJpegCoding coding) {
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
      JpegEncoder(destination.manager)
          .Compress(pixels, quality, source.PixelProfile(), segments, coding);
    } catch (const EInvalidGraphic&) {
      if (destination.failure) std::rethrow_exception(destination.failure);
      throw;
    }
  });
}

TJpegCoding CodingToKeep(const QString& fileName) {
  std::FILE* file = std::fopen(FileNameBytes(fileName).constData(), "rb");
  if (!file) return TJpegCoding::Baseline;
  bool progressive = false;
  try {
    JpegDecompressor header;
    header.Run([&] {
      jpeg_stdio_src(&header.Info(), file);
      jpeg_read_header(&header.Info(), TRUE);
    });
    progressive = header.Info().progressive_mode;
  } catch (const EInvalidGraphic&) {
    // Not a JPEG, or not one libjpeg reads: its copy is coded as any picture's is.
  }
  std::fclose(file);
  return progressive ? TJpegCoding::Progressive : TJpegCoding::Baseline;
}
