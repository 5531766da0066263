/*
 * Tests the enhanced metafile codec in both directions: a bitmap written as one stretched blit
 * must read back pixel for pixel, and hand-built files must be drawn as their records say. Small
 * helpers put the files together from the inside out: words form record bodies, records get their
 * type and size, and Emf wraps them in a header and an end record. Drawn then paints the loaded
 * metafile on white, and the tests probe single pixels, count colours or measure the inked area.
 * Damaged files must fail with a given message, and one drawing is compared with Inkscape's
 * rendering.
 */
#include "codec_bmp.h"
#include "codec_emf.h"
#include "codec_test_support.h"
#include "foreign_tools.h"
#include "picture_file.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Takes 64-bit values so that negative numbers, handles above the int range and container sizes
// can stand in one braced list without narrowing. The cast wraps negatives: -40 is stored as
// 0xFFFFFFD8.
QByteArray Words(std::initializer_list<std::int64_t> values) {
  QByteArray out;
  for (std::int64_t v : values) PutU32(out, std::uint32_t(v));
  return out;
}

// The size field counts the 8 bytes of type and size as well as the body, so an end record with
// three words is 20 bytes long. The body should be a multiple of 4 bytes, as the format demands of
// a record.
QByteArray Record(int type, const QByteArray& body) {
  return Words({type, 8 + body.size()}) + body;
}

// A header whose frame is width x height pixels at 96 dpi, recorded on a reference device of
// the given resolution (its size: `dpi` x 10 pixels over 254 millimetres).
QByteArray Emf(int width, int height, const QList<QByteArray>& records, int dpi = 96) {
  QByteArray body;
  for (const QByteArray& r : records) body += r;
  // The end record repeats its own size, 20, in its last word.
  body += Record(14, Words({0, 16, 20}));
  // The frame is in hundredths of a millimetre with inclusive edges, and 96 pixels make 2540 of
  // them. Adding 480 rounds to the nearest: for 100 pixels, (2540000 + 480) / 960 = 2646, less 1
  // gives 2645.
  const auto frame = [](int pixels) { return (pixels * 25400 + 480) / 960 - 1; };
  // The bounds are in pixels of the reference device, also inclusive: 100 pixels at 1200 dpi end
  // at 100 x 1200 / 96 - 1 = 1249.
  const auto device = [&](int pixels) { return pixels * dpi / 96 - 1; };
  // The zero after the version holds the place of the file size, which is filled in at the end.
  // The count adds 2 to the list for the header and the end record.
  QByteArray header = Words({0, 0, device(width), device(height), 0, 0, frame(width), frame(height),
                             0x464D4520, 0x10000, 0, records.size() + 2});
  PutU16(header, 8);
  PutU16(header, 0);
  // The device is dpi x 10 pixels over 254 millimetres, which is ten inches, so a reader that
  // divides the two gets the dpi back.
  header += Words({0, 0, 0, dpi * 10, dpi * 10, 254, 254});
  QByteArray file = Record(1, header) + body;
  // The file size stands at byte 48 of the header and is known only once everything is joined.
  // Four bytes replace four, so no offset moves.
  return file.replace(48, 4, Words({file.size()}));
}

constexpr auto Load = Decoded<TMetafile>;

// The white ground makes untouched pixels recognisable: wherever a test expects white, nothing may
// have been drawn.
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
    // The word at byte 4 is the size of the header record, and therefore the offset of the record
    // that follows it.
    const std::uint32_t blit = reader.U32(4);
    EXPECT_EQ(reader.U32(blit), 81u);                                    // EMR_STRETCHDIBITS
    // The fixed part of this record is 80 bytes and the bitmap header comes right after it, with
    // the bit depth 14 bytes in.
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
  // Neither an empty bitmap nor a metafile that holds no picture can be written; both throw
  // instead of leaving an empty file.
  EXPECT_THROW(TMetafile().Encode(TBitmap()), EInvalidOperation);
  EXPECT_THROW(TMetafile().SaveToFile(dir.filePath("none.emf")), EInvalidOperation);
}

