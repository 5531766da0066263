/*
 * Checks the reading and writing of JPEG files through TJPEGImage against one small synthetic
 * picture. For reading, libjpeg encodes the picture in several colour layouts, and the decoded
 * pixels are compared with the formula they came from; damaged or oversized inputs are made by
 * cutting such files or patching their header bytes. For writing, the compressed bytes are
 * examined segment by segment, decoded again, compared with the output of the cjpeg tool and saved
 * to disk. HeaderSegments gives the byte offsets used both for patching files and for inspecting
 * them.
 */
#include "codec_jpeg.h"
#include "codec_test_support.h"
#include "jpeg_markers.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr auto Load = Decoded<TJPEGImage>;

// A smooth colour picture that JPEG keeps close.
QRgb SourceColour(int x, int y) { return qRgb(x * 4, y * 5, 255 - x * 2); }
// These bounds keep each channel within a byte: red reaches 47 * 4 = 188, green 39 * 5 = 195, and
// blue falls to 255 - 94 = 161. From a width of 65 on, x * 4 would pass 255 and wrap, putting a
// hard edge into the picture that JPEG does not keep close.
constexpr int SourceWidth = 48, SourceHeight = 40;

QImage SourcePicture() {
  QImage image(SourceWidth, SourceHeight, QImage::Format_RGB32);
  for (int y = 0; y < SourceHeight; ++y)
    for (int x = 0; x < SourceWidth; ++x) image.setPixel(x, y, SourceColour(x, y));
  return image;
}

// Files of the kinds other writers make, written with libjpeg itself.
enum class Kind { Grey, Colour, AdobeCmyk, AdobeYcck };

// One file to write. The name only labels failures; kind and progressive decide the bytes.
struct FileSpec {
  const char* name;
  Kind kind;
  bool progressive;
};

// Inverted CMYK with K = 255 - max(R, G, B), the way Adobe writers store it, so that
// decoding gives back the source colour.
std::vector<JSAMPLE> SourceSamples(Kind kind, int y) {
  std::vector<JSAMPLE> row;
  for (int x = 0; x < SourceWidth; ++x) {
    const QRgb c = SourceColour(x, y);
    if (kind == Kind::Grey) {
      row.push_back(JSAMPLE(qGray(c)));
    } else if (kind == Kind::Colour) {
      row.insert(row.end(), {JSAMPLE(qRed(c)), JSAMPLE(qGreen(c)), JSAMPLE(qBlue(c))});
    } else {
      // K is stored inverted, so the sample is the maximum itself, and the 1 keeps black from
      // dividing by zero. At (10, 10) the colour is 40, 50, 235: k is 235 and red is stored as 40
      // * 255 / 235 = 43, which decodes to 43 * 235 / 255, about 40.
      const int k = std::max({qRed(c), qGreen(c), qBlue(c), 1});
      row.insert(row.end(), {JSAMPLE(qRed(c) * 255 / k), JSAMPLE(qGreen(c) * 255 / k),
                             JSAMPLE(qBlue(c) * 255 / k), JSAMPLE(k)});
    }
  }
  return row;
}

// Returns a complete file held in memory. The standard error handler ends the process on a libjpeg
// error, so a failure here does not come back as an empty result.
QByteArray WriteWithLibjpeg(const FileSpec& spec) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself and may replace it as the file grows,
  // so buffer and size are only final after jpeg_finish_compress.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = SourceWidth;
  info.image_height = SourceHeight;
  const bool cmyk = spec.kind == Kind::AdobeCmyk || spec.kind == Kind::AdobeYcck;
  info.input_components = spec.kind == Kind::Grey ? 1 : cmyk ? 4 : 3;
  info.in_color_space = spec.kind == Kind::Grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  // The defaults depend on in_color_space, so it is set above. They also overwrite earlier
  // choices, so colour space, quality and progression follow.
  jpeg_set_defaults(&info);
  if (cmyk) jpeg_set_colorspace(&info, spec.kind == Kind::AdobeCmyk ? JCS_CMYK : JCS_YCCK);
  jpeg_set_quality(&info, 95, TRUE);
  // The scan script is built from the components and colour space chosen so far, so this comes
  // after jpeg_set_colorspace.
  if (spec.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  for (int y = 0; y < SourceHeight; ++y) {
    std::vector<JSAMPLE> row = SourceSamples(spec.kind, y);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The bytes are copied before the free below. jpeg_destroy_compress does not release this
  // buffer, which belongs to the caller.
  QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
  std::free(buffer);
  return bytes;
}

// Uses the same qGray values that SourceSamples feeds to the encoder, so any difference comes from
// the JPEG coding and not from the grey conversion.
QImage GreySourcePicture() {
  QImage image = SourcePicture();
  for (int y = 0; y < SourceHeight; ++y)
    for (int x = 0; x < SourceWidth; ++x) {
      const int grey = qGray(SourceColour(x, y));
      image.setPixel(x, y, qRgb(grey, grey, grey));
    }
  return image;
}

// The worst error of any colour channel at any pixel; alpha is not compared. The loops run over
// the size of image, so reference must be at least as large.
int LargestDifference(const QImage& image, const QImage& reference) {
  int largest = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb want = reference.pixel(x, y);
      const QRgb got = image.pixel(x, y);
      largest =
          std::max({largest, std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                    std::abs(qBlue(got) - qBlue(want))});
    }
  return largest;
}

