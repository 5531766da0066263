#include "codec_heif.h"
#include "codec_test_support.h"
#include "file_io.h"
#include "foreign_tools.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

// x265, which writes the test's HEIC fixtures in this process, keeps a block of every encoder
// it opens until the process ends; LeakSanitizer is told that the leak is the library's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

constexpr auto Load = Decoded<THEIFImage>;

QImage Source(bool alpha) { return SmoothPicture(64, 48, alpha); }

// HEIC (HEVC) and AVIF (AV1) files written by heif-enc, read here and compared with
// heif-convert's reading of the same file and with the source.
TEST(HeifReadTest, ReadsHeicAndAvifAsHeifConvertDoes) {
  const struct {
    const char* name;
    bool alpha;
    QStringList options;
  } cases[] = {
      {"HEIC", false, {}},
      {"AVIF", false, {QStringLiteral("-A")}},
      {"AVIF with alpha", true, {QStringLiteral("-A")}},
  };
  QTemporaryDir folder;
  // The three file names are shared by the cases, so each pass must write all of them before it
  // reads any.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString source = folder.filePath(QStringLiteral("source.png"));
    const QString heif = folder.filePath(QStringLiteral("picture.heif"));
    const QString reference = folder.filePath(QStringLiteral("reference.png"));
    ASSERT_TRUE(Source(c.alpha).save(source));
    // The option list is copied because << appends in place and the case is const.
    RunTool("heif-enc", QStringList(c.options) << QStringLiteral("-q") << QStringLiteral("90")
                                               << source << QStringLiteral("-o") << heif);
    RunTool("heif-convert", {heif, reference});
    const THEIFImage ours = Load(ReadFileBytes(heif));
    EXPECT_EQ(ours.Transparent(), c.alpha);
    EXPECT_EQ(ours.Image().format(), c.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QImage want = QImage(reference).convertToFormat(ours.Image().format());
    // Both sides decode the same coded data, so they may differ by one level only. Against the
    // source the limit is a looser mean, since quality 90 is lossy.
    EXPECT_LE(Difference(ours.Image(), want).Largest, 1);
    EXPECT_LT(Difference(ours.Image(), Source(c.alpha)).Mean, 4.0);
    if (c.alpha) {
      // Wants an alpha of 95 here, so 87 to 103 pass; the margin leaves room for lossy coding.
      EXPECT_NEAR(qAlpha(ours.Image().pixel(40, 3)), 255 - 160, 8);
    }
  }
}

// A HEIC (HEVC) or AVIF (AV1) of the stored pixels whose colour box holds the nclx code
// points, written through libheif's encoder: heif-enc leaves the box out.
void WriteNclxHeif(const QImage& stored, heif_compression_format codec, int primaries, int transfer,
                   const QString& fileName) {
  heif_context* context = heif_context_alloc();
  heif_image* image = nullptr;
  // A failed ASSERT returns from the enclosing function, which is why this helper returns void; it
  // ends the helper, not the calling test.
  ASSERT_EQ(heif_image_create(stored.width(), stored.height(), heif_colorspace_RGB,
                              heif_chroma_interleaved_RGB, &image)
                .code,
            heif_error_Ok);
  heif_image_add_plane(image, heif_channel_interleaved, stored.width(), stored.height(), 8);
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < stored.height(); ++y)
    for (int x = 0; x < stored.width(); ++x) {
      const QRgb pixel = stored.pixel(x, y);
      // Rows lie stride bytes apart, which may be more than 3 * width, so the row start comes from
      // the stride and only the place within the row from x: pixel 5 starts at byte 15 of its row.
      uint8_t* out = plane + y * stride + 3 * x;
      out[0] = uint8_t(qRed(pixel));
      out[1] = uint8_t(qGreen(pixel));
      out[2] = uint8_t(qBlue(pixel));
    }
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  heif_nclx_color_profile_set_color_primaries(nclx, uint16_t(primaries));
  heif_nclx_color_profile_set_transfer_characteristics(nclx, uint16_t(transfer));
  // The matrix and the full-range flag are the same for each file, so the cases differ in
  // primaries and transfer alone.
  heif_nclx_color_profile_set_matrix_coefficients(nclx, 6);
  nclx->full_range_flag = 1;
  heif_image_set_nclx_color_profile(image, nclx);
  heif_encoder* encoder = nullptr;
  heif_context_get_encoder_for_format(context, codec, &encoder);
  heif_encoder_set_lossy_quality(encoder, 90);
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->macOS_compatibility_workaround_no_nclx_profile = 0;  // else the box is left out
  EXPECT_EQ(heif_context_encode_image(context, image, encoder, options, nullptr).code,
            heif_error_Ok);
  EXPECT_EQ(heif_context_write_to_file(context, QFile::encodeName(fileName).constData()).code,
            heif_error_Ok);
  // These come from libheif's C interface and have no destructors; they are released in the
  // reverse order of their creation, the context last.
  heif_encoding_options_free(options);
  heif_encoder_release(encoder);
  heif_nclx_color_profile_free(nclx);
  heif_image_release(image);
  heif_context_free(context);
}

