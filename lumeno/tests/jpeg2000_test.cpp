/*
 * Checks TJpeg2000Bitmap against OpenJPEG in both directions: files from our encoder are decoded
 * by the library, and code streams made by the library are read by our decoder. The fixture passes
 * the data through files in a temporary folder, and FindBox takes single boxes out of a JP2 file,
 * among them the bare code stream. The later tests cut or patch such a stream to see that bad
 * input is refused, and for what reason.
 */
#include "codec_jpeg2000.h"
#include "codec_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Lets decoded and hand-made images alike be freed by the library's own function when their
// ImagePtr goes.
struct ImageDeleter {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

QByteArray ReadAll(const QString& name) {
  QFile file(name);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

// Opening for writing truncates, so a later case never sees bytes of an earlier one. The file is
// flushed and closed on return, before the library opens it by name.
void WriteAll(const QString& name, const QByteArray& data) {
  QFile file(name);
  file.open(QIODevice::WriteOnly);
  file.write(data);
}

constexpr auto Load = Decoded<TJpeg2000Bitmap>;

// GoogleTest makes a new fixture for each test, so every test has its own folder. Within a test
// the helpers reuse fixed file names, and each call overwrites the file of the call before.
class Jpeg2000Test : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return FDir.filePath(name); }

  // Goes through SaveToFile and back, so the tests see the bytes that really land on disk.
  QByteArray Encode(const TBitmap& bitmap, bool lossless, int quality = 90) const {
    TJpeg2000Bitmap picture;
    picture.Encode(bitmap, lossless, quality);
    picture.SaveToFile(Path("picture.jp2"));
    return ReadAll(Path("picture.jp2"));
  }

  // Decoded by the library itself, as another program would read our file.
  ImagePtr LibraryDecode(const QByteArray& data) const {
    WriteAll(Path("check.jp2"), data);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_setup_decoder(codec, &parameters);
    // The last argument gives the direction: true opens the file for reading, false, as in
    // LibraryEncode, for writing.
    opj_stream_t* stream =
        opj_stream_create_default_file_stream(qPrintable(Path("check.jp2")), true);
    opj_image_t* image = nullptr;
    // The header must come first, as it creates the image that opj_decode fills; if it fails,
    // decoding is not tried.
    const bool ok = opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    // Takes ownership before the outcome is looked at, so an image left by a failed decode is
    // freed as well.
    ImagePtr result(image);
    return ok ? std::move(result) : nullptr;
  }

  // A code stream written by the library, for layouts our own writer never makes.
  QByteArray LibraryEncode(opj_image_t* image) const {
    // J2K is the bare code stream, without the boxes of a JP2 file.
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    // Two resolutions mean a single halving, 8 x 6 to 4 x 3, which suits the tiny pictures of
    // MakeImage better than the library's larger default.
    parameters.numresolution = 2;
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;  // lossless
    // Makes the encoder allocate by the rates above; without it the rate of 0 would not be
    // consulted.
    parameters.cp_disto_alloc = 1;
    opj_setup_encoder(codec, &parameters, image);
    opj_stream_t* stream =
        opj_stream_create_default_file_stream(qPrintable(Path("made.j2k")), false);
    opj_start_compress(codec, image, stream);
    opj_encode(codec, stream);
    opj_end_compress(codec, stream);
    // Destroying the stream closes the file, so it has to happen before ReadAll fetches the
    // result.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return ReadAll(Path("made.j2k"));
  }

 private:
  QTemporaryDir FDir;
};

// Red and blue follow slow waves between 7 and 247, while green climbs and wraps from 255 to 0,
// which puts some sharp edges in the picture. The format is set last, so for the smaller formats
// Image() holds the reduced colours, and those are what the tests compare with.
TBitmap Smooth(int width, int height, TPixelFormat format) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y,
                     qRgb(int(127 + 120 * std::sin(x * 0.05)), (x * 2 + y) % 256,
                          int(127 + 120 * std::cos((x + y) * 0.03))));
  TBitmap bitmap;
  bitmap.SetImage(image);
  bitmap.SetPixelFormat(format);
  return bitmap;
}

