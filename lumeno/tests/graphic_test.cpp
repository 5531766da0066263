/*
 * Checks how a bitmap keeps its pixels, format and transparent colour through resizing, copying
 * and drawing, and how a picture gets from a file into a holder. The bitmap tests draw through the
 * canvas and read the result back from the QImage beneath it. The file tests write bytes to a
 * temporary folder, load them and look at the resulting graphic or the error. The last two go a
 * level lower, to decoding from a stream and to saving bytes. Each test builds its own objects, so
 * none depends on another's order.
 */
#include "graphic.h"
#include "codec_png.h"
#include "file_io.h"
#include "picture_file.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// QImage::pixel gives the colour itself even for indexed and one-bit images, so one helper serves
// every pixel format. The conversion makes the result comparable with the TColor values given to
// the brush.
TColor PixelOf(const TBitmap& bitmap, int x, int y) {
  return RgbToColor(bitmap.Image().pixel(x, y));
}

// Keeps the bytes it was given to decode.
class TRecordingGraphic : public TRasterGraphic {
 public:
  // Null will do for the class and the clone because the test only loads from a stream; this
  // graphic is not fit for code that copies it or asks for its class.
  TGraphicClass ClassType() const override { return nullptr; }
  std::unique_ptr<TGraphic> Clone() const override { return nullptr; }
  QByteArray Decoded;

 protected:
  void Decode(const QByteArray& data) override { Decoded = data; }
};

}  // namespace

TEST(BitmapTest, ResizingKeepsTheTopLeftAndFillsNewAreaWithTheBrushOrWhite) {
  TBitmap plain;
  plain.SetPixelFormat(pf32bit);
  plain.SetSize(2, 2);
  EXPECT_EQ(PixelOf(plain, 1, 1), clWhite);  // no canvas yet: white

  TBitmap bitmap;
  bitmap.SetPixelFormat(pf32bit);
  bitmap.Canvas().Brush.Color = clRed;
  // The brush is set before the size, so all four new pixels become red.
  bitmap.SetSize(2, 2);
  bitmap.Canvas().Brush.Color = 0x00FF00;
  // From 2x2 to 3x1: column 2 is new and turns green, while row 1 is dropped. The SetHeight below
  // brings row 1 back as new area, so pixel (0, 1) is green and not its former red.
  bitmap.SetSize(3, 1);  // narrower and wider at once
  bitmap.SetHeight(2);
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(PixelOf(bitmap, 1, 0), clRed);
  EXPECT_EQ(PixelOf(bitmap, 2, 0), 0x00FF00);
  EXPECT_EQ(PixelOf(bitmap, 0, 1), 0x00FF00);
}

TEST(BitmapTest, PixelFormatsAreTheirImageFormats) {
  const struct {
    TPixelFormat format;
    QImage::Format image;
  } cases[] = {
      {pf32bit, QImage::Format_RGB32},   {pf24bit, QImage::Format_BGR888},
      {pf16bit, QImage::Format_RGB16},   {pf15bit, QImage::Format_RGB555},
      {pf8bit, QImage::Format_Indexed8}, {pf1bit, QImage::Format_Mono},
  };
  for (const auto& c : cases) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(3, 2);
    // The bitmap already holds white pixels at this point, so this converts a picture instead of
    // just setting the format of an empty one.
    bitmap.SetPixelFormat(c.format);
    EXPECT_EQ(bitmap.Image().format(), c.image) << c.format;
    EXPECT_EQ(bitmap.PixelFormat(), c.format);
    EXPECT_EQ(PixelOf(bitmap, 2, 1), clWhite) << c.format;
  }
}