using Matrix = std::array<std::array<double, 3>, 3>;

// Takes v from 0 to 1. The straight piece and the power piece meet at 0.04045, where both give
// about 0.0031; 0.5 gives about 0.214.
double SrgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// Gives about 0.26 for 0.5, where the sRGB curve gives 0.214, so a reader that takes the wrong
// curve misses by far more than one level.
double Bt709ToLinear(double v) {
  return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
}
int LinearToSrgb(double l) {
  // The matrices have negative terms and terms above 1, so a saturated colour can leave sRGB's
  // range: full BT.2020 green gives -0.588 for red and 1.133 for green, which become 0 and 255.
  l = std::clamp(l, 0.0, 1.0);
  return int(
      std::lround(255 * (l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055)));
}

// The stored pixels in sRGB by the published matrix from the space's linear light to sRGB's.
QImage InSrgb(const QImage& stored, const Matrix& toSrgb, double (*toLinear)(double)) {
  QImage result(stored.size(), QImage::Format_RGB32);
  for (int y = 0; y < stored.height(); ++y)
    for (int x = 0; x < stored.width(); ++x) {
      const QRgb pixel = stored.pixel(x, y);
      const double in[3] = {toLinear(qRed(pixel) / 255.0), toLinear(qGreen(pixel) / 255.0),
                            toLinear(qBlue(pixel) / 255.0)};
      int out[3];
      for (int row = 0; row < 3; ++row)
        out[row] =
            LinearToSrgb(toSrgb[row][0] * in[0] + toSrgb[row][1] * in[1] + toSrgb[row][2] * in[2]);
      result.setPixel(x, y, qRgb(out[0], out[1], out[2]));
    }
  return result;
}