TEST(JpegReadTest, DecodesEveryKindIntoOpaque32BitPixelsCloseToTheSource) {
  const FileSpec specs[] = {
      {"grey", Kind::Grey, false},
      {"grey progressive", Kind::Grey, true},
      {"colour", Kind::Colour, false},
      {"colour progressive", Kind::Colour, true},
      {"Adobe CMYK", Kind::AdobeCmyk, false},
      {"Adobe YCCK", Kind::AdobeYcck, false},
      {"Adobe CMYK progressive", Kind::AdobeCmyk, true},
  };
  for (const FileSpec& spec : specs) {
    SCOPED_TRACE(spec.name);
    const QByteArray file = WriteWithLibjpeg(spec);
    const TJPEGImage jpeg = Load(file);
    ASSERT_EQ(jpeg.Image().format(), QImage::Format_RGB32);
    EXPECT_EQ(jpeg.Width(), SourceWidth);
    EXPECT_EQ(jpeg.Height(), SourceHeight);
    EXPECT_FALSE(jpeg.Transparent());
    EXPECT_LE(LargestDifference(jpeg.Image(),
                                spec.kind == Kind::Grey ? GreySourcePicture() : SourcePicture()),
              12);
    EXPECT_EQ(jpeg.Image().pixel(5, 5) >> 24, 0xFFu);
    // The object keeps the file's own bytes and does not encode the picture again.
    EXPECT_EQ(jpeg.Data(), file);
  }
}

// Marker segments of a JPEG file up to the first scan: (marker, offset of its data).
std::vector<std::pair<int, qsizetype>> Segments(const QByteArray& file) {
  std::vector<std::pair<int, qsizetype>> segments;
  for (const TJpegMarkerSegment& segment : HeaderSegments(file, file.size()))
    segments.emplace_back(segment.Marker, segment.Data());
  return segments;
}

// Changes only the size the frame header claims and leaves the scan data as it was, so a huge
// picture costs no more than a small file. Each size is two bytes, high byte first, after the
// precision byte: 16000 is 0x3E80, written as 3E 80.
QByteArray WithFrameSize(QByteArray file, int width, int height) {
  for (const auto& [marker, data] : Segments(file))
    if (marker == kJpegSof0 || marker == kJpegSof2) {
      file[data + 1] = char(height >> 8);
      file[data + 2] = char(height);
      file[data + 3] = char(width >> 8);
      file[data + 4] = char(width);
    }
  return file;
}

TEST(JpegReadTest, RejectsDamagedFilesWithTheReason) {
  const QByteArray good = WriteWithLibjpeg({"colour", Kind::Colour, false});
  const QByteArray progressive = WriteWithLibjpeg({"colour", Kind::Colour, true});
  ExpectRejected<TJPEGImage>({
      {"empty", QByteArray(), "Empty input file"},
      {"text", QByteArray("this is no picture"), "Not a JPEG file"},
      {"cut in the header", good.left(100), "Premature end of JPEG file"},
      {"cut in the scan", good.left(good.size() / 2), "Premature end of JPEG file"},
      {"progressive cut short", progressive.left(progressive.size() * 3 / 4),
       "Premature end of JPEG file"},
      {"too large", WithFrameSize(good, 60000, 60000), "exceeds the limit"},
  });
}

// The file with its scans, all that lies between the first start of scan and the end of image,
// given `times` times over.
QByteArray WithScansRepeated(const QByteArray& file, int times) {
  // The walk ends at the start of scan, so the last segment is the first scan. Its data begins
  // after two marker bytes and two length bytes, hence the 4.
  const qsizetype firstScan = Segments(file).back().second - 4;
  const QByteArray scans = file.mid(firstScan, file.size() - 2 - firstScan);
  return file.left(firstScan) + scans.repeated(times) + file.right(2);
}

// Each scan of a progressive file is a pass over the whole picture: 990 scans over a
// 16000 x 16000 picture would take libjpeg minutes. The work is counted before any of it.
TEST(JpegReadTest, RefusesProgressiveFilesWhoseScansAreTooMuchWorkForTheirSize) {
  // The file has 10 scans, so 99 copies make 990 and 2 copies make 20. The number allowed depends
  // on the picture's size: 20 are refused at 16000 x 16000, while 3000 x 3000 allows 477.
  const QByteArray progressive = WriteWithLibjpeg({"colour", Kind::Colour, true});
  const QByteArray large = WithFrameSize(progressive, 16000, 16000);
  ExpectRejected<TJPEGImage>({
      {"990 scans, 16000 x 16000", WithScansRepeated(large, 99),
       "990 scans over 16000 x 16000 pixels"},
      {"20 scans, 16000 x 16000", WithScansRepeated(large, 2), "20 scans over 16000 x 16000"},
      {"990 scans, 3000 x 3000", WithScansRepeated(WithFrameSize(progressive, 3000, 3000), 99),
       "(477 scans at this size)"},
  });
}

