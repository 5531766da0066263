/*
 * Checks how pictures become 32-bit bitmaps: choosing a reader by file name, creating and filling
 * bitmaps, drawing a graphic over white, and loading files with the transparency that their format
 * implies. Most loading tests build a source bitmap with MakeBitmap, write it into a temporary
 * folder, read it back with LoadBitmapFromFile and look at single pixels through PixelOf. The last
 * tests turn to failures, where the message has to name the file or its extension. One of them
 * swaps the global ErrorBox for a recorder and has to put the old one back before it ends.
 */
#include "bitmapstuff.h"

#include "codec_emf.h"
#include "codec_gif.h"
#include "codec_ico.h"
#include "codec_jpeg.h"
#include "codec_jpeg2000.h"
#include "codec_pcx.h"
#include "codec_png.h"
#include "codec_targa.h"
#include "codec_tiff.h"
#include "error_box.h"
#include "file_io.h"
#include "file_name.h"
#include "picture_file.h"
#include "save_by_extension.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <new>

namespace {

// A 32-bit bitmap of w x h whose pixel (x, y) is colourAt(x, y).
template <class ColourAt>
std::unique_ptr<TBitmap> MakeBitmap(int w, int h, ColourAt colourAt) {
  std::unique_ptr<TBitmap> bitmap = NewBitmap32Sized(w, h, clNone);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(bitmap->ScanLine(y));
    // Rows are written in place as QRgb values, which needs the 32-bit format that
    // NewBitmap32Sized gives. The OR sets alpha to 255 whatever ColorToRgb leaves in the top byte.
    for (int x = 0; x < w; ++x) row[x] = 0xFF000000u | ColorToRgb(colourAt(x, y));
  }
  return bitmap;
}

// Converts back to TColor, so that expectations can be written with the same constants that
// MakeBitmap takes.
TColor PixelOf(const TBitmap& bitmap, int x, int y) {
  return RgbToColor(bitmap.Image().pixel(x, y));
}

// A picture too large for memory: reading it and drawing it both run out.
class Starved : public TGraphic {
  DECLARE_GRAPHIC_CLASS(Starved)

 public:
  // A small, valid size: a bitmap made to these measures is no burden, so the shortage comes from
  // the two throwing overrides alone.
  int Width() const override { return 20; }
  int Height() const override { return 10; }
  bool Transparent() const override { return false; }
  void LoadFromStream(QIODevice&) override { throw std::bad_alloc(); }
  void Draw(QPainter&, int, int) const override { throw std::bad_alloc(); }
};
DEFINE_GRAPHIC_CLASS(Starved)

}  // namespace

// Case does not matter, and a dot in a folder name starts no extension: "/old.dir/file" has none.
// The last row names a folder that does not exist and still gets its class, so the answer does not
// depend on the file being there.
TEST(GraphicClassForFileTest, ChoosesTheReaderByExtensionAlone) {
  const struct {
    const char* name;
    TGraphicClass expected;
  } cases[] = {
      {"PHOTO.JPG", TJPEGImage::Class()},
      {"photo.Jpeg", TJPEGImage::Class()},
      {"/a/photo.jpg", TJPEGImage::Class()},
      {"photo", nullptr},
      {"photo.jpe", nullptr},
      {"/old.dir/file", nullptr},
      {"x.bmp", TBitmap::Class()},
      {"x.png", TPNGObject::Class()},
      {"x.gif", TGIFImage::Class()},
      {"x.emf", TMetafile::Class()},
      {"x.WMF", TMetafile::Class()},
      {"x.tga", TTargaGraphic::Class()},
      {"x.jp2", TJpeg2000Bitmap::Class()},
      {"x.j2k", TJpeg2000Bitmap::Class()},
      {"x.jpc", TJpeg2000Bitmap::Class()},
      {"x.tif", TTIFFGraphic::Class()},
      {"x.TIFF", TTIFFGraphic::Class()},
      {"x.pcx", TPCXGraphic::Class()},
      {"x.ico", TIcon::Class()},
      {"/no/such/dir/x.png", TPNGObject::Class()},
  };
  for (const auto& c : cases) EXPECT_EQ(GraphicClassForFile(c.name), c.expected) << c.name;
}