// Colours given by code points: converted to sRGB as the published matrices of Display P3
// and BT.2020 say, of the pixels as heif-convert reads them; sRGB's own space and the HDR
// curves are shown as stored.
TEST(HeifReadTest, ColoursGivenByCodePointsComeInSrgb) {
  // Each row makes one output channel from linear red, green and blue. The rows sum to 1 within
  // rounding, here and in the next matrix, so greys and white stay neutral.
  const Matrix p3{{{1.2249401, -0.2249404, 0.0},
                   {-0.0420569, 1.0420571, 0.0},
                   {-0.0196376, -0.0786361, 1.0982735}}};
  const Matrix bt2020{{{1.6604910, -0.5876411, -0.0728499},
                       {-0.1245505, 1.1328999, -0.0083494},
                       {-0.0181508, -0.1005789, 1.1187297}}};
  const struct {
    const char* name;
    int primaries, transfer;
    const Matrix* toSrgb;  // nullptr: shown as stored
    // Used only together with a matrix; cases without one never reach InSrgb, so nullptr is
    // allowed there.
    double (*toLinear)(double);
  } cases[] = {
      {"Display P3", 12, 13, &p3, SrgbToLinear},
      {"BT.2020, sRGB curve", 9, 13, &bt2020, SrgbToLinear},
      {"BT.2020, BT.709 curve", 9, 1, &bt2020, Bt709ToLinear},
      {"BT.709, sRGB curve", 1, 13, nullptr, nullptr},
      {"BT.709, BT.709 curve", 1, 1, nullptr, nullptr},
      {"Display P3, PQ", 12, 16, nullptr, nullptr},
  };
  QTemporaryDir folder;
  const QString stored = folder.filePath(QStringLiteral("stored.png"));
  for (const auto& [codec, name] : {std::pair(heif_compression_HEVC, "coded.heic"),
                                    std::pair(heif_compression_AV1, "coded.avif")})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + ", " + c.name);
      const QString coded = folder.filePath(QLatin1String(name));
      WriteNclxHeif(Source(false), codec, c.primaries, c.transfer, coded);
      RunTool("heif-convert", {coded, stored});
      const QImage storedPixels = QImage(stored).convertToFormat(QImage::Format_RGB32);
      const QImage want = c.toSrgb ? InSrgb(storedPixels, *c.toSrgb, c.toLinear) : storedPixels;
      const QImage ours = Load(ReadFileBytes(coded)).Image();
      EXPECT_LE(Difference(ours, want).Largest, 1);
      if (c.toSrgb) {
        // Keeps the case meaningful: the stored pixels lie more than 20 levels from the wanted
        // ones, so a reader that ignored the code points could not pass the limit of 1 above.
        EXPECT_GT(Difference(storedPixels, want).Largest, 20) << "the case shows nothing";
      }
    }
}

TEST(HeifReadTest, RejectsDamagedFilesWithTheReason) {
  QTemporaryDir folder;
  const QString source = folder.filePath(QStringLiteral("source.png"));
  const QString heif = folder.filePath(QStringLiteral("picture.heic"));
  ASSERT_TRUE(Source(false).save(source));
  RunTool("heif-enc", {source, QStringLiteral("-o"), heif});
  // The cut case takes the first half of this real file, so its opening bytes are genuine and the
  // damage is only that the rest is gone.
  const QByteArray good = ReadFileBytes(heif);
  ExpectRejected<THEIFImage>({
      {"empty", QByteArray(), ""},
      {"text", QByteArray("this is no picture at all"), ""},
      {"cut short", good.left(good.size() / 2), ""},
  });
}

// heif-enc writes a picture whose sides are no multiple of its coded blocks as a grid of one
// tile. Patched to declare a canvas or a tile over the budget, the file is refused before
// libheif allocates for it; as written, it reads.
TEST(HeifReadTest, RefusesGridsOverTheBudgetBeforeDecoding) {
  QTemporaryDir folder;
  const QString source = folder.filePath(QStringLiteral("source.png"));
  const QString heif = folder.filePath(QStringLiteral("picture.heic"));
  ASSERT_TRUE(SmoothPicture(63, 47, false).save(source));
  RunTool("heif-enc", {source, QStringLiteral("-o"), heif});
  const QByteArray good = ReadFileBytes(heif);
  ASSERT_EQ(Load(good).Image().size(), QSize(63, 47));
  // The grid's description: version, flags, rows and columns, then its 16-bit sides.
  const qsizetype description = good.indexOf("idat") + 4;
  ASSERT_EQ(good.mid(description + 4, 4), QByteArray::fromHex("003f002f"));
  QByteArray largeCanvas = good;
  largeCanvas.replace(description + 4, 4, QByteArray::fromHex("696f766c"));  // 26991 x 30316
  const QByteArray tileSize =
      QByteArray("ispe", 4) + QByteArray::fromHex("000000000000004000000040");
  ASSERT_TRUE(good.contains(tileSize));
  QByteArray largeTile = good;
  largeTile.replace(tileSize,
                    QByteArray("ispe", 4) + QByteArray::fromHex("000000000000753000002710"));
  ExpectRejected<THEIFImage>({
      {"a canvas of 26991 x 30316", largeCanvas, "exceeds the limit of 268435456 pixels"},
      {"a tile of 30000 x 10000", largeTile, "would take libheif about 1144 MiB"},
  });
}

}  // namespace