// Peak signal-to-noise ratio in dB over the three colour channels; alpha is left out. A difference
// of 1 in every sample gives about 48.1 dB, and equal pictures give infinity, which passes any
// lower bound. Both pictures must have the same size.
double Psnr(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) sum += d * d;
    }
  return 10 * std::log10(255.0 * 255.0 * 3.0 * a.width() * a.height() / sum);
}

// The box payload of the first box of that type at the top level of a JP2 file, or inside
// the header box.
QByteArray FindBox(const QByteArray& file, const char* type) {
  for (qsizetype at = 0; at + 8 <= file.size();) {
    const quint32 length = qFromBigEndian<quint32>(file.constData() + at);
    const QByteArray name = file.mid(at + 4, 4);
    // Tested before the length, so that a wanted box of length 0, one that runs to the end of the
    // file, is still found: the subtraction wraps and mid() stops at the end of the data.
    if (name == type) return file.mid(at + 8, length - 8);
    // A length below the 8 header bytes would not move past this box, and 0 would loop for ever.
    if (length < 8) break;
    if (name == "jp2h") {
      const QByteArray inner = FindBox(file.mid(at + 8, length - 8), type);
      // Null means that the type was not found inside, so the search goes on after the header box.
      if (!inner.isNull()) return inner;
    }
    at += length;
  }
  return {};
}

QRgb Grey(int level) { return qRgb(level, level, level); }

// Makes an 8 x 6 picture of at most four components, each sample taken from the callback. Signed
// samples are passed as they are, without an offset.
ImagePtr MakeImage(int components, int precision, bool sgnd, OPJ_COLOR_SPACE space,
                   const std::function<int(int component, int x, int y)>& sample) {
  opj_image_cmptparm_t parameters[4];
  // Zeroes the fields not set below, among them the components' offsets.
  std::memset(parameters, 0, sizeof parameters);
  for (int c = 0; c < components; ++c) {
    parameters[c].dx = parameters[c].dy = 1;
    parameters[c].w = 8;
    parameters[c].h = 6;
    parameters[c].prec = OPJ_UINT32(precision);
    parameters[c].sgnd = sgnd;
  }
  ImagePtr image(opj_image_create(OPJ_UINT32(components), parameters, space));
  // opj_image_create sets up the components but not the picture's own extent, which the encoder
  // reads.
  image->x1 = 8;
  image->y1 = 6;
  for (int c = 0; c < components; ++c)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) image->comps[c].data[y * 8 + x] = sample(c, x, y);
  return image;
}

}  // namespace

TEST_F(Jpeg2000Test, WritesThreeComponentsFor24BitsAndFourFor32) {
  struct Case {
    TPixelFormat format;
    OPJ_UINT32 components;
  } cases[] = {{pf24bit, 3}, {pf32bit, 4}, {pf8bit, 3}, {pf16bit, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const TBitmap bitmap = Smooth(33, 21, c.format);
    const ImagePtr image = LibraryDecode(Encode(bitmap, true));
    ASSERT_TRUE(image);
    // Must stop the test on a mismatch, since the loop below indexes that many components.
    ASSERT_EQ(image->numcomps, c.components);
    EXPECT_EQ(image->color_space, OPJ_CLRSPC_SRGB);
    // Taken after the bitmap's reduction to its format, so the lossless file has to match exactly
    // even for 8 and 16 bits. The fourth component is expected to be opaque throughout.
    const QImage source = bitmap.Image().convertToFormat(QImage::Format_RGB32);
    for (OPJ_UINT32 i = 0; i < c.components; ++i) {
      EXPECT_EQ(image->comps[i].prec, 8u);
      EXPECT_EQ(image->comps[i].sgnd, 0u);
      for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x) {
          const QRgb p = source.pixel(x, y);
          const int expected[] = {qRed(p), qGreen(p), qBlue(p), 255};
          ASSERT_EQ(image->comps[i].data[y * 33 + x], expected[i]) << i << " " << x << "," << y;
        }
    }
  }
}