QByteArray DrawingRecords() {
  const std::int64_t one = 0x3F800000;  // 1.0f
  // The offsets count from the start of the record: 8 bytes of type and size plus 25 words make
  // 108, where the 40-byte bitmap header begins, and the pixels follow at 148. Adding a field here
  // means moving both.
  QByteArray stretchBlt = Words({0, 8,   3, 9, 0, 8, 4,   2,  0x00CC0020, 0, 0, one, 0,
                                 0, one, 0, 0, 0, 0, 108, 40, 148,        8, 2, 1});
  // Planes and bit depth are two 16-bit fields that share one word, hence 1 in the low half and 24
  // in the high one. Two pixels of 3 bytes make 6, padded to a row of 8.
  stretchBlt += Words({40, 2, 1, 1 | (24 << 16), 0, 8, 0, 0, 0, 0});
  stretchBlt += QByteArray::fromHex("00ff00ff00000000");  // green, blue, padding
  // The bounds, then the number of points, which must match the four pairs added below.
  const QByteArray square16 = Words({0, 0, 0, 0, 4});
  QByteArray points;
  for (int v : {5, 3, 7, 3, 7, 4, 5, 4}) PutU16(points, v);
  // The order of records carries the test. The state is saved before the mapping is doubled and
  // restored after the polygon; without that the ellipse would be drawn at (28, 8)-(40, 20),
  // outside the 20 x 10 picture, and with the black brush instead of the red one.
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
  // The probes fall in pairs on what was drawn and what was left. (4, 4) is inside the rectangle
  // and (9, 4) just right of it; (11, 7) is in the polygon only if its points were doubled; (1, 9)
  // and (2, 8) lie on either side of the seam between the two stretched pixels.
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
  // The header gives its own size at byte 4, so this stays right if the header built by Emf grows.
  const std::int64_t first = reader.U32(4);  // the first record after the header
  // The record is 80 bytes long, yet it places its pixels at offset 5000.
  const QByteArray blitOutside = Emf(
      4, 4,
      {Record(81, Words({0, 0, 3, 3, 0, 0, 0, 0, 4, 4, 80, 40, 5000, 64, 0, 0x00CC0020, 4, 4}))});
  // Claims 1000 points, 8000 bytes of them, and brings a single one. The header counts as record
  // 0, so the message names this one record 1.
  const QByteArray polygonTooLong = Emf(4, 4, {Record(3, Words({0, 0, 3, 3, 1000, 1, 1}))});
  // Each entry has a name, the bytes and a part of the message it must fail with. Most take the
  // good file and change one word: first + 4 is the size of the first drawing record, 16 and 32
  // are the right edges of bounds and frame, and 36 is the bottom of the frame.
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

// Records in the form a GDI recording leaves them.
QByteArray Brush(int handle, QRgb colour) {
  // Metafile colours hold red in the lowest byte and blue in the third, the reverse of QRgb, so
  // the channels are put together again: pure red is 0x0000FF here.
  return Record(39,
                Words({handle, 0, qRed(colour) | qGreen(colour) << 8 | qBlue(colour) << 16, 0}));
}
QByteArray Pen(int handle, int width, QRgb colour) {
  // The width is a point of which only x counts, hence the zero after it.
  return Record(
      38, Words({handle, 0, width, 0, qRed(colour) | qGreen(colour) << 8 | qBlue(colour) << 16}));
}
// Takes 64 bits because stock objects have the top bit set, which does not fit an int.
QByteArray SelectObject(std::int64_t handle) { return Record(37, Words({handle})); }
QByteArray MoveTo(int x, int y) { return Record(27, Words({x, y})); }
QByteArray LineTo(int x, int y) { return Record(54, Words({x, y})); }
// Stock objects are selected by these numbers without a record that creates them.
constexpr std::int64_t kNullPen = 0x80000008;
constexpr std::int64_t kBlackPen = 0x80000007;

int Count(const QImage& image, QRgb colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == colour;
  return count;
}

// Inkscape records at 1200 dpi: an A4 page would become 9921 x 14030 pixels by its device.
TEST(EmfReaderTest, IsSizedByItsFrameAtNinetySixDotsAnInchWhateverItWasRecordedAt) {
  // 625 device units at 1200 dpi are 625 x 96 / 1200 = 50 pixels, so the probes at 48 and 52 lie
  // just inside and just outside the box.
  const TMetafile metafile =
      Load(Emf(100, 50,
               {Brush(1, qRgb(255, 0, 0)), SelectObject(1), SelectObject(kNullPen),
                Record(43, Words({0, 0, 625, 625}))},  // 50 x 50 at 96 dpi
               1200));
  ASSERT_EQ(metafile.Width(), 100);
  ASSERT_EQ(metafile.Height(), 50);
  const QImage image = Drawn(metafile);
  EXPECT_EQ(image.pixel(25, 25), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(48, 48), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(52, 25), qRgb(255, 255, 255));
}

// A triangle with a square hole between BeginPath and EndPath, then painted by one record.
QByteArray PathRecords(int paintRecord) {
  // MoveTo starts a second figure in the same path, the box (16, 6)-(24, 12), made by one polyline
  // record with three more points. Alternate filling leaves it open whichever way round it runs.
  return Emf(
      40, 40,
      {Brush(1, qRgb(255, 0, 0)), SelectObject(1), Pen(2, 3, qRgb(0, 0, 255)), SelectObject(2),
       Record(19, Words({1})),  // alternate fill
       Record(59, {}), MoveTo(2, 2), LineTo(38, 2), LineTo(20, 38), Record(61, {}),  // CLOSEFIGURE
       MoveTo(16, 6), Record(6, Words({0, 0, 0, 0, 3, 24, 6, 24, 12, 16, 12})), Record(61, {}),
       Record(60, {}), Record(paintRecord, Words({0, 0, 40, 40}))});
}

TEST(EmfReaderTest, PathBracketsAreCollectedAndThenFilledOrStroked) {
  // The edge probe (20, 2) lies on the triangle's top side, under the 3-pixel pen, so it is blue
  // where the path is stroked and red where it is merely filled. The hole probe keeps clear of the
  // stroke around the hole.
  const struct {
    const char* name;
    int record;
    QRgb inside, hole, edge;
  } cases[] = {
      {"FillPath", 62, qRgb(255, 0, 0), qRgb(255, 255, 255), qRgb(255, 0, 0)},
      {"StrokeAndFillPath", 63, qRgb(255, 0, 0), qRgb(255, 255, 255), qRgb(0, 0, 255)},
      {"StrokePath", 64, qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(0, 0, 255)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = Drawn(Load(PathRecords(c.record)));
    EXPECT_EQ(image.pixel(10, 5), c.inside);
    EXPECT_EQ(image.pixel(20, 9), c.hole);
    EXPECT_EQ(image.pixel(20, 2), c.edge);
    EXPECT_EQ(image.pixel(38, 30), qRgb(255, 255, 255));
  }
}

// A quarter of the circle in the box (0, 0)-(41, 41), from three o'clock counterclockwise to
// twelve, by each arc record; black pen, red brush.
TEST(EmfReaderTest, ArcsChordsAndPiesFollowTheirBoxAndRays) {
  const QByteArray box = Words({0, 0, 41, 41, 40, 20, 20, 0});
  // The chord runs along x - y = 20. At (24, 16) the difference is 8, on the centre's side, which
  // the pie alone fills; at (33, 8) it is 25, in the segment between chord and arc, which both pie
  // and chord fill.
  const struct {
    const char* name;
    int record;
    QRgb nearCentre, inSegment, onArc;
  } cases[] = {
      {"Pie", 47, qRgb(255, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 0)},
      {"Chord", 46, qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 0, 0)},
      {"Arc", 45, qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(0, 0, 0)},
      {"ArcTo", 55, qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image =
        Drawn(Load(Emf(44, 44,
                       {Brush(1, qRgb(255, 0, 0)), SelectObject(1), Pen(2, 3, qRgb(0, 0, 0)),
                        SelectObject(2), MoveTo(40, 40), Record(c.record, box)})));
    EXPECT_EQ(image.pixel(24, 16), c.nearCentre);
    EXPECT_EQ(image.pixel(33, 8), c.inSegment);
    EXPECT_EQ(image.pixel(34, 6), c.onArc);              // 45 degrees on the circle
    EXPECT_EQ(image.pixel(6, 34), qRgb(255, 255, 255));  // the opposite quarter
    // ArcTo draws a line from the current position to the arc's start.
    EXPECT_EQ(image.pixel(40, 30), c.record == 55 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  }
}

// A 1 x 1 box outlined by the default pen shrinks to nothing, and so does an empty box without a
// pen: each arc record draws nothing there, in a path or not, and leaves the current position,
// from which a line goes on.
TEST(EmfReaderTest, ArcRecordsInABoxOfNothingDrawNothing) {
  for (const int record : {45, 46, 47, 55}) {
    for (const bool inPath : {false, true}) {
      for (const bool withPen : {true, false}) {
        SCOPED_TRACE(testing::Message() << "record " << record << (inPath ? ", in a path" : "")
                                        << (withPen ? "" : ", no pen"));
        // The right and bottom edges are left out of a box, so with the pen 10 to 11 is one pixel
        // wide, and without it 10 to 10 is empty from the start.
        const int right = withPen ? 11 : 10;
        const QByteArray arc = Record(record, Words({10, 10, right, right, 20, 10, 10, 20}));
        QByteArray drawing = MoveTo(5, 5) + arc + LineTo(5, 30);
        // Inside a path nothing appears until it is painted, so the bracket is followed by the
        // record that strokes and fills it. The line must then look the same as when drawn
        // directly.
        if (inPath) drawing = Record(59, {}) + drawing + Record(60, {}) + Record(63, {});
        const QImage image =
            Drawn(Load(Emf(40, 40,
                           {Brush(1, qRgb(255, 0, 0)), SelectObject(1),
                            SelectObject(withPen ? kBlackPen : kNullPen), drawing})));
        EXPECT_EQ(Count(image, qRgb(255, 0, 0)), 0);
        const QRgb line = withPen ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        EXPECT_EQ(image.pixel(5, 8), line);
        EXPECT_EQ(image.pixel(5, 28), line);
        // The line from y = 5 to y = 30 covers 26 pixels with both ends, so 1600 - 26 = 1574 must
        // stay white. One stray pixel from the arc record would break the count.
        EXPECT_EQ(Count(image, qRgb(255, 255, 255)), 40 * 40 - (withPen ? 26 : 0));
      }
    }
  }
}

// EXTCREATEFONTINDIRECTW with a LOGFONTW of the height, weight and face.
QByteArray Font(int handle, int height, int weight, const QString& face) {
  // After the handle come height, width, escapement, orientation and weight. A negative height
  // asks for the size of the em square rather than of the whole line.
  QByteArray logFont = Words({handle, height, 0, 0, 0, weight});
  logFont += QByteArray(8, '\0');  // italic, underline, strike-out, character set, precisions
  // The face name has a fixed 64 bytes, room for 32 UTF-16 units including the closing zero, so a
  // face may have 31 characters at most. The zeros also end shorter names.
  QByteArray name(64, '\0');
  for (int i = 0; i < face.size(); ++i) {
    name[2 * i] = char(face[i].unicode() & 0xFF);
    name[2 * i + 1] = char(face[i].unicode() >> 8);
  }
  return Record(82, logFont + name);
}

// EXTTEXTOUTW of the text at (x, y), its reference point the text's top left.
QByteArray TextOut(int x, int y, const QString& text) {
  // The text begins at byte 76: 8 bytes of type and size and the 17 words listed here. An odd
  // number of characters leaves the record 2 bytes short of a multiple of 4, which the padding
  // below makes up.
  QByteArray record =
      Words({0, 0, 0, 0, 1, 0x3F800000, 0x3F800000, x, y, text.size(), 76, 0, 0, 0, 0, 0, 0});
  for (const QChar c : text) PutU16(record, c.unicode());
  while (record.size() % 4 != 0) record.append('\0');
  return Record(84, record);
}

// The rectangle that pixels of the colour cover; empty without any.
QRect InkOf(const QImage& image, QRgb colour) {
  // Uniting a null rectangle with another gives the other, so the first matching pixel starts the
  // area and needs no special case.
  QRect ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == colour) ink |= QRect(x, y, 1, 1);
  return ink;
}

TEST(EmfReaderTest, TextIsDrawnInTheRecordsFontHeightWeightAndColour) {
  // The weight is the one thing that varies between the two drawings. The text colour 0x00008000
  // has its green in the second byte and comes out as qRgb(0, 128, 0).
  const auto drawn = [](int weight) {
    return Drawn(Load(
        Emf(120, 60,
            {Font(1, -40, weight, QStringLiteral("DejaVu Sans")), SelectObject(1),
             Record(24, Words({0x00008000})), Record(18, Words({1})),  // transparent background
             TextOut(10, 10, QStringLiteral("HH"))})));
  };
  const QImage regular = drawn(400), bold = drawn(700);
  const QRect ink = InkOf(regular, qRgb(0, 128, 0));
  ASSERT_FALSE(ink.isEmpty());
  // DejaVu Sans: a capital H stands 0.73 em tall below a top line 0.20 em above it.
  EXPECT_NEAR(ink.height(), 29, 2);
  EXPECT_NEAR(ink.top(), 10 + 8, 2);
  EXPECT_NEAR(ink.left(), 10 + 4, 2);
  // Bold has to ink at least a quarter more pixels, so a weight that is ignored, giving equal
  // counts, fails.
  EXPECT_GT(Count(bold, qRgb(0, 128, 0)), Count(regular, qRgb(0, 128, 0)) * 5 / 4);
}

// Inkscape's own export of a drawing with a filled path with a hole, a stroke and text,
// against Inkscape's own import of that metafile.
QByteArray ClipRect(int type, int left, int top, int right, int bottom) {
  return Record(type, Words({left, top, right, bottom}));
}
QByteArray IntersectClip(int left, int top, int right, int bottom) {
  return ClipRect(30, left, top, right, bottom);
}
QByteArray ExcludeClip(int left, int top, int right, int bottom) {
  return ClipRect(29, left, top, right, bottom);
}
// EXTSELECTCLIPRGN of one device rectangle; no rectangle at all ends clipping with RGN_COPY.
QByteArray SelectClipRegion(int mode, std::optional<QRect> rect) {
  if (!rect) return Record(75, Words({0, mode}));
  // QRect names its last column and row, while a region stores the edge after them: QRect(30, 0,
  // 10, 40) has a right of 39 and is written as 40.
  const QByteArray box = Words({rect->left(), rect->top(), rect->right() + 1, rect->bottom() + 1});
  // A region header of 32 bytes, then the bounds as its last part, then the one rectangle. With
  // one rectangle both are the same box, and the whole is 48 bytes.
  const QByteArray region = Words({32, 1, 1, 16}) + box + box;
  return Record(75, Words({region.size(), mode}) + region);
}
constexpr int kRgnOr = 2, kRgnXor = 3, kRgnCopy = 5;

// Clip records, then a red box over the whole 40 x 40 picture: which of the probes along
// y = 20 (x = 5, 15, 19, 20, 25, 35) it reaches, R for red and W for the white left.
TEST(EmfReaderTest, ClippingBoundsWhatFollowsAndIsKeptWithTheSavedState) {
  // The slanted side runs along x + y = 38, so at y = 20 the triangle ends at x = 18 and holds the
  // probes at 5 and 15 but not the one at 19.
  const QByteArray triangle = Record(59, {}) + MoveTo(0, 0) + LineTo(38, 0) + LineTo(0, 38) +
                              Record(61, {}) + Record(60, {});
  const QByteArray doubled = Record(17, Words({8})) + Record(9, Words({10, 10})) +
                             Record(11, Words({20, 20}));  // anisotropic, twice the size
  // The probes at 19 and 20 sit on either side of the edge at 20 and show that it is left out. For
  // xor, 0 to 20 and 10 to 30 leave 0 to 10 and 20 to 30. In the mapping case the clip is set at
  // twice the size, 0 to 30, and must stay there once the scale is back to one.
  const struct {
    const char* name;
    QByteArray clip;
    const char* reached;
  } cases[] = {
      {"IntersectClipRect, right edge left out", IntersectClip(10, 10, 20, 30), "WRRWWW"},
      {"ExcludeClipRect", ExcludeClip(10, 10, 20, 30), "RWWRRR"},
      {"SelectClipPath", triangle + Record(67, Words({kRgnCopy})), "RRWWWW"},
      {"ExtSelectClipRgn", SelectClipRegion(kRgnCopy, QRect(30, 0, 10, 40)), "WWWWWR"},
      {"ExtSelectClipRgn, or",
       IntersectClip(0, 0, 10, 40) + SelectClipRegion(kRgnOr, QRect(30, 0, 10, 40)), "RWWWWR"},
      {"ExtSelectClipRgn, xor",
       IntersectClip(0, 0, 20, 40) + SelectClipRegion(kRgnXor, QRect(10, 0, 20, 40)), "RWWRRW"},
      {"ExtSelectClipRgn without a region ends clipping",
       IntersectClip(0, 0, 10, 40) + SelectClipRegion(kRgnCopy, std::nullopt), "RRRRRR"},
      {"RestoreDC brings the saved clip back",
       IntersectClip(0, 0, 20, 40) + Record(33, {}) + ExcludeClip(0, 0, 10, 40) +
           Record(34, Words({-1})),
       "RRRWWW"},
      {"the clip stays where the mapping of its record put it",
       doubled + IntersectClip(0, 0, 15, 40) + Record(11, Words({10, 10})), "RRRRRW"},
      {"OffsetClipRgn", IntersectClip(0, 0, 10, 40) + Record(26, Words({20, 0})), "WWWRRW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pen is switched off so that an outline cannot colour a probe, and the clip records come
    // before the box because they bound only what is drawn after them.
    const QImage image =
        Drawn(Load(Emf(40, 40,
                       {Brush(1, qRgb(255, 0, 0)), SelectObject(1), SelectObject(kNullPen), c.clip,
                        Record(43, Words({0, 0, 40, 40}))})));
    QString reached;
    for (const int x : {5, 15, 19, 20, 25, 35})
      reached += image.pixel(x, 20) == qRgb(255, 0, 0) ? 'R' : 'W';
    EXPECT_EQ(reached.toStdString(), c.reached);
  }
}

TEST(EmfReaderTest, AnInkscapeDrawingLooksAsInkscapeShowsIt) {
  QTemporaryDir folder;
  const QString svg = folder.filePath(QStringLiteral("drawing.svg"));
  const QString emf = folder.filePath(QStringLiteral("drawing.emf"));
  const QString reference = folder.filePath(QStringLiteral("reference.png"));
  QFile file(svg);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="120">
  <rect width="200" height="120" fill="#ffffff"/>
  <path d="M 20 20 L 100 20 L 60 100 Z M 45 30 L 75 30 L 60 60 Z" fill="#cc2020"
        fill-rule="evenodd" stroke="#0000aa" stroke-width="4"/>
  <text x="110" y="70" font-family="DejaVu Sans" font-size="30" fill="#208020">Ab</text>
</svg>)");
  file.close();
  RunTool("inkscape",
          {svg, QStringLiteral("--export-type=emf"), QStringLiteral("--export-filename=") + emf});
  // The reference is made from the metafile, not from the SVG, so whatever was lost in the export
  // is missing on both sides and does not count as a difference.
  RunTool("inkscape", {emf, QStringLiteral("--export-type=png"),
                       QStringLiteral("--export-filename=") + reference});
  const QImage want(reference);
  const std::unique_ptr<TGraphic> ours = LoadGraphicFromFile(TMetafile::Class(), emf);
  ASSERT_EQ(QSize(ours->Width(), ours->Height()), want.size());
  const QImage image = Drawn(static_cast<const TMetafile&>(*ours));
  const TDifference difference = Difference(image, want.convertToFormat(QImage::Format_RGB32));
  // The mean is used because the two renderers blend edges differently, so single pixels along
  // outlines may differ.
  EXPECT_LT(difference.Mean, 3.0);
  // Inside the filled triangle and inside its hole; the text as a whole.
  for (const QPoint p : {QPoint(35, 30), QPoint(60, 38)})
    EXPECT_EQ(image.pixel(p), want.pixel(p)) << p.x() << "," << p.y();
  // The text is measured on its own: its 60 x 40 pixels are a tenth of the 200 x 120 picture, so a
  // missing or misplaced text could be lost in the overall mean.
  const QRect text(105, 40, 60, 40);
  EXPECT_LT(
      Difference(image.copy(text), want.copy(text).convertToFormat(QImage::Format_RGB32)).Mean,
      6.0);
}

}  // namespace