// The search is for a substring, so a part of a listed extension passes too. An empty extension
// would be found in any list, yet "x" and "/a.jpg/x" must give false. "x.jpe" passes here although
// GraphicClassForFile has no class for it.
TEST(IsPictureFileTest, ExtensionIsSoughtInTheUpperCasedMaskList) {
  const struct {
    const char* name;
    bool expected;
  } cases[] = {
      {"x.jp", true},  // .JP occurs inside *.JPG
      {"x", false},   {"x.TIF", true}, {"x.jpe", true}, {"x.doc", false}, {"/a.jpg/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPictureFile(c.name), c.expected) << c.name;
}

TEST(NewBitmapTest, SizeAndFill) {
  const struct {
    int w, h;
    TColor colour, expected;
  } cases[] = {{10, 5, clRed, clRed}, {10, 5, clNone, clWhite}, {3, 7, 0x123456, 0x123456}};
  // The sizes are not square, so swapped dimensions show, and 0x123456 has three different
  // channels, so swapped channels show as well.
  for (const auto& c : cases) {
    const std::unique_ptr<TBitmap> bitmap = NewBitmap32Sized(c.w, c.h, c.colour);
    ASSERT_EQ(bitmap->Width(), c.w);
    ASSERT_EQ(bitmap->Height(), c.h);
    EXPECT_EQ(bitmap->PixelFormat(), pf32bit);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) ASSERT_EQ(PixelOf(*bitmap, x, y), c.expected);
  }
  // Right and bottom are exclusive: 15 - 5 gives width 10 and 10 - 5 gives height 5. The
  // rectangle's position is dropped and the bitmap starts at 0, 0.
  const std::unique_ptr<TBitmap> forRect = NewBitmap32ForRect(Rect(5, 5, 15, 10), clRed);
  EXPECT_EQ(BitmapRect(*forRect), Rect(0, 0, 10, 5));
}

TEST(NewBitmapTest, ColourOfAnEmptyBitmapFillsItsLaterArea) {
  // With no pixels to paint yet, the colour has to be remembered until SetSize creates the area.
  const std::unique_ptr<TBitmap> coloured = NewBitmap32(clRed);
  EXPECT_EQ(coloured->Width(), 0);
  EXPECT_EQ(coloured->PixelFormat(), pf32bit);
  coloured->SetSize(4, 3);
  EXPECT_EQ(PixelOf(*coloured, 3, 2), clRed);
  // clNone must not even create a canvas, and the area added later is white all the same.
  const std::unique_ptr<TBitmap> plain = NewBitmap32(clNone);
  EXPECT_FALSE(plain->HasCanvas());
  plain->SetSize(4, 3);
  EXPECT_EQ(PixelOf(*plain, 3, 2), clWhite);
  FillBitmap(nullptr, clRed);  // ignored
  FillBitmap(plain.get(), 0x00FF00);
  EXPECT_EQ(PixelOf(*plain, 0, 0), 0x00FF00);
}

TEST(GraphicToBitmapTest, DrawsOverWhiteWithAutomaticTransparency) {
  EXPECT_EQ(GraphicToBitmap(nullptr, true), nullptr);
  // Column 0 has the colour that becomes the transparent one; the other three columns are green.
  std::unique_ptr<TBitmap> source =
      MakeBitmap(4, 3, [](int x, int) { return x == 0 ? 0x0000FF : 0x00FF00; });
  source->SetTransparentColor(0x0000FF);
  source->SetTransparent(true);

  // With true the source is drawn. Its keyed column is left out and stays white, so the
  // bottom-left pixel, from which tmAuto takes its colour, is white too and no longer 0x0000FF.
  const std::unique_ptr<TBitmap> drawn = GraphicToBitmap(source.get(), true);
  EXPECT_EQ(drawn->PixelFormat(), pf32bit);
  EXPECT_TRUE(drawn->Transparent());
  EXPECT_EQ(drawn->TransparentMode(), tmAuto);
  EXPECT_EQ(PixelOf(*drawn, 0, 1), clWhite);  // the transparent colour stays white
  EXPECT_EQ(PixelOf(*drawn, 1, 1), 0x00FF00);
  EXPECT_EQ(drawn->TransparentColor(), clWhite);  // the bottom-left pixel

  // With false only the size is taken over: pixel (1, 1) is green in the source but white here,
  // and the transparency is not passed on.
  const std::unique_ptr<TBitmap> sized = GraphicToBitmap(source.get(), false);
  EXPECT_EQ(BitmapRect(*sized), Rect(0, 0, 4, 3));
  EXPECT_FALSE(sized->Transparent());
  EXPECT_EQ(PixelOf(*sized, 1, 1), clWhite);
}

// x * 40 stays within the low byte (at most 160) and y changes only the second one, so the 20
// pixels all differ and a shifted row or column would show.
TEST(GraphicToBitmapTest, OpaquePicturesKeepEveryPixel) {
  const std::unique_ptr<TBitmap> source =
      MakeBitmap(5, 4, [](int x, int y) { return x * 40 + y * 0x1000; });
  const std::unique_ptr<TBitmap> drawn = GraphicToBitmap(source.get(), true);
  EXPECT_EQ(drawn->Image(), source->Image());
  EXPECT_FALSE(drawn->Transparent());
}

// Round trips through the program's own writers: each format's transparency rule.
class LoadBitmapFromFileTest : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }
  // Each test has its own fixture object and so its own folder, which is deleted with it.
  QTemporaryDir FDir;
};

