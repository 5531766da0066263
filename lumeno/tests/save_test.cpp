/*
 * Saves small and large bitmaps to files and judges the result by what lands on disk, not by the
 * name it was given. The fixture gives a test its own temporary folder and a two-coloured picture;
 * the test saves through the functions under test, then reads the bytes back and compares their
 * signature, their size or a second decoding. Folder listings taken around the saves show stray or
 * half-written files. The cases cover the choice of format, numbered names, failures that must
 * leave old files alone, and null input.
 */
#include "save_by_extension.h"

#include "bitmapstuff.h"
#include "codec_png.h"
#include "numbered_name.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// A file that can't be opened reads as empty, so a missing copy shows up as a failed comparison in
// the caller.
QByteArray ReadAll(const QString& name) {
  QFile file(name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, not the calling test. The bytes are flushed when the
// QFile is destroyed on return.
void WriteAll(const QString& name, const QByteArray& bytes) {
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TPNGObject LoadPng(const QString& name) {
  QFile file(name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  TPNGObject png;
  png.LoadFromStream(file);
  return png;
}

// The format a file's first bytes show.
std::string FormatOf(const QByteArray& bytes) {
  if (bytes.startsWith("BM")) return "bmp";
  if (bytes.startsWith("\xFF\xD8\xFF")) return "jpg";
  if (bytes.startsWith("\x89PNG")) return "png";
  if (bytes.startsWith("GIF8")) return "gif";
  // The explicit length matters: built from the bare literal, the array would end at the first
  // zero byte and be empty, and every file starts with an empty prefix.
  if (bytes.startsWith(QByteArray("\0\0\0\x0CjP  ", 8))) return "jp2";
  if (bytes.startsWith("\xFF\x4F\xFF\x51")) return "j2k";  // a bare code stream
  // RIFF is a container shared with other formats, so the form type at offset 8 decides.
  if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return "webp";
  if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
    return "tif";
  if (bytes.size() > 44 && bytes.mid(40, 4) == " EMF") return "emf";
  // TGA has no signature at its start, so this weak test on the image type byte comes last, after
  // the formats with real signatures.
  if (bytes.size() > 18 && bytes[2] == 10) return "tga";  // run-length true colour
  return "unknown";
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPicture = NewBitmap32Sized(8, 6, 0x3366CC);
    FPicture->Canvas().Brush.Color = clRed;
    FPicture->Canvas().FillRect(Rect(0, 0, 4, 3));
  }
  // The notifier outlives a single test, and the one set below captures a local list by reference;
  // clearing it prevents a later save from calling into a dead variable.
  void TearDown() override { SetSaveNotifier({}); }
  QString Path(const QString& name) const { return FDir.filePath(name); }
  // Hidden files are listed too, so a leftover temporary file with a dotted name would be noticed;
  // folders are left out.
  QStringList Files() const { return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir FDir;
  std::unique_ptr<TBitmap> FPicture;
};

}  // namespace

// An extension without a writer is replaced by the default one, while a known one keeps its
// spelling and case. In "dot.dir/b" the dot belongs to the folder, so the name counts as having no
// extension.
TEST_F(SaveTest, ExtensionChoosesTheFormatAndOthersBecomeBitmaps) {
  const struct {
    const char* name;
    const char* written;
    const char* format;
  } cases[] = {
      {"photo.JPG", "photo.JPG", "jpg"},
      {"photo.jpeg", "photo.jpeg", "jpg"},
      {"photo.JPEG", "photo.JPEG", "jpg"},
      {"photo.jpe", "photo.jpe", "jpg"},
      {"photo.jfif", "photo.jfif", "jpg"},
      {"photo.pcx", "photo.bmp", "bmp"},
      {"photo.ico", "photo.bmp", "bmp"},
      {"photo.ppm", "photo.bmp", "bmp"},
      {"photo", "photo.bmp", "bmp"},
      {"photo.", "photo.bmp", "bmp"},
      {"a.bmp", "a.bmp", "bmp"},
      {"a.png", "a.png", "png"},
      {"a.gif", "a.gif", "gif"},
      {"a.tga", "a.tga", "tga"},
      {"a.dib", "a.dib", "bmp"},
      {"a.jp2", "a.jp2", "jp2"},
      {"a.j2k", "a.j2k", "j2k"},
      {"a.JPC", "a.JPC", "j2k"},
      {"a.emf", "a.emf", "emf"},
      {"a.wmf", "a.bmp", "bmp"},
      {"a.webp", "a.webp", "webp"},
      {"a.tif", "a.tif", "tif"},
      {"a.TIFF", "a.TIFF", "tif"},
      {"a.icb", "a.icb", "tga"},
      {"dot.dir/b", "dot.dir/b.bmp", "bmp"},
      {"fotó 日本.png", "fotó 日本.png", "png"},  // the full name, no code page
      {"fotó 日本.jpg", "fotó 日本.jpg", "jpg"},
  };
  ASSERT_TRUE(QDir(FDir.path()).mkdir("dot.dir"));
  for (const auto& c : cases) {
    // The stale value makes a save that never sets the name fail the comparison.
    QString saved = "stale";
    SavePictureByExtension(FPicture.get(), Path(QString::fromUtf8(c.name)), ".bmp", saved);
    EXPECT_EQ(saved.toStdString(), Path(QString::fromUtf8(c.written)).toStdString()) << c.name;
    EXPECT_EQ(FormatOf(ReadAll(saved)), c.format) << c.name;
  }
}

// The notifier gets the requested .pcx name exactly once, although the file written ends in .bmp.
TEST_F(SaveTest, NotifierShowsTheNameAsPassedIn) {
  QStringList shown;
  SetSaveNotifier([&](const QString& name) { shown.append(name); });
  QString saved;
  SavePictureByExtension(FPicture.get(), Path("fotó.pcx"), ".bmp", saved);
  EXPECT_EQ(shown, QStringList{Path("fotó.pcx")});
  EXPECT_EQ(saved, Path("fotó.bmp"));
}

TEST_F(SaveTest, PngKeepsTheKeyColourAsTrnsAndStoresNoAlpha) {
  SaveAsPNG(FPicture.get(), Path("plain.png"));
  const TPNGObject plain = LoadPng(Path("plain.png"));
  EXPECT_FALSE(plain.Transparent());
  // Offset 25 is 8 bytes of signature, 4 of chunk length, 4 of chunk type, 8 of width and height
  // and 1 of bit depth.
  EXPECT_EQ(ReadAll(Path("plain.png"))[25], 2);  // colour type RGB

  FPicture->SetTransparentColor(clRed);
  FPicture->SetTransparent(true);
  SaveAsPNG(FPicture.get(), Path("keyed.png"));
  const TPNGObject keyed = LoadPng(Path("keyed.png"));
  EXPECT_TRUE(keyed.Transparent());
  EXPECT_EQ(keyed.TRNSColor(), clRed);
}

// A free name is returned unchanged even when a[1].jpg exists. Once a.jpg is taken too, counting
// starts at 1, finds that taken and gives a[2].jpg.
TEST_F(SaveTest, UniqueFileNameNumbersFromOne) {
  EXPECT_EQ(UniqueFileName(Path("a.jpg")), Path("a.jpg"));
  WriteAll(Path("a[1].jpg"), "x");
  EXPECT_EQ(UniqueFileName(Path("a.jpg")), Path("a.jpg"));
  WriteAll(Path("a.jpg"), "x");
  EXPECT_EQ(UniqueFileName(Path("a.jpg")), Path("a[2].jpg"));
  WriteAll(Path("noext"), "x");
  EXPECT_EQ(UniqueFileName(Path("noext")), Path("noext[1]"));
  ASSERT_TRUE(QDir(FDir.path()).mkdir("folder.png"));  // a directory does not count
  EXPECT_EQ(UniqueFileName(Path("folder.png")), Path("folder.png"));
}

TEST_F(SaveTest, SuccessiveSavesNeverReplaceTheOriginal) {
  WriteAll(Path("a.jpg"), "original");
  // The second round depends on the file left by the first: a[1].jpg is then taken, so the number
  // moves on.
  for (const char* expected : {"a[1].jpg", "a[2].jpg"}) {
    QString saved;
    SavePictureByExtension(FPicture.get(), UniqueFileName(Path("a.jpg")), ".bmp", saved);
    EXPECT_EQ(saved, Path(expected));
  }
  EXPECT_EQ(ReadAll(Path("a.jpg")), "original");
}

TEST_F(SaveTest, FailedWritesLeaveNoFileAndTheOldOneIntact) {
  std::unique_ptr<TBitmap> empty = NewBitmap32(clNone);
  // 70000 is more than 65535, the largest width that the 16-bit size fields of TGA, GIF and JPEG
  // can hold.
  std::unique_ptr<TBitmap> tooWide = NewBitmap32Sized(70000, 1, clNone);
  ASSERT_TRUE(QDir(FDir.path()).mkdir("folder.png"));
  const struct {
    const TBitmap* picture;
    const char* name;
  } cases[] = {
      {empty.get(), "old.bmp"},
      {empty.get(), "old.png"},
      {empty.get(), "old.jpg"},
      {empty.get(), "old.gif"},
      {empty.get(), "old.tga"},
      {empty.get(), "old.jp2"},
      {empty.get(), "old.emf"},
      {tooWide.get(), "old.tga"},
      {tooWide.get(), "old.gif"},
      {tooWide.get(), "old.jpg"},
      {nullptr, "old.png"},
      {FPicture.get(), "folder.png"},
      {FPicture.get(), "no/such/folder/x.png"},
  };
  for (const char* name :
       {"old.bmp", "old.png", "old.jpg", "old.gif", "old.tga", "old.jp2", "old.emf"})
    WriteAll(Path(name), "old content");
  // Taken after the old files are written, so any file that a failed save adds or removes changes
  // the list.
  const QStringList before = Files();
  for (const auto& c : cases) {
    QString saved = "stale";
    EXPECT_THROW(SavePictureByExtension(c.picture, Path(c.name), ".bmp", saved), Exception)
        << c.name;
    EXPECT_TRUE(saved.isEmpty()) << c.name;
    EXPECT_EQ(Files(), before) << c.name;
    // The folder and the path in a missing folder have no old content to compare.
    if (QFileInfo(Path(c.name)).isFile()) {
      EXPECT_EQ(ReadAll(Path(c.name)), "old content") << c.name;
    }
  }
}

TEST_F(SaveTest, StreamedFilesHoldWhatTheEncodersMake) {
  // Large enough to cross the stream's buffers several times.
  std::unique_ptr<TBitmap> noise = NewBitmap32Sized(1000, 800, clNone);
  // Busy pixels compress badly, which keeps the JPEG above 64 KB. x ^ y can reach 1023, but qRgb
  // keeps only the low 8 bits.
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 1000; ++x)
      reinterpret_cast<QRgb*>(noise->ScanLine(y))[x] = qRgb(x * 7 % 256, y * 13 % 256, x ^ y);
  SaveAsJPEG(noise.get(), Path("noise.jpg"));
  const QByteArray jpeg = ReadAll(Path("noise.jpg"));
  EXPECT_GT(jpeg.size(), 64 * 1024);
  // Holds only while SaveAsJPEG's default quality is 90.
  EXPECT_EQ(jpeg, GraphicToJPEG(noise.get(), 90)->Data());

  QString saved;
  SavePictureByExtension(noise.get(), Path("noise.bmp"), ".bmp", saved);
  // File header, info header and 4 bytes a pixel: 3200054 bytes, with no row padding.
  EXPECT_EQ(QFileInfo(saved).size(), 14 + 40 + 1000 * 800 * 4);
  EXPECT_EQ(LoadBitmapFromFile(saved)->Image(), noise->Image());
  EXPECT_EQ(Files(), (QStringList{"noise.bmp", "noise.jpg"}));
}

// Here the fallback has no writer either, so the save must throw, clear the name and create
// nothing.
TEST_F(SaveTest, UnknownDefaultExtensionIsAnErrorNotASilentSuccess) {
  QString saved = "stale";
  EXPECT_THROW(SavePictureByExtension(FPicture.get(), Path("a.xyz"), ".xyz", saved), Exception);
  EXPECT_TRUE(saved.isEmpty());
  EXPECT_TRUE(Files().isEmpty());
}

// The converters answer null with null, whereas SavePictureByExtension throws for a null picture.
TEST(ConverterTest, NothingGivesNothing) {
  EXPECT_EQ(GraphicToJPEG(nullptr, 90), nullptr);
  EXPECT_EQ(GraphicToPNG(nullptr, 8), nullptr);
  EXPECT_EQ(GraphicToGIF(nullptr), nullptr);
  EXPECT_EQ(GraphicToTarga(nullptr), nullptr);
  EXPECT_EQ(GraphicToJPEG2000(nullptr, false, 90), nullptr);
  EXPECT_EQ(GraphicToMetafile(nullptr), nullptr);
}