TBitmap SourceBitmap(TPixelFormat format) {
  TBitmap bitmap;
  bitmap.SetImage(SourcePicture());
  bitmap.SetPixelFormat(format);
  return bitmap;
}

TEST(JpegWriteTest, CompressesBaselineWithDefaultSamplingFromEveryPixelFormat) {
  for (const TPixelFormat format : {pf32bit, pf24bit, pf16bit, pf8bit}) {
    SCOPED_TRACE(format);
    TJPEGImage jpeg;
    jpeg.Compress(SourceBitmap(format), 90);
    const QByteArray& file = jpeg.Data();
    ASSERT_TRUE(file.startsWith("\xFF\xD8"));
    // Without this flag a file with no baseline frame would skip the checks in the loop and pass.
    bool baselineFrame = false;
    for (const auto& [marker, data] : Segments(file)) {
      EXPECT_FALSE(IsFrameMarker(marker) && marker != kJpegSof0) << "frame type " << marker;
      if (marker != kJpegSof0) continue;
      baselineFrame = true;
      // After precision, height and width, byte 5 is the component count. Three bytes follow for
      // each component: id, sampling, quantisation table. The sampling bytes are therefore at 7,
      // 10 and 13, with the horizontal factor in the high four bits and the vertical in the low
      // four.
      ASSERT_EQ(file[data + 5], 3) << "three colour components";
      EXPECT_EQ(uchar(file[data + 7]), 0x22) << "luma sampled 2 x 2 (4:2:0)";
      EXPECT_EQ(uchar(file[data + 10]), 0x11);
      EXPECT_EQ(uchar(file[data + 13]), 0x11);
    }
    EXPECT_TRUE(baselineFrame);
    EXPECT_EQ(jpeg.Width(), SourceWidth);
    if (format == pf8bit) continue;  // palette reduction dithers, which JPEG blurs
    // The reference is the bitmap after its format change, so colour precision lost in pf16bit
    // does not count as JPEG error.
    const TBitmap source = SourceBitmap(format);
    EXPECT_LE(LargestDifference(Load(file).Image(), source.Image()), 12);
  }
}

TEST(JpegWriteTest, Quality90MatchesCjpegOfTheSamePixels) {
  QTemporaryDir folder;
  const QString ppm = folder.filePath("source.ppm");
  ASSERT_TRUE(SourcePicture().save(ppm, "PPM"));
  QProcess cjpeg;
  // Given no output name, cjpeg writes the file to standard output. The match is byte for byte, so
  // tables, sampling and header segments must agree as well as the pixels.
  cjpeg.start("cjpeg", {"-quality", "90", ppm});
  ASSERT_TRUE(cjpeg.waitForFinished()) << "cjpeg (libjpeg-turbo-progs) is needed";
  TJPEGImage jpeg;
  jpeg.Compress(SourceBitmap(pf32bit), 90);
  EXPECT_EQ(jpeg.Data(), cjpeg.readAllStandardOutput());
}

TEST(JpegWriteTest, SavesTheCompressedBytesAndRefusesEmptyPictures) {
  QTemporaryDir folder;
  TJPEGImage jpeg;
  // Has to come before the first successful Compress, while there are no bytes to save.
  EXPECT_THROW(jpeg.SaveToFile(folder.filePath("nothing.jpg")), EInvalidOperation);
  EXPECT_THROW(jpeg.Compress(TBitmap(), 90), EInvalidOperation);
  jpeg.Compress(SourceBitmap(pf32bit), 90);
  const QString name = folder.filePath("saved.jpg");
  jpeg.SaveToFile(name);
  QFile saved(name);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), jpeg.Data());
  EXPECT_THROW(jpeg.SaveToFile(folder.filePath("missing/saved.jpg")), EFCreateError);
}

TEST(JpegWriteTest, RejectsPicturesBeyondTheFormatWithTheLibraryMessage) {
  TBitmap wide;
  wide.SetPixelFormat(pf32bit);
  // Wider than libjpeg's limit of 65500, but one row high so the bitmap stays small.
  wide.SetSize(70000, 1);
  TJPEGImage jpeg;
  try {
    jpeg.Compress(wide, 90);
    ADD_FAILURE() << "no error";
  } catch (const EInvalidGraphic& error) {
    EXPECT_TRUE(error.Message().contains("Maximum supported image dimension"))
        << error.Message().toStdString();
  }
}

}  // namespace