TEST_F(LoadBitmapFromFileTest, OpaqueFormatsLoadPixelForPixelAndNotTransparent) {
  const std::unique_ptr<TBitmap> source =
      MakeBitmap(7, 5, [](int x, int y) { return (x * 37 + y * 91) * 0x010203 & 0xFFFFFF; });
  for (const char* name : {"a.bmp", "a.png", "a.tga"}) {
    QString saved;
    SavePictureByExtension(source.get(), Path(name), ".bmp", saved);
    // Loads the name that the save reported in saved, not the one asked for.
    const std::unique_ptr<TBitmap> loaded = LoadBitmapFromFile(saved);
    EXPECT_EQ(loaded->PixelFormat(), pf32bit) << name;
    EXPECT_FALSE(loaded->Transparent()) << name;
    // Images of different formats never compare equal, so the loaded one is converted first.
    EXPECT_EQ(loaded->Image().convertToFormat(QImage::Format_RGB32), source->Image()) << name;
  }
  QString saved;
  SavePictureByExtension(source.get(), Path("a.jpg"), ".bmp", saved);
  // ".jpe" is no extension of the toolbox's own table: the format registry reads it.
  ASSERT_TRUE(QFile::copy(saved, Path("a.jpe")));
  // JPEG is lossy, so size and transparency are compared but not pixels.
  for (const QString& name : {saved, Path("a.jpe")}) {
    const std::unique_ptr<TBitmap> jpeg = LoadBitmapFromFile(name);
    EXPECT_EQ(BitmapRect(*jpeg), Rect(0, 0, 7, 5));
    EXPECT_FALSE(jpeg->Transparent());
  }
}

TEST_F(LoadBitmapFromFileTest, KeyColourRulesOfPngAndGif) {
  const struct {
    const char* name;
    TColor key;
    TTransparentMode expectedMode;
  } cases[] = {
      {"key.png", 0x0000FF, tmFixed},
      {"black.png", 0x000000, tmAuto},  // a black tRNS colour reads as "none"
      {"key.gif", 0x0000FF, tmFixed},
      {"black.gif", 0x000000, tmFixed},  // a GIF's colour is used even when black
  };
  for (const auto& c : cases) {
    std::unique_ptr<TBitmap> source =
        MakeBitmap(6, 4, [&](int x, int y) { return x < 2 && y > 0 ? c.key : 0x00FF00; });
    source->SetTransparentColor(c.key);
    source->SetTransparent(true);
    QString saved;
    SavePictureByExtension(source.get(), Path(c.name), ".bmp", saved);
    const std::unique_ptr<TBitmap> loaded = LoadBitmapFromFile(saved);
    EXPECT_TRUE(loaded->Transparent()) << c.name;
    EXPECT_EQ(loaded->TransparentMode(), c.expectedMode) << c.name;
    // Only tmFixed carries the file's key colour, and it does so although the keyed pixels
    // themselves have become white. In tmAuto the colour is not the key, so it is not compared.
    if (c.expectedMode == tmFixed) {
      EXPECT_EQ(loaded->TransparentColor(), c.key) << c.name;
    }
    EXPECT_EQ(PixelOf(*loaded, 0, 3), clWhite) << c.name;  // transparent parts stay white
    EXPECT_EQ(PixelOf(*loaded, 5, 0), 0x00FF00) << c.name;
  }
}