TEST(BitmapTest, TransparentColourIsTheBottomLeftPixelUnlessFixed) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(2, 2);
  bitmap.Canvas().Brush.Color = 0x123456;
  // Right and bottom edges are exclusive, so only pixel (0, 1) is painted, the bottom left of the
  // 2x2 bitmap. The other three stay white and would show if another corner were read.
  bitmap.Canvas().FillRect(Rect(0, 1, 1, 2));
  EXPECT_EQ(bitmap.TransparentMode(), tmAuto);
  EXPECT_EQ(bitmap.TransparentColor(), 0x123456);
  // Setting a colour also switches the mode to fixed; going back to tmAuto below makes the corner
  // pixel count again.
  bitmap.SetTransparentColor(clRed);
  EXPECT_EQ(bitmap.TransparentMode(), tmFixed);
  EXPECT_EQ(bitmap.TransparentColor(), clRed);
  bitmap.SetTransparentMode(tmAuto);
  EXPECT_EQ(bitmap.TransparentColor(), 0x123456);
}

TEST(BitmapTest, AssignCopiesPixelsAndSettingsAndCopiesShareUntilWritten) {
  TBitmap source;
  source.SetPixelFormat(pf24bit);
  source.SetSize(4, 3);
  source.SetTransparent(true);
  source.SetTransparentColor(clRed);
  TBitmap copy;
  copy.Assign(source);
  EXPECT_EQ(copy.PixelFormat(), pf24bit);
  EXPECT_TRUE(copy.Transparent());
  EXPECT_EQ(copy.TransparentColor(), clRed);
  // Equal addresses mean one shared pixel buffer. constBits is needed for this, since asking a
  // QImage for writable bits would detach it.
  EXPECT_EQ(copy.Image().constBits(), source.Image().constBits());
  // ScanLine hands out writable memory, so the copy must get its own buffer first, or this write
  // would reach the source too.
  copy.ScanLine(0)[0] = 0;
  EXPECT_NE(copy.Image().constBits(), source.Image().constBits());
  EXPECT_EQ(PixelOf(source, 0, 0), clWhite);
}

TEST(BitmapTest, DrawingSkipsTheTransparentColour) {
  TBitmap mark;
  mark.SetPixelFormat(pf32bit);
  mark.Canvas().Brush.Color = clRed;
  mark.SetSize(2, 1);
  mark.Canvas().Brush.Color = 0x00FF00;
  mark.Canvas().FillRect(Rect(1, 0, 2, 1));
  mark.SetTransparent(true);
  mark.SetTransparentColor(clRed);
  TBitmap target;
  target.SetPixelFormat(pf32bit);
  target.SetSize(3, 1);
  // Drawn at x = 1, the mark's red pixel 0 falls on target pixel 1 and its green pixel 1 on target
  // pixel 2. Target pixel 0 lies outside the mark.
  target.Canvas().Draw(1, 0, mark);
  EXPECT_EQ(PixelOf(target, 0, 0), clWhite);
  EXPECT_EQ(PixelOf(target, 1, 0), clWhite);  // red was transparent
  EXPECT_EQ(PixelOf(target, 2, 0), 0x00FF00);
}

TEST(PictureHolderTest, BitmapReplacesAnotherGraphicAndUnknownExtensionsFail) {
  TTNTPicture holder;
  EXPECT_EQ(holder.Width(), 0);
  // An empty holder gets a bitmap on the first request, and later calls reach the same one, as the
  // width of 5 shows.
  holder.Bitmap().SetPixelFormat(pf32bit);
  holder.Bitmap().SetSize(5, 4);
  EXPECT_EQ(holder.Width(), 5);
  TTNTPicture copy;
  copy.Assign(holder.Graphic());
  EXPECT_EQ(copy.Height(), 4);
  QTemporaryDir dir;
  const QString unknown = dir.filePath("picture.UnknownExt");
  // Neither the content nor the extension is known, so both ways of finding a format fail. The
  // message keeps the extension's own case.
  SaveBytesToFile(unknown, "no picture format begins so");
  try {
    LoadPictureFromFile(holder, unknown);
    ADD_FAILURE() << "loaded";
  } catch (const EInvalidGraphic& error) {
    EXPECT_EQ(error.Message(), QStringLiteral("Cannot read picture file \"%1\": unknown picture "
                                              "file extension (.UnknownExt)")
                                   .arg(unknown));
  }
}