TEST_F(Jpeg2000Test, ColourBoxNamesSrgb) {
  // The box lies inside "jp2h". Its 7 bytes are method, precedence and approximation, one each,
  // then the 32-bit number of the colour space, hence the offset of 3.
  const QByteArray colr = FindBox(Encode(Smooth(16, 16, pf24bit), false), "colr");
  ASSERT_EQ(colr.size(), 7);
  EXPECT_EQ(colr[0], 1);                                          // enumerated colour space
  EXPECT_EQ(qFromBigEndian<quint32>(colr.constData() + 3), 16u);  // sRGB
}

TEST_F(Jpeg2000Test, LossyQuality90StaysCloseToTheSource) {
  const TBitmap bitmap = Smooth(256, 192, pf32bit);
  const QByteArray lossy = Encode(bitmap, false, 90);
  const TJpeg2000Bitmap picture = Load(lossy);
  ASSERT_EQ(picture.Width(), 256);
  // A 32-bit bitmap is written with a fourth component, but one that is 255 everywhere must not
  // make the picture transparent.
  EXPECT_FALSE(picture.Transparent());
  // Aimed at 42.5 dB; the codec's estimate lands a little above.
  EXPECT_GT(Psnr(picture.Image(), bitmap.Image()), 40.0);
  EXPECT_LT(lossy.size(), Encode(bitmap, true).size() / 2);
}