TEST_F(LoadBitmapFromFileTest, GifWithoutKeyIsNotTransparent) {
  // The black column alone must not count as a key: unlike black.gif above, this source was never
  // set transparent.
  const std::unique_ptr<TBitmap> source =
      MakeBitmap(4, 4, [](int x, int) { return x ? clRed : clBlack; });
  SaveAsGIF(source.get(), Path("plain.gif"));
  EXPECT_FALSE(LoadBitmapFromFile(Path("plain.gif"))->Transparent());
}

TEST_F(LoadBitmapFromFileTest, AlphaPngIsBlendedWithWhiteInAutomaticMode) {
  QImage alpha(4, 2, QImage::Format_ARGB32);
  alpha.fill(qRgba(0, 0, 0, 0));
  alpha.setPixel(1, 0, qRgba(0, 0, 0, 255));
  alpha.setPixel(2, 0, qRgba(0, 0, 0, 128));
  ASSERT_TRUE(alpha.save(Path("alpha.png"), "PNG"));
  const std::unique_ptr<TBitmap> loaded = LoadBitmapFromFile(Path("alpha.png"));
  EXPECT_TRUE(loaded->Transparent());
  EXPECT_EQ(loaded->TransparentMode(), tmAuto);
  EXPECT_EQ(PixelOf(*loaded, 0, 0), clWhite);
  EXPECT_EQ(PixelOf(*loaded, 1, 0), clBlack);
  // Black at alpha 128 over white leaves 255 * (255 - 128) / 255 = 127; the tolerance of 1 allows
  // for rounding.
  EXPECT_NEAR(PixelOf(*loaded, 2, 0) & 0xFF, 127, 1);
}

TEST_F(LoadBitmapFromFileTest, IconOfAnySizeLoadsAt64OnWhiteInAutomaticMode) {
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(qRgba(0, 0, 0, 0));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) icon.setPixel(x, y, qRgba(255, 0, 0, 255));
  ASSERT_TRUE(icon.save(Path("small.ico"), "ICO"));
  const std::unique_ptr<TBitmap> loaded = LoadBitmapFromFile(Path("small.ico"));
  EXPECT_EQ(BitmapRect(*loaded), Rect(0, 0, 64, 64));
  EXPECT_TRUE(loaded->Transparent());
  EXPECT_EQ(loaded->TransparentMode(), tmAuto);
  // The icon grows fourfold from 16 to 64, so its red rows 0 to 7 become rows 0 to 31. Row 63
  // comes from the transparent half, while (32, 10) comes from (8, 2) in the red half.
  EXPECT_EQ(PixelOf(*loaded, 0, 63), clWhite);
  EXPECT_EQ(PixelOf(*loaded, 32, 10), clRed);
}

TEST_F(LoadBitmapFromFileTest, MetafileLoadsOnWhiteInAutomaticMode) {
  const std::unique_ptr<TBitmap> source = MakeBitmap(5, 3, [](int, int) { return 0x336699; });
  SaveAsEMF(source.get(), Path("a.emf"));
  const std::unique_ptr<TBitmap> loaded = LoadBitmapFromFile(Path("a.emf"));
  EXPECT_EQ(BitmapRect(*loaded), Rect(0, 0, 5, 3));
  // The source covers the whole area with opaque pixels, so this comes from the format and not
  // from the content.
  EXPECT_TRUE(loaded->Transparent());
  EXPECT_EQ(loaded->TransparentMode(), tmAuto);
  EXPECT_EQ(PixelOf(*loaded, 2, 1), 0x336699);
}