// Downloads often carry the name of another format than their content.
TEST(PictureHolderTest, AFileIsReadByItsContentWhateverItsNameSays) {
  QTemporaryDir dir;
  QImage image(6, 4, QImage::Format_RGB32);
  image.fill(qRgb(10, 200, 30));
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&png, "PNG"));
  const struct {
    const char* name;
    QByteArray content;
    TGraphicClass read;  // nullptr: an error naming the file
    const char* note;
  } cases[] = {
      {"photo.jpg", png.data(), TPNGObject::Class(),
       " (read by its content: Portable Network Graphics)"},
      {"photo.png", png.data(), TPNGObject::Class(), ""},
      {"photo.jpx", png.data(), TPNGObject::Class(),
       " (read by its content: Portable Network Graphics)"},
      {"photo.jpg", "no picture format begins so", nullptr, ""},
  };
  // Both photo.jpg cases use one path, so the last save replaces the PNG written by the first. A
  // null class means loading must throw: the check after the load catches a wrong success, the one
  // in the handler a wrong failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = dir.filePath(QString::fromLatin1(c.name));
    SaveBytesToFile(name, c.content);
    TTNTPicture holder;
    try {
      LoadPictureFromFile(holder, name);
      ASSERT_NE(c.read, nullptr) << "loaded";
      EXPECT_EQ(holder.Graphic()->ClassType(), c.read);
      EXPECT_EQ(holder.Width(), 6);
      // The note is empty when name and content agree, as for photo.png, and names the format
      // found when they do not.
      EXPECT_EQ(ContentNote(*holder.Graphic(), name), QLatin1String(c.note));
    } catch (const EInvalidGraphic& error) {
      EXPECT_EQ(c.read, nullptr) << error.Message().toStdString();
      EXPECT_TRUE(error.Message().contains(name)) << error.Message().toStdString();
    }
  }
}

TEST(RasterGraphicTest, DecodesTheStreamFromItsPositionToItsEnd) {
  QTemporaryDir dir;
  SaveBytesToFile(dir.filePath("a.bin"), "headbody");
  QFile file(dir.filePath("a.bin"));
  QBuffer buffer;
  buffer.setData("headbody");
  // The list type is spelled out because the two pointers have different types and none could be
  // deduced.
  for (QIODevice* stream : std::initializer_list<QIODevice*>{&file, &buffer}) {
    ASSERT_TRUE(stream->open(QIODevice::ReadOnly));
    // Skips the four bytes of "head", so a loader that rewound the stream would record "headbody".
    ASSERT_TRUE(stream->seek(4));
    TRecordingGraphic graphic;
    graphic.LoadFromStream(*stream);
    EXPECT_EQ(graphic.Decoded, "body");
    EXPECT_TRUE(stream->atEnd());
  }
}

TEST(SaveBytesToFileTest, WritesAtomicallyAndReportsTheName) {
  QTemporaryDir dir;
  const QString target = dir.filePath("a.bin");
  SaveBytesToFile(target, "first");
  SaveBytesToFile(target, "second");
  EXPECT_EQ(ReadFileBytes(target), "second");
  // Two targets that cannot be created: a path that is itself a folder, and a file in a folder
  // that does not exist, which saving must not create.
  for (const QString& bad : {dir.path(), dir.filePath("missing/a.bin")}) {
    try {
      SaveBytesToFile(bad, "x");
      ADD_FAILURE() << bad.toStdString();
    } catch (const EFCreateError& error) {
      EXPECT_TRUE(error.Message().startsWith("Cannot create file \"" + bad + "\"."));
    }
  }
  // Hidden files are listed too, so a temporary file left in this folder by any of the saves would
  // show.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.bin"});
  // A missing file throws, so a caller need not take an empty result for one.
  EXPECT_THROW(ReadFileBytes(dir.filePath("missing.bin")), EFOpenError);
}