// The expected colours spell out the conversion to 8 bits. Signed samples are raised by 128:
// component 0 at x = 0 is -100 and becomes 28. 12-bit samples are scaled by 255/4095 and rounded:
// at x = 1, 585 becomes 36.
TEST_F(Jpeg2000Test, ReadsCodeStreamsOfEveryLayout) {
  struct Case {
    const char* name;
    int components, precision;
    bool sgnd;
    OPJ_COLOR_SPACE space;
    std::function<int(int, int, int)> sample;
    std::function<QRgb(int, int)> expected;
    bool transparent;
  } cases[] = {
      {"grey 8 bits", 1, 8, false, OPJ_CLRSPC_GRAY, [](int, int x, int y) { return x * 30 + y; },
       [](int x, int y) { return Grey(x * 30 + y); }, false},
      {"grey 12 bits", 1, 12, false, OPJ_CLRSPC_GRAY, [](int, int x, int) { return x * 585; },
       [](int x, int) { return Grey((x * 585 * 255 + 2047) / 4095); }, false},
      {"signed RGB", 3, 8, true, OPJ_CLRSPC_SRGB,
       [](int c, int x, int) { return c * 40 - 100 + x; },
       [](int x, int) { return qRgb(28 + x, 68 + x, 108 + x); }, false},
      {"grey and alpha", 2, 8, false, OPJ_CLRSPC_GRAY,
       [](int c, int x, int) { return c ? x * 36 : 200; },
       [](int x, int) { return qRgba(200, 200, 200, x * 36); }, true},
      {"RGBA", 4, 8, false, OPJ_CLRSPC_SRGB,
       [](int c, int x, int y) { return c == 3 ? 255 : c * 50 + x + y; },
       [](int x, int y) { return qRgb(x + y, 50 + x + y, 100 + x + y); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr image = MakeImage(c.components, c.precision, c.sgnd, c.space, c.sample);
    const TJpeg2000Bitmap picture = Load(LibraryEncode(image.get()));
    ASSERT_EQ(picture.Width(), 8);
    ASSERT_EQ(picture.Height(), 6);
    EXPECT_EQ(picture.Transparent(), c.transparent);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        // Alpha is compared only where the picture is transparent; otherwise the mask leaves just
        // the colour bits.
        const QRgb got = picture.Image().pixel(x, y), want = c.expected(x, y);
        ASSERT_EQ(c.transparent ? got : got & RGB_MASK, c.transparent ? want : want & RGB_MASK)
            << x << "," << y;
      }
  }
}

TEST_F(Jpeg2000Test, ReadsTheCodeStreamOfOurOwnFile) {
  const TBitmap bitmap = Smooth(40, 30, pf24bit);
  const QByteArray codeStream = FindBox(Encode(bitmap, true), "jp2c");
  // The markers that open a code stream, SOC and then SIZ; this shows that the box header was
  // stripped cleanly.
  ASSERT_TRUE(codeStream.startsWith("\xFF\x4F\xFF\x51"));
  const TJpeg2000Bitmap picture = Load(codeStream);
  EXPECT_EQ(picture.Image().convertToFormat(QImage::Format_RGB32),
            bitmap.Image().convertToFormat(QImage::Format_RGB32));
}

TEST_F(Jpeg2000Test, DamagedDataIsRejected) {
  const QByteArray file = Encode(Smooth(64, 48, pf24bit), false);
  const QByteArray codeStream = FindBox(file, "jp2c");
  QByteArray huge = codeStream;
  // Both sides become 0x00FFFFFF, or 16777215: the first byte of each 32-bit field is 0, the other
  // three are FF.
  for (int i = 8; i < 16; ++i) huge[i] = i % 4 == 0 ? 0 : char(0xFF);  // Xsiz, Ysiz near 2^24
  ExpectRejected<TJpeg2000Bitmap>({
      {"empty", {}},
      {"not JPEG 2000", QByteArray("GIF89a and more bytes here")},
      {"signature only", file.left(12)},
      {"cut JP2 file", file.left(file.size() * 2 / 3)},
      {"cut code stream", codeStream.left(codeStream.size() / 2)},
      {"code stream header only", codeStream.left(20)},
      {"larger than the budget", huge},
  });
}

// A few bytes may declare a picture within the pixel budget whose samples OpenJPEG would
// hold at 32 bits each, in a tile as large as the picture: refused before decoding, naming
// the limit; a size that fits goes on to the decoder (which finds the data too short).
TEST_F(Jpeg2000Test, APictureOpenJpegCannotDecodeWithinTheMemoryLimitIsRefusedFirst) {
  // At 4 bytes a sample and three components, 16384 x 16384 needs 3 GiB and 4096 x 4096 only 192
  // MiB. The samples of 7929861 x 11 alone take about 998 MiB, so its refusal depends on counting
  // more than the samples.
  const QByteArray codeStream = FindBox(Encode(Smooth(64, 48, pf24bit), false), "jp2c");
  const struct {
    quint32 width, height, tileWidth, tileHeight;
    bool refused;
  } cases[] = {
      {16384, 16384, 16384, 16384, true},
      {7929861, 11, 7929861, 11, true},
      {16384, 16384, 512, 512, true},  // the whole picture's samples are held at once
      {4096, 4096, 4096, 4096, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    QByteArray declared = codeStream;
    // Byte offsets in the code stream of the picture's width and height, then of the tile's, all
    // 32-bit big-endian.
    for (const auto& [at, value] :
         {std::pair{8, c.width}, {12, c.height}, {24, c.tileWidth}, {28, c.tileHeight}})
      qToBigEndian(value, declared.data() + at);
    QString message;
    try {
      Load(declared);
    } catch (const EInvalidGraphic& error) {
      message = error.Message();
    }
    EXPECT_EQ(message.contains("more than the limit of 1024 MiB"), c.refused)
        << message.toStdString();
    // Even the size that fits must fail, because the stream holds data for 64 x 48 pixels only.
    EXPECT_FALSE(message.isEmpty());
  }
}

// A bitmap without pixels is a mistake of the caller, reported as EInvalidOperation and not as the
// EInvalidGraphic of bad file data.
TEST_F(Jpeg2000Test, EmptyBitmapIsRefused) {
  TJpeg2000Bitmap picture;
  EXPECT_THROW(picture.Encode(TBitmap(), false, 90), EInvalidOperation);
}