// The metafile reader is the one that draws text: it is taken by the file's name or, for
// a name of another format, by its content, also under a name that is not UTF-8.
TEST_F(LoadBitmapFromFileTest, LoadingDrawsTextForTheFilesThatTheMetafileReaderTakes) {
  const std::unique_ptr<TBitmap> source = MakeBitmap(5, 3, [](int, int) { return 0x336699; });
  SaveAsEMF(source.get(), Path("a.emf"));
  SaveAsPNG(source.get(), Path("a.png"));
  const QByteArray metafile = ReadFileBytes(Path("a.emf"));
  const struct {
    QByteArray name;
    QByteArray content;  // none: the file is not written
    bool drawsText;
  } cases[] = {
      {"a.emf", {}, true},
      {"a.png", {}, false},
      {"missing.png", {}, false},
      {"missing.emf", {}, true},
      {"metafile.png", metafile, true},
      {"metafile\xff.png", metafile, true},  // a byte that is no part of UTF-8
  };
  for (const auto& c : cases) {
    // Names are kept as bytes because \xff cannot be written as UTF-8 text; FileNameFromBytes
    // makes the QString that both the write and the query use.
    const QString name = FDir.filePath(FileNameFromBytes(c.name));
    SCOPED_TRACE(c.name.toStdString());
    if (!c.content.isEmpty()) SaveBytesToFile(name, c.content);
    EXPECT_EQ(LoadingDrawsText(name), c.drawsText);
  }
}

TEST_F(LoadBitmapFromFileTest, FailuresSayWhichFileOrExtension) {
  const struct {
    const char* name;
    QByteArray content;
    const char* mentioned;
  } cases[] = {
      {"missing.png", {}, "missing.png"},           // not written
      {"broken.png", "not a png", "broken.png"},    // rejected by its reader
      {"x.unknownext", "whatever", ".unknownext"},  // no reader at all
  };
  for (const auto& c : cases) {
    if (!c.content.isEmpty()) {
      // The file object ends with this block, which closes it and flushes its content before the
      // load below reads it.
      QFile file(Path(c.name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(c.content);
    }
    try {
      LoadBitmapFromFile(Path(c.name));
      ADD_FAILURE() << c.name << " loaded";
    } catch (const Exception& error) {
      EXPECT_TRUE(error.Message().contains(QLatin1String(c.mentioned))) << error.what();
    }
  }
}

// Out of memory while a file is read or written, the window's one error box names the file
// as every other failure of it does.
TEST_F(LoadBitmapFromFileTest, RunningOutOfMemoryNamesTheFile) {
  const QString huge = Path("huge.raw"), copy = Path("copy.png");
  QFile file(huge);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("no signature") > 0);
  // Closed by hand because the object lives until the end of the test and buffered bytes might
  // otherwise not be on disk when the file is read.
  file.close();
  const Starved starved;
  const struct {
    const char* name;
    std::function<void()> command;
    QString message;
  } cases[] = {
      {"read", [&] { LoadGraphicFromFile(Starved::Class(), huge); },
       QStringLiteral("Cannot read picture file \"%1\": not enough memory").arg(huge)},
      {"written",
       [&] {
         QString saved;
         WritePictureByExtension(&starved, copy, QStringLiteral(".bmp"), saved, {});
       },
       QStringLiteral("Cannot save \"%1\": not enough memory").arg(copy)},
      {"written as PNG", [&] { SaveAsPNG(&starved, copy); },
       QStringLiteral("Cannot save \"%1\": not enough memory").arg(copy)},
  };
  // ErrorBox is global. The recorder refers to shown, which ends with each round, so leaving it in
  // place would let later tests call into a dead variable.
  const auto shownBefore = ErrorBox;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList shown;
    ErrorBox = [&](const QString& text) { shown << text; };
    RunCommand(c.command);
    // Joining the messages also checks their number: none gives an empty text, and a second one
    // would add a line.
    EXPECT_EQ(shown.join(QLatin1Char('\n')).toStdString(), c.message.toStdString());
  }
  ErrorBox = shownBefore;
  // Neither failed write may leave a file behind, not even an empty one.
  EXPECT_FALSE(QFileInfo::exists(copy));
}
