#include "codec_bmp.h"
#include "codec_emf.h"
#include "codec_test_support.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray Words(std::initializer_list<std::int64_t> values) {
  QByteArray out;
  for (std::int64_t v : values) PutU32(out, std::uint32_t(v));
  return out;
}

QByteArray Record(int type, const QByteArray& body) {
  return Words({type, 8 + body.size()}) + body;
}

// A header whose frame is width x height pixels of a 96-dpi reference device.
QByteArray Emf(int width, int height, const QList<QByteArray>& records) {
  QByteArray body;
  for (const QByteArray& r : records) body += r;
  body += Record(14, Words({0, 16, 20}));
  const auto frame = [](int pixels) { return (pixels * 25400 + 480) / 960 - 1; };
  QByteArray header = Words({0, 0, width - 1, height - 1, 0, 0, frame(width), frame(height),
                             0x464D4520, 0x10000, 0, records.size() + 2});
  PutU16(header, 8);
  PutU16(header, 0);
  header += Words({0, 0, 0, 960, 960, 254, 254});
  QByteArray file = Record(1, header) + body;
  return file.replace(48, 4, Words({file.size()}));
}

constexpr auto Load = Decoded<TMetafile>;

QImage Drawn(const TMetafile& metafile) {
  QImage image(metafile.Width(), metafile.Height(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  metafile.Draw(painter, 0, 0);
  return image;
}

TEST(EmfWriterTest, OneStretchedBitmapThatReadsBackPixelForPixel) {
  QTemporaryDir dir;
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    SCOPED_TRACE(int(format));
    QImage image(13, 7, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, y, qRgb(x * 19, y * 36, (x * y * 7) % 256));
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetImage(image.convertToFormat(ImageFormatFor(format)));
    TMetafile metafile;
    metafile.Encode(bitmap);
    const QString name = dir.filePath("out.emf");
    metafile.SaveToFile(name);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const TByteReader reader(bytes);
    const std::uint32_t blit = reader.U32(4);
    EXPECT_EQ(reader.U32(blit), 81u);                                    // EMR_STRETCHDIBITS
    EXPECT_EQ(reader.U16(blit + 80 + 14), format == pf24bit ? 24 : 32);  // its DIB's depth
    const TMetafile back = Load(bytes);
    ASSERT_EQ(back.Width(), 13);
    ASSERT_EQ(back.Height(), 7);
    EXPECT_TRUE(back.Transparent());
    const QImage drawn = Drawn(back);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        ASSERT_EQ(drawn.pixel(x, y), image.pixel(x, y)) << x << "," << y;
  }
  EXPECT_THROW(TMetafile().Encode(TBitmap()), EInvalidOperation);
  EXPECT_THROW(TMetafile().SaveToFile(dir.filePath("none.emf")), EInvalidOperation);
}

QByteArray DrawingRecords() {
  const std::int64_t one = 0x3F800000;  // 1.0f
  QByteArray stretchBlt = Words({0, 8,   3, 9, 0, 8, 4,   2,  0x00CC0020, 0, 0, one, 0,
                                 0, one, 0, 0, 0, 0, 108, 40, 148,        8, 2, 1});
  stretchBlt += Words({40, 2, 1, 1 | (24 << 16), 0, 8, 0, 0, 0, 0});
  stretchBlt += QByteArray::fromHex("00ff00ff00000000");  // green, blue, padding
  const QByteArray square16 = Words({0, 0, 0, 0, 4});
  QByteArray points;
  for (int v : {5, 3, 7, 3, 7, 4, 5, 4}) PutU16(points, v);
  return Emf(20, 10,
             {
                 Record(39, Words({1, 0, 0x0000FF, 0})),     // brush 1: solid red
                 Record(37, Words({1})),                     // select it
                 Record(37, Words({0x80000008})),            // stock NULL_PEN
                 Record(43, Words({2, 2, 8, 6})),            // RECTANGLE
                 Record(38, Words({2, 0, 1, 0, 0xFF0000})),  // pen 2: solid blue, 1 wide
                 Record(37, Words({2})),
                 Record(27, Words({10, 1})),       // MOVETOEX
                 Record(54, Words({18, 1})),       // LINETO
                 Record(200, Words({1, 2, 3})),    // unknown: skipped
                 Record(33, {}),                   // SAVEDC
                 Record(17, Words({8})),           // MM_ANISOTROPIC
                 Record(9, Words({10, 10})),       // window extent
                 Record(11, Words({20, 20})),      // viewport extent: twice the size
                 Record(37, Words({0x80000004})),  // stock BLACK_BRUSH
                 Record(37, Words({0x80000008})),
                 Record(86, square16 + points),  // POLYGON16 (5,3)-(7,4) -> (10,6)-(14,8)
                 Record(34, Words({-1})),        // RESTOREDC: red brush, blue pen, 1:1
                 Record(37, Words({0x80000008})),
                 Record(42, Words({14, 4, 20, 10})),  // ELLIPSE
                 Record(40, Words({1})),              // DELETEOBJECT
                 Record(77, stretchBlt),              // a 2 x 1 bitmap stretched to 4 x 2 at (0, 8)
             });
}

TEST(EmfReaderTest, ReplaysDrawingRecordsWithObjectsMappingAndSavedStates) {
  const TMetafile metafile = Load(DrawingRecords());
  ASSERT_EQ(metafile.Width(), 20);
  ASSERT_EQ(metafile.Height(), 10);
  const QImage image = Drawn(metafile);
  struct Probe {
    int X, Y;
    QRgb Color;
  } probes[] = {{4, 4, qRgb(255, 0, 0)},     {12, 3, qRgb(255, 255, 255)}, {14, 1, qRgb(0, 0, 255)},
                {11, 7, qRgb(0, 0, 0)},      {17, 7, qRgb(255, 0, 0)},     {15, 1, qRgb(0, 0, 255)},
                {9, 4, qRgb(255, 255, 255)}, {1, 9, qRgb(0, 255, 0)},      {2, 8, qRgb(0, 0, 255)}};
  for (const Probe& p : probes) EXPECT_EQ(image.pixel(p.X, p.Y), p.Color) << p.X << "," << p.Y;
}

TEST(EmfReaderTest, RejectsDamagedAndForeignFiles) {
  const QByteArray good = DrawingRecords();
  const TByteReader reader(good);
  const std::int64_t first = reader.U32(4);  // the first record after the header
  const QByteArray blitOutside = Emf(
      4, 4,
      {Record(81, Words({0, 0, 3, 3, 0, 0, 0, 0, 4, 4, 80, 40, 5000, 64, 0, 0x00CC0020, 4, 4}))});
  const QByteArray polygonTooLong = Emf(4, 4, {Record(3, Words({0, 0, 3, 3, 1000, 1, 1}))});
  ExpectRejected<TMetafile>({
      {"empty", QByteArray(), "not an enhanced metafile"},
      {"a bitmap", QByteArray("BM") + good.mid(2), "not an enhanced metafile"},
      {"placeable WMF", Words({std::int64_t(0x9AC6CDD7), 0, 0}), "Windows metafile"},
      {"plain WMF", QByteArray::fromHex("010009000003") + QByteArray(12, '\0'), "Windows metafile"},
      {"header cut", good.left(60), "not an enhanced metafile"},
      {"header size beyond the file", WithWord(good, 4, 100000), "header is damaged"},
      {"record of size 0", WithWord(good, first + 4, 0), "damaged size"},
      {"record size not a multiple of 4", WithWord(good, first + 4, 26), "damaged size"},
      {"record beyond the end", WithWord(good, first + 4, 0x7FFFFFF0), "truncated"},
      {"stream cut", good.left(good.size() - 30), "truncated"},
      {"bitmap outside its record", blitOutside, "outside the record"},
      {"polygon beyond its record", polygonTooLong, "record 1 (type 3) is damaged"},
      {"empty frame", WithWord(WithWord(good, 32, 0), 16, 0), "invalid picture size"},
      {"huge frame", WithWord(WithWord(good, 32, 0x7FFFFFFF), 36, 0x7FFFFFFF), "exceeds the limit"},
  });
}

}  // namespace
