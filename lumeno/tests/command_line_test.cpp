#include "command_line.h"

#include "bitmapstuff.h"
#include "codec_test_support.h"

#include "drawn_mark.h"
#include "file_io.h"
#include "foreign_tools.h"
#include "save_by_extension.h"
#include "strict_jpeg.h"
#include "text_mark.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// GoogleTest makes a new fixture object for each test, so a test starts with in.bmp alone in its
// folder, and FDir deletes the folder afterwards. That is why tests can compare the whole folder
// listing and need not clean up at the end.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Green except for one red pixel: the right and bottom edges of the filled rectangle are
    // exclusive, so (0, 0, 1, 1) covers just the pixel at (0, 0). Unequal sides make a turn
    // visible in the size as well.
    std::unique_ptr<TBitmap> picture = NewBitmap32Sized(6, 4, 0x00FF00);
    picture->Canvas().Brush.Color = clRed;
    picture->Canvas().FillRect(Rect(0, 0, 1, 1));  // the top-left corner marks the turn
    QString saved;
    SavePictureByExtension(picture.get(), QString::fromStdString(Path("in.bmp")), ".bmp", saved);
  }
  std::string Path(const char* name) const {
    return FDir.filePath(QString::fromUtf8(name)).toStdString();
  }
  // Takes the list by value because it inserts the program name and hands out writable pointers
  // into the strings. The pointers stay valid since the vector is not changed after they are
  // taken. As for main, the count leaves out the closing null: a single option gives a count of 2
  // and three entries in argv.
  int Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "lumeno");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return RunCommandLine(int(arguments.size()), argv.data());
  }
  // Subfolders are left out, so a test may create one without changing the result. entryList sorts
  // by name by default, which lets callers compare with a fixed list.
  QStringList Files() const { return QDir(FDir.path()).entryList(QDir::Files); }

  QTemporaryDir FDir;
};

// Small files of the formats that this program reads but does not write, made here byte
// by byte as other programs write them.

void AppendLittleEndian(QByteArray& out, unsigned value, int bytes) {
  // Lowest byte first: 0x0102 in 2 bytes becomes 02 01. Bits above the requested width are
  // dropped, so callers pass values that fit.
  for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xFF));
}

QByteArray PpmFile(const QImage& image) {
  // The single newline after 255 ends the header; the byte after it is already the red of the
  // first pixel. Rows follow without padding, so 6 x 4 pixels take 72 bytes.
  QByteArray out =
      QStringLiteral("P6\n%1 %2\n255\n").arg(image.width()).arg(image.height()).toLatin1();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      for (int v : {qRed(image.pixel(x, y)), qGreen(image.pixel(x, y)), qBlue(image.pixel(x, y))})
        out.append(char(v));
  return out;
}

// 24 bits in three planes of 8, run-length encoded.
QByteArray PcxFile(const QImage& image) {
  // PCX wants an even number of bytes per line in a plane: a width of 5 gives 6, and a width of 6
  // stays 6.
  const int bytesPerLine = (image.width() + 1) & ~1;
  QByteArray out;
  for (int v : {10, 5, 1, 8}) AppendLittleEndian(out, unsigned(v), 1);
  // The picture's bounds are inclusive, hence width - 1 and height - 1, followed by the resolution
  // in both directions.
  for (int v : {0, 0, image.width() - 1, image.height() - 1, 72, 72})
    AppendLittleEndian(out, unsigned(v), 2);
  // The 48-byte palette and one reserved byte stay zero. With the 16 bytes before them this places
  // the plane count at offset 65, where a reader expects it.
  out.append(QByteArray(48 + 1, '\0'));
  AppendLittleEndian(out, 3, 1);
  AppendLittleEndian(out, unsigned(bytesPerLine), 2);
  AppendLittleEndian(out, 1, 2);
  // The header has a fixed length of 128 bytes. 70 are written so far, so this adds 58; a field
  // added above shortens the padding by itself.
  out.append(QByteArray(128 - out.size(), '\0'));
  for (int y = 0; y < image.height(); ++y)
    for (int shift : {16, 8, 0})  // red, green, blue
      for (int x = 0; x < bytesPerLine; ++x) {
        // The byte that rounds a line up to an even length lies outside the image, so it is
        // written as 0 instead of being read from a pixel.
        const uchar value = x < image.width() ? uchar(image.pixel(x, y) >> shift) : 0;
        // A byte with its top two bits set would be read as a run length, so such a value needs a
        // count in front: 255 is written as C1 FF, while 0 is written as 00 alone.
        if (value >= 0xC0) out.append(char(0xC1));  // a run of one
        out.append(char(value));
      }
  return out;
}

// Writes the file under scratchName, leaves it there and returns its bytes. Callers use either
// result: the conversion test takes the bytes, the library tests keep the file.
QByteArray TiffFile(const QImage& image, const QString& scratchName) {
  TIFF* tiff = TIFFOpen(scratchName.toLocal8Bit().constData(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // RGB888 stores three adjacent bytes per pixel, which matches the contiguous layout and the 3
  // samples of 8 bits declared above. Rows are fetched one at a time because QImage may pad them
  // to a multiple of 4 bytes.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < rgb.height(); ++y)
    TIFFWriteScanline(tiff, const_cast<uchar*>(rgb.constScanLine(y)), uint32_t(y), 0);
  // Closing writes out the TIFF directory, so the file must not be read before this.
  TIFFClose(tiff);
  return ReadFileBytes(scratchName);
}

// One PNG entry, as icon editors write them.
QByteArray IcoFile(const QByteArray& png, int size) {
  // The size is stored in one byte per side, so it has to stay below 256.
  QByteArray out;
  for (int v : {0, 1, 1}) AppendLittleEndian(out, unsigned(v), 2);
  for (int v : {size, size, 0, 0}) AppendLittleEndian(out, unsigned(v), 1);
  for (int v : {1, 32}) AppendLittleEndian(out, unsigned(v), 2);
  AppendLittleEndian(out, unsigned(png.size()), 4);
  // Offset of the PNG data: 6 bytes of file header plus one directory entry of 16 bytes. A second
  // entry would move it.
  AppendLittleEndian(out, 22, 4);
  return out + png;
}

// The code stream inside a JP2 file: from its start-of-codestream and size markers on.
QByteArray CodeStreamOf(const QByteArray& jp2) {
  // Drops the boxes in front of the markers and keeps everything up to the end of the file.
  return jp2.mid(jp2.indexOf(QByteArray::fromHex("ff4fff51")));
}

}  // namespace

// This decision is what separates a batch run from opening the windows: a bare picture name or an
// option with a single dash must give false. A known option without its arguments still counts as
// a command line run, so that the usage error can be reported there.
TEST_F(CommandLineTest, RecognisesOnlyItsOwnOptions) {
  const struct {
    std::vector<const char*> arguments;
    bool expected;
  } cases[] = {
      {{"lumeno"}, false},
      {{"lumeno", "--convert"}, true},
      {{"lumeno", "--rotate", "left", "a", "b"}, true},
      {{"lumeno", "--resize", "2x2", "a", "b"}, true},
      {{"lumeno", "--help"}, true},
      {{"lumeno", "picture.png"}, false},
      {{"lumeno", "-convert"}, false},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
    EXPECT_EQ(IsCommandLineRun(int(argv.size()), argv.data()), c.expected) << c.arguments.size();
  }
}

TEST_F(CommandLineTest, WritesTheResultByExtensionOrAsBitmap) {
  ASSERT_EQ(Run({"--convert", Path("in.bmp"), Path("out.jpeg")}), 0);
  EXPECT_TRUE(ReadFileBytes(QString::fromStdString(Path("out.jpeg"))).startsWith("\xFF\xD8\xFF"));

  ASSERT_EQ(Run({"--rotate", "left", Path("in.bmp"), Path("left.bmp")}), 0);
  const std::unique_ptr<TBitmap> left =
      LoadBitmapFromFile(QString::fromStdString(Path("left.bmp")));
  EXPECT_EQ(BitmapRect(*left), Rect(0, 0, 4, 6));
  EXPECT_EQ(RgbToColor(left->Image().pixel(0, 5)), clRed);

  ASSERT_EQ(Run({"--rotate", "right", Path("in.bmp"), Path("right.tga")}), 0);
  const std::unique_ptr<TBitmap> right =
      LoadBitmapFromFile(QString::fromStdString(Path("right.tga")));
  EXPECT_EQ(RgbToColor(right->Image().pixel(3, 0)), clRed);

  ASSERT_EQ(Run({"--resize", "12x2", Path("in.bmp"), Path("big.bmp")}), 0);
  const std::unique_ptr<TBitmap> big = LoadBitmapFromFile(QString::fromStdString(Path("big.bmp")));
  EXPECT_EQ(BitmapRect(*big), Rect(0, 0, 12, 2));
  QFile written(QString::fromStdString(Path("big.bmp")));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll()[28], 24);  // a halftone result is written with 24-bit pixels
}

TEST_F(CommandLineTest, ExitCodesForWrongUsageAndFailures) {
  ASSERT_TRUE(QDir(FDir.path()).mkdir("folder.png"));
  const struct {
    std::vector<std::string> arguments;
    int expected;
  } cases[] = {
      {{"--convert"}, 2},
      {{"--convert", Path("in.bmp")}, 2},
      {{"--convert", "extra", Path("in.bmp"), Path("o.png")}, 2},
      {{"--rotate", "up", Path("in.bmp"), Path("o.png")}, 2},
      {{"--rotate", Path("in.bmp"), Path("o.png")}, 2},
      {{"--resize", "0x5", Path("in.bmp"), Path("o.png")}, 2},
      {{"--resize", "5", Path("in.bmp"), Path("o.png")}, 2},
      {{"--resize", "-5x5", Path("in.bmp"), Path("o.png")}, 2},
      {{"--help", Path("in.bmp")}, 2},
      {{"--help", "--no-key"}, 2},
      {{"--convert", "--alpha", "9", Path("in.bmp"), Path("o.png")}, 2},
      {{"--convert", "--bogus", Path("in.bmp"), Path("o.png")}, 2},
      {{"--convert", "--format", "png", Path("in.bmp"), Path("o.png")}, 2},
      {{"--convert", "--max-size", "0", Path("in.bmp"), Path("o.png")}, 2},
      {{"--convert", "--quality", "101", Path("in.bmp"), Path("o.jpg")}, 2},
      {{"--help"}, 0},
      {{"--convert", Path("missing.png"), Path("o.png")}, 1},
      {{"--convert", Path("in.bmp"), Path("folder.png")}, 1},
      {{"--convert", Path("in.bmp"), Path("no/such/dir/o.png")}, 1},
      {{"--resize", "70000x70000", Path("in.bmp"), Path("o.png")}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.arguments), c.expected) << c.arguments[0] << " " << c.arguments.size();
    EXPECT_EQ(Files(), QStringList{"in.bmp"});
  }
}

// OUT is replaced only when asked, IN never, and a name whose format is not written is
// refused rather than swapped for another.
TEST_F(CommandLineTest, PictureCommandsWriteOnlyTheNameGivenAndReplaceOnlyWhenAsked) {
  const QString in = FDir.filePath("in.bmp"), out = FDir.filePath("out.png"),
                linked = FDir.filePath("linked.bmp");
  ASSERT_TRUE(QFile::link(in, linked));
  SaveBytesToFile(out, "old");
  const QByteArray picture = ReadFileBytes(in);
  const struct {
    std::vector<std::string> arguments;
    int expected;
    QByteArray outAfter;
  } cases[] = {
      {{"--convert", in.toStdString(), out.toStdString()}, 1, "old"},
      {{"--rotate", "left", in.toStdString(), in.toStdString()}, 1, "old"},
      {{"--convert", "--overwrite", in.toStdString(), in.toStdString()}, 1, "old"},
      {{"--resize", "2x2", "--overwrite", in.toStdString(), linked.toStdString()}, 1, "old"},
      {{"--convert", in.toStdString(), Path("out.pcx")}, 1, "old"},
      {{"--convert", in.toStdString(), Path("out")}, 1, "old"},
      {{"--convert", "--overwrite", in.toStdString(), out.toStdString()}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Run(c.arguments), c.expected);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFileBytes(in), picture);
    if (!c.outAfter.isEmpty()) {
      EXPECT_EQ(ReadFileBytes(out), c.outAfter);
    }
    EXPECT_EQ(Files(), (QStringList{"in.bmp", "linked.bmp", "out.png"}));
  }
  EXPECT_TRUE(ReadFileBytes(out).startsWith("\x89PNG"));
}

TEST_F(CommandLineTest, NamesAfterTheDoubleDashAreNoOptions) {
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(FDir.path()));
  ASSERT_TRUE(QFile::rename("in.bmp", "-in.bmp"));
  EXPECT_EQ(Run({"--convert", "-in.bmp", "out.png"}), 2);
  EXPECT_EQ(Run({"--convert", "--", "-in.bmp", "--out.png"}), 0);
  EXPECT_EQ(Run({"--rotate", "left", "--", "-in.bmp", "-left.png"}), 0);
  QDir::setCurrent(previous);
  EXPECT_EQ(Files(), (QStringList{"--out.png", "-in.bmp", "-left.png"}));
}

TEST(WindowRunTest, TakesNamesAndRefusesEveryOption) {
  const struct {
    QStringList Arguments;
    std::optional<QStringList> Expected;
  } cases[] = {
      {{}, QStringList{}},
      {{"a.jpg", "folder"}, QStringList{"a.jpg", "folder"}},
      {{"--", "-dash.png", "--"}, QStringList{"-dash.png", "--"}},
      {{"--bogus", "x.png"}, std::nullopt},
      {{"x.png", "-"}, std::nullopt},
      {{"x.png", "--mark", "m.png"}, std::nullopt},
      {{"--alpha", "9", "x.png"}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WindowRunNames(c.Arguments), c.Expected) << c.Arguments.join(' ').toStdString();
}

TEST_F(CommandLineTest, ConvertsEveryReadableFormatToEveryWritableOne) {
  const std::unique_ptr<TBitmap> source =
      LoadBitmapFromFile(QString::fromStdString(Path("in.bmp")));
  const QString folder = FDir.filePath("sources");
  ASSERT_TRUE(QDir().mkdir(folder));
  const auto written = [&](const char* extension) {
    const QString name = folder + "/written" + extension;
    QString saved;
    SavePictureByExtension(source.get(), name, ".bmp", saved);
    return ReadFileBytes(saved);
  };
  const struct {
    const char* extension;
    QByteArray bytes;
    QSize loaded;  // icons load at 64 x 64
  } inputs[] = {
      {".bmp", written(".bmp"), {6, 4}},
      {".jpg", written(".jpg"), {6, 4}},
      {".png", written(".png"), {6, 4}},
      {".gif", written(".gif"), {6, 4}},
      {".tga", written(".tga"), {6, 4}},
      {".jp2", written(".jp2"), {6, 4}},
      {".j2k", CodeStreamOf(written(".jp2")), {6, 4}},
      {".emf", written(".emf"), {6, 4}},
      {".tif", TiffFile(source->Image(), folder + "/scratch.tif"), {6, 4}},
      {".pcx", PcxFile(source->Image()), {6, 4}},
      {".ppm", PpmFile(source->Image()), {6, 4}},
      {".ico", IcoFile(written(".png"), 6), {64, 64}},
  };
  // The writers, some under another extension of their format.
  const char* const outputs[] = {".bmp", ".jpg", ".jpeg", ".png",  ".gif", ".tga",
                                 ".jp2", ".j2k", ".emf",  ".webp", ".tif", ".tiff"};
  for (const auto& input : inputs) {
    const std::string in = Path((std::string("in") + input.extension).c_str());
    SaveBytesToFile(QString::fromStdString(in), input.bytes);
    for (const auto& output : outputs) {
      SCOPED_TRACE(std::string(input.extension) + " to " + output);
      const std::string stem = Path((std::string("from_") + (input.extension + 1)).c_str());
      ASSERT_EQ(Run({"--convert", in, stem + output}), 0);
      const std::unique_ptr<TBitmap> result =
          LoadBitmapFromFile(QString::fromStdString(stem + output));
      EXPECT_EQ(QSize(result->Width(), result->Height()), input.loaded);
    }
  }
}

namespace {

// The key is black, and the photo's blue is 90 or 30, so no photo pixel can be mistaken for the
// key.
constexpr QRgb kPhotoTop = qRgb(10, 20, 30);
constexpr QRgb kInk = qRgb(250, 200, 0);
constexpr QRgb kKey = qRgb(0, 0, 0);

// A picture whose every pixel differs, so a mark placed one pixel off shows.
QImage Photo(int width, int height) {
  // Red repeats after 128 columns and green after 256 rows, so pixels stay distinct up to 128 x
  // 256; the largest photo used here is 120 x 80. Pixel (110, 72), for example, is (220, 216, 90).
  QImage photo(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) photo.setPixel(x, y, qRgb(x * 2 % 256, y * 3 % 256, 90));
  photo.setPixel(0, 0, kPhotoTop);
  return photo;
}

// 20 x 10: ink with a key-coloured frame and a key-coloured hole at (10, 5).
QImage Logo() {
  QImage logo(20, 10, QImage::Format_RGB32);
  logo.fill(kKey);
  // The ink spans x 2 to 17 and y 2 to 7, which leaves a frame 2 pixels wide. Tests that sample
  // ink must stay inside these bounds and off the hole.
  for (int y = 2; y < 8; ++y)
    for (int x = 2; x < 18; ++x) logo.setPixel(x, y, kInk);
  logo.setPixel(10, 5, kKey);
  return logo;
}

// The photo with the logo at (left, top), worked out pixel by pixel: the key and what lies
// outside the photo left out, the rest (a*m + (255 - a)*p + 127) / 255.
QImage ExpectedComposite(const QImage& photo, const QImage& logo, int left, int top, int alpha,
                         bool keyed) {
  QImage expected = photo.copy();
  for (int y = 0; y < logo.height(); ++y)
    for (int x = 0; x < logo.width(); ++x) {
      const QRgb m = logo.pixel(x, y);
      if ((keyed && m == kKey) || !photo.rect().contains(left + x, top + y)) continue;
      const QRgb p = photo.pixel(left + x, top + y);
      const auto mix = [&](int mc, int pc) {
        return (alpha * mc + (255 - alpha) * pc + 127) / 255;
      };
      expected.setPixel(
          left + x, top + y,
          qRgb(mix(qRed(m), qRed(p)), mix(qGreen(m), qGreen(p)), mix(qBlue(m), qBlue(p))));
    }
  return expected;
}

// QImage's comparison also looks at the pixel format, so pictures read from files are brought to
// the RGB32 of Photo() and Logo() first.
QImage Read(const QString& path) {
  return LoadBitmapFromFile(path)->Image().convertToFormat(QImage::Format_RGB32);
}

// A run of the program itself, with the dynamic loader's record of what it loaded.
struct TProgramRun {
  // Stays -1 until the process has been waited for, so a default value is not taken for success.
  int ExitCode = -1;
  QString Output;
  QString Errors;
  QString Libraries;
};

// extraEnvironment: NAME=value entries added to the test's environment.
TProgramRun RunProgram(const QStringList& arguments, const QStringList& extraEnvironment = {},
                       const QString& program = LUMENO_PROGRAM) {
  // The loader writes its record to files in this folder, with the process id added to the name,
  // and so keeps it out of the program's error output. The folder disappears on return, so the
  // files are read before that.
  QTemporaryDir log;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LD_DEBUG", "files");
  environment.insert("LD_DEBUG_OUTPUT", log.filePath("ld"));
  // Inserted last, so an entry here replaces an inherited variable of the same name. The value is
  // everything after the first equals sign, further equals signs included.
  for (const QString& entry : extraEnvironment)
    environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  // EXPECT instead of ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(process.waitForFinished(60000));
  TProgramRun run;
  run.ExitCode = process.exitCode();
  run.Output = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.Errors = QString::fromLocal8Bit(process.readAllStandardError());
  // A child started by the program writes a record of its own, so the records of the whole run are
  // joined.
  for (const QString& name : QDir(log.path()).entryList(QDir::Files))
    run.Libraries += QString::fromLocal8Bit(ReadFileBytes(log.filePath(name)));
  return run;
}

constexpr const char* kGuiPlatform = "libqoffscreen.so";
constexpr const char* kWindowModule = "lumeno-window.so";

}  // namespace

TEST_F(CommandLineTest, MarkBurnsTheLogoInAsComputedByTheRule) {
  const QString photo = FDir.filePath("photo.png"), logo = FDir.filePath("logo.png");
  ASSERT_TRUE(Photo(120, 80).save(photo));
  ASSERT_TRUE(Logo().save(logo));
  // A size of 20px equals the logo's long side, so it is not resampled and whole pictures can be
  // compared. Without --place the mark goes to the bottom right: 120 - 20 - 5 = 95 and 80 - 10 - 5
  // = 65. In the centre the margin has no effect: (120 - 20) / 2 = 50, (80 - 10) / 2 = 35. Alpha 0
  // must give back the photo unchanged.
  const struct {
    std::vector<std::string> options;
    QPoint at;
    int alpha;
    bool keyed;
  } cases[] = {
      {{}, {}, 180, true},  // the default placement, worked out below
      {{"--size", "20px", "--margin", "5px"}, {95, 65}, 180, true},
      {{"--size", "20px", "--margin", "0px", "--place", "nw", "--alpha", "255"}, {0, 0}, 255, true},
      {{"--size", "20px", "--margin", "3px", "--place", "n", "--no-key"}, {50, 3}, 180, false},
      {{"--size", "20px", "--margin", "4px", "--place", "c", "--alpha", "0"}, {50, 35}, 0, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"--mark", logo.toStdString()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(photo.toStdString());
    ::testing::internal::CaptureStdout();
    const int exitCode = Run(arguments);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(exitCode, 0);
    const QString written = FDir.filePath("photo[1].png");
    EXPECT_EQ(printed, written.toStdString() + "\n");
    if (c.options.empty()) {
      // 0.2 of the shorter side 80 is a long side of 16: 16 x 8, 0.03 * 80 = 2 from the
      // bottom right; the resampled logo is checked where it is plain ink and plain photo.
      const QImage result = Read(written);
      // The mark starts at (102, 70), so this is its pixel (8, 2). At a scale of 16 to 20 that
      // falls on about (10, 3) in the logo, inside the ink.
      const QRgb p = Photo(120, 80).pixel(110, 72);
      // 75 is 255 - 180. For red this gives (180 * 250 + 75 * 220 + 127) / 255 = 241.
      const auto mix = [&](int mc, int pc) { return (180 * mc + 75 * pc + 127) / 255; };
      EXPECT_EQ(result.pixel(110, 72), qRgb(mix(qRed(kInk), qRed(p)), mix(qGreen(kInk), qGreen(p)),
                                            mix(qBlue(kInk), qBlue(p))));
      EXPECT_EQ(result.pixel(102, 70), Photo(120, 80).pixel(102, 70));  // the keyed frame
      EXPECT_EQ(result.pixel(101, 69), Photo(120, 80).pixel(101, 69));  // outside the mark
    } else {
      EXPECT_EQ(Read(written),
                ExpectedComposite(Photo(120, 80), Logo(), c.at.x(), c.at.y(), c.alpha, c.keyed));
    }
    // Frees the number, so that the next case is written to photo[1].png again.
    ASSERT_TRUE(QFile::remove(written));
  }
}

// --tile and --rotate (the mark's turn here, not the command) on the logo, and a line of
// text with its variables in place of the logo.
TEST_F(CommandLineTest, MarkTilesTurnsAndWritesText) {
  const QString photo = FDir.filePath("photo.png"), logo = FDir.filePath("logo.png");
  ASSERT_TRUE(Photo(120, 80).save(photo));
  ASSERT_TRUE(Logo().save(logo));
  const std::vector<std::string> atTopLeft{"--size",  "20px", "--margin", "0px",
                                           "--place", "nw",   "--alpha",  "255"};
  const auto tiled = [](QPoint step) {
    QImage expected = Photo(120, 80);
    for (int y = 0; y < 80; y += step.y())
      for (int x = 0; x < 120; x += step.x())
        expected = ExpectedComposite(expected, Logo(), x, y, 255, true);
    return expected;
  };
  // The text's ink over the photo at the top left (or beside the logo there), drawn in that
  // weight, with a shadow or without.
  const auto written = [](int weight, bool shadow, bool besideLogo = false) {
    TTextMarkStyle text;
    text.Weight = weight;
    text.Shadow = shadow;
    QImage expected = Photo(120, 80);
    const QImage ink = TextMark(text, "120x80", 20, 255).Pixels;
    QPoint at(0, 0);
    if (besideLogo) {
      expected = ExpectedComposite(expected, Logo(), 0, 0, 255, true);
      // Right of the 20 x 10 logo by a quarter of the font size, centred on it.
      at = QPoint(20 + 5, (10 - ink.height()) / 2);
    }
    for (int y = 0; y < ink.height(); ++y)
      for (int x = 0; x < ink.width(); ++x)
        if (ink.pixel(x, y) != kDrawnMarkKey && expected.rect().contains(at + QPoint(x, y)))
          expected.setPixel(at + QPoint(x, y), ink.pixel(x, y));
    return expected;
  };
  const struct {
    std::vector<std::string> options;
    QImage expected;
  } cases[] = {
      // Steps of twice the logo's 20 x 10; then the default gap, half of it.
      {{"--mark", logo.toStdString(), "--tile", "1"}, tiled({40, 20})},
      {{"--mark", logo.toStdString(), "--tile"}, tiled({30, 15})},
      {{"--mark", logo.toStdString(), "--rotate", "180"},
       ExpectedComposite(Photo(120, 80), Logo().mirrored(true, true), 0, 0, 255, true)},
      {{"--mark", "--text", "{width}x{height}", "--text-size", "20px"}, written(700, false)},
      {{"--mark", "--text", "{width}x{height}", "--text-size", "20px", "--weight", "300"},
       written(300, false)},
      {{"--mark", "--text", "{width}x{height}", "--text-size", "20px", "--shadow"},
       written(700, true)},
      // MARK right after --mark: the text goes beside it.
      {{"--mark", logo.toStdString(), "--text", "{width}x{height}", "--text-size", "20px"},
       written(700, false, true)},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), atTopLeft.begin(), atTopLeft.end());
    arguments.push_back(photo.toStdString());
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(Run(arguments), 0) << c.options.back();
    ::testing::internal::GetCapturedStdout();
    const QString output = FDir.filePath("photo[1].png");
    EXPECT_EQ(Read(output), c.expected) << c.options.back();
    ASSERT_TRUE(QFile::remove(output));
  }
}

// Covers how output names are chosen: a number is added beside the source, counting up past names
// in use, while --out keeps the name and refuses to replace a file without --overwrite.
TEST_F(CommandLineTest, MarkWalksAFolderNamesFailuresAndNeverOverwrites) {
  const QString logo = FDir.filePath("logo.png");
  ASSERT_TRUE(Logo().save(logo));
  QDir(FDir.path()).mkdir("photos");
  QDir(FDir.path()).mkdir("out");
  const QString photos = FDir.filePath("photos");
  ASSERT_TRUE(Photo(60, 40).save(photos + "/a.png"));
  ASSERT_TRUE(Photo(40, 60).save(photos + "/b.bmp"));
  ASSERT_TRUE(Photo(50, 50).save(photos + "/a[1].png"));  // the first number is taken
  QFile broken(photos + "/broken.jpg");
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly) && broken.write("not a JPEG") > 0);
  broken.close();

  ::testing::internal::CaptureStdout();
  // One unreadable file makes the exit code 1, yet the other three are still marked and printed.
  EXPECT_EQ(Run({"--mark", logo.toStdString(), photos.toStdString()}), 1);
  QStringList printed = QString::fromStdString(::testing::internal::GetCapturedStdout())
                            .split('\n', Qt::SkipEmptyParts);
  // Sorted so that the check does not depend on the order in which the folder is walked. The exact
  // list also shows that marked copies made by this run are not marked again.
  printed.sort();
  EXPECT_EQ(printed,
            (QStringList{photos + "/a[1][1].png", photos + "/a[2].png", photos + "/b[1].bmp"}));
  EXPECT_FALSE(QFileInfo::exists(photos + "/broken[1].jpg"));

  const std::string out = FDir.filePath("out").toStdString();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--mark", logo.toStdString(), "--out", out, (photos + "/b.bmp").toStdString()}),
            0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), out + "/b.bmp\n");
  const QImage first = Read(FDir.filePath("out/b.bmp"));
  EXPECT_NE(first, Photo(40, 60));
  // A second run refuses the name it would replace, unless told to.
  EXPECT_EQ(Run({"--mark", logo.toStdString(), "--alpha", "40", "--out", out,
                 (photos + "/b.bmp").toStdString()}),
            1);
  // The refused run asked for alpha 40, which gives different pixels, so an overwrite would show
  // here.
  EXPECT_EQ(Read(FDir.filePath("out/b.bmp")), first);
  EXPECT_EQ(Run({"--mark", logo.toStdString(), "--alpha", "40", "--out", out, "--overwrite",
                 (photos + "/b.bmp").toStdString()}),
            0);
  EXPECT_NE(Read(FDir.filePath("out/b.bmp")), first);
}

// A mistyped option is told with the usage before any window opens, also where no window
// system answers at all, while Qt's own options stay Qt's; the usage names every command and
// option.
TEST_F(CommandLineTest, UnknownOptionsOfTheWindowAreUsageErrors) {
  const QString in = FDir.filePath("in.bmp");
  const QStringList offscreen{"QT_QPA_PLATFORM=offscreen"},
      noDisplay{"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="};
  const struct {
    QStringList Arguments;
    QStringList Environment;
    const char* Problem;  // nullptr: no usage error
  } cases[] = {
      {{"--bogus", in}, offscreen, "lumeno: unknown option --bogus\n"},
      {{in, "--mark"}, offscreen, "lumeno: unknown option --mark\n"},
      {{in, "--alpha", "9"}, offscreen, "lumeno: --alpha does not go with the window\n"},
      {{"-platform", "offscreen", "--bogus", in}, noDisplay, "lumeno: unknown option --bogus\n"},
      {{"--bogus", in}, noDisplay, "lumeno: unknown option --bogus\n"},
      {{"-display", ":7391", "--bogus", in}, noDisplay, "lumeno: unknown option --bogus\n"},
      {{"-display", ":7391", in}, noDisplay, nullptr},
      {{"--", "--bogus"}, noDisplay, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments.join(' ').toStdString());
    const TProgramRun run = RunProgram(c.Arguments, c.Environment);
    EXPECT_EQ(run.Errors.contains("usage: lumeno"), c.Problem != nullptr)
        << run.Errors.toStdString();
    if (c.Problem) {
      EXPECT_EQ(run.ExitCode, 2);
      EXPECT_TRUE(run.Errors.contains(c.Problem)) << run.Errors.toStdString();
    }
    EXPECT_TRUE(run.Output.isEmpty());
  }
  const TProgramRun help = RunProgram({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  for (const char* named :
       {"--convert", "--rotate", "--resize", "--mark", "--alpha", "--no-key", "--size", "--place",
        "--margin", "--out", "--overwrite", "--reencode", "quality-90"})
    EXPECT_TRUE(help.Output.contains(QLatin1String(named))) << named;
}

TEST_F(CommandLineTest, MarkExitCodesForWrongUsage) {
  const QString logo = FDir.filePath("logo.png");
  ASSERT_TRUE(Logo().save(logo));
  const std::string mark = logo.toStdString(), in = Path("in.bmp");
  const std::vector<std::string> cases[] = {
      {"--mark"},
      {"--mark", mark},
      {"--mark", mark, "--place", "up", in},
      {"--mark", mark, "--alpha", "256", in},
      {"--mark", mark, "--alpha", "x", in},
      {"--mark", mark, "--size", "2", in},
      {"--mark", mark, "--size", "0", in},
      {"--mark", mark, "--margin", "-1px", in},
      {"--mark", mark, "--colour", "red", in},
      {"--mark", mark, "--colour", "#12345", in},
      {"--mark", mark, "--rotate", "x", in},
      {"--mark", mark, "--tile", "-1", in},
      {"--mark", mark, "--max-size", "-3", in},
      {"--mark", mark, "--max-size", "10px", in},
      {"--mark", mark, "--quality", "0", in},
      {"--mark", mark, "--format", "xyz", in},
      {"--mark", mark, "--format", "heic", in},  // read, not written
      {"--mark", "--text", "", in},
      {"--mark", "--text", "a", "--text-size", "0", in},
      {"--mark", "--text", "a", "--outline", "-2", in},
      {"--mark", "--text", "a", "--weight", "1000", in},
      {"--mark", "--text", "a", "--weight", "bold", in},
      {"--mark", "--text", "a"},
      {"--mark", mark, in, "--out"},
      {"--mark", "--alpha"},
      {"--mark", mark, "--skip-existing", in},
      {"--mark", mark, "--out", FDir.path().toStdString(), "--overwrite", "--skip-existing", in},
      {"--mark", mark, "--files-from"},
      {"--mark", mark, "--files-from", ""},
  };
  for (const auto& arguments : cases) {
    EXPECT_EQ(Run(arguments), 2) << arguments.size();
    EXPECT_EQ(Files(), (QStringList{"in.bmp", "logo.png"}));
  }
  EXPECT_EQ(Run({"--mark", Path("missing.png"), in}), 1);
  EXPECT_EQ(Run({"--mark", mark, Path("missing.png")}), 1);
  EXPECT_EQ(Run({"--mark", mark, "--files-from", Path("missing.txt")}), 1);
  EXPECT_EQ(Files(), (QStringList{"in.bmp", "logo.png"}));
}

// A JPEG is marked without re-encoding the rest: far from the mark it decodes as before,
// bit for bit, while --reencode decodes and encodes all of it again.
TEST_F(CommandLineTest, MarkLeavesAJpegAsItWasAwayFromTheMarkUnlessReencodeIsAsked) {
  const QString photo = FDir.filePath("photo.jpg"), logo = FDir.filePath("logo.png");
  std::unique_ptr<TBitmap> picture = NewBitmap32(clNone);
  picture->SetImage(Photo(120, 80));
  QString saved;
  SavePictureByExtension(picture.get(), photo, ".bmp", saved);
  ASSERT_TRUE(Logo().save(logo));
  const QImage before = Read(photo);
  for (const bool reencode : {false, true}) {
    SCOPED_TRACE(reencode ? "--reencode" : "lossless");
    std::vector<std::string> arguments{"--mark", logo.toStdString(), "--size", "20px", "--margin",
                                       "0px",    "--place",          "nw"};
    if (reencode) arguments.push_back("--reencode");
    arguments.push_back(photo.toStdString());
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(Run(arguments), 0);
    ::testing::internal::GetCapturedStdout();
    const QString written = FDir.filePath("photo[1].jpg");
    const QImage after = Read(written);
    EXPECT_EQ(StrictJpegProblems(ReadFileBytes(written)), "");
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
      for (int x = 0; x < before.width(); ++x)
        changed += (x >= 40 || y >= 40) && after.pixel(x, y) != before.pixel(x, y);
    if (reencode)
      EXPECT_GT(changed, 0);
    else
      EXPECT_EQ(changed, 0);
    EXPECT_NE(after.pixel(8, 4), before.pixel(8, 4));  // the mark's ink
    ASSERT_TRUE(QFile::remove(written));
  }
}

// The marker of the JPEG file's frame (0xC0 baseline, 0xC2 progressive, ...); 0 for none.
int FrameMarker(const QByteArray& jpeg) {
  for (qsizetype at = 2; at + 4 <= jpeg.size();) {
    const int marker = uchar(jpeg[at + 1]);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return marker;
    at += 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
  }
  return 0;
}

// A photo's copy by a route that codes it anew keeps the photo's coding: a progressive photo's
// copy is progressive, a baseline photo's baseline.
TEST_F(CommandLineTest, ReencodedCopiesOfAJpegKeepItsProgressiveOrBaselineCoding) {
  const QString pixels = FDir.filePath("photo.ppm"), photo = FDir.filePath("photo.jpg"),
                logo = FDir.filePath("logo.png");
  ASSERT_TRUE(Photo(120, 80).save(pixels));
  ASSERT_TRUE(Logo().save(logo));
  const struct {
    QStringList Coding;  // cjpeg's options
    int Frame;
  } photos[] = {{{"-progressive"}, 0xC2}, {{"-optimize"}, 0xC0}, {{}, 0xC0}};
  for (const auto& source : photos) {
    SCOPED_TRACE(source.Coding.join(QLatin1Char(' ')).toStdString());
    RunTool("cjpeg", source.Coding + QStringList{"-outfile", photo, pixels});
    const std::vector<std::string> routes[] = {
        {"--convert", photo.toStdString(), Path("copy.jpg")},
        {"--mark", logo.toStdString(), "--reencode", photo.toStdString()}};
    for (const std::vector<std::string>& route : routes) {
      SCOPED_TRACE(route.front());
      ::testing::internal::CaptureStdout();
      ASSERT_EQ(Run(route), 0);
      ::testing::internal::GetCapturedStdout();
      const QString written =
          route.front() == "--convert" ? FDir.filePath("copy.jpg") : FDir.filePath("photo[1].jpg");
      const QByteArray copy = ReadFileBytes(written);
      EXPECT_EQ(FrameMarker(copy), source.Frame);
      EXPECT_EQ(StrictJpegProblems(copy), "");
      ASSERT_TRUE(QFile::remove(written));
    }
  }
}

// A JPEG photo of Photo's pixels whose EXIF names its artist, as a camera's would.
QString ArtistsPhoto(const QTemporaryDir& folder) {
  const QString pixels = folder.filePath("photo.ppm"), photo = folder.filePath("photo.jpg");
  EXPECT_TRUE(Photo(120, 80).save(pixels));
  RunTool("cjpeg", {"-quality", "92", "-outfile", photo, pixels});
  RunTool("exiftool", {"-q", "-overwrite_original", "-Artist=Ann Example", photo});
  EXPECT_TRUE(QFile::remove(pixels));
  return photo;
}

// ImageMagick's estimate of a JPEG's quality from its tables, read from a copy whose name
// holds no brackets (ImageMagick takes "[2]" for a frame number).
QByteArray QualityOf(const QString& jpeg) {
  const QString plain = QFileInfo(jpeg).dir().filePath("quality.jpg");
  QFile::remove(plain);
  EXPECT_TRUE(QFile::copy(jpeg, plain));
  const QByteArray quality = RunTool("identify", {"-format", "%Q", plain});
  QFile::remove(plain);
  return quality;
}

// --max-size shrinks what is larger by area, as ImageMagick's box filter does (within 8
// levels at this picture's sharp edges, 1 on average: it weighs whole pixels by their
// centres where this weighs the area they cover), and leaves what fits alone; a mark is
// burnt into the shrunk picture at the size it takes there.
TEST_F(CommandLineTest, MaxSizeShrinksLargerPicturesByAreaAndMarksTheShrunkPicture) {
  const QString in = FDir.filePath("in.png"), logo = FDir.filePath("logo.png"),
                reference = FDir.filePath("reference.png");
  ASSERT_TRUE(Photo(97, 61).save(in));
  ASSERT_TRUE(Logo().save(logo));
  RunTool("/usr/bin/convert", {in, "-filter", "box", "-resize", "40x40", reference});
  const struct {
    std::vector<std::string> arguments;
    const char* written;
  } runs[] = {
      {{"--convert", "--max-size", "40", in.toStdString(), Path("out.png")}, "out.png"},
      {{"--rotate", "left", "--max-size", "40", in.toStdString(), Path("left.png")}, "left.png"},
      // An invisible mark: the copy is the shrunk picture.
      {{"--mark", logo.toStdString(), "--alpha", "0", "--max-size", "40", in.toStdString()},
       "in[1].png"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.written);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(Run(run.arguments), 0);
    ::testing::internal::GetCapturedStdout();
    QImage written = Read(FDir.filePath(run.written));
    if (run.arguments[0] == "--rotate") written = written.transformed(QTransform().rotate(90));
    const TDifference difference = Difference(written, Read(reference));
    EXPECT_LE(difference.Largest, 8);
    EXPECT_LE(difference.Mean, 1.0);
  }
  ASSERT_EQ(Run({"--convert", "--max-size", "97", in.toStdString(), Path("same.png")}), 0);
  EXPECT_EQ(Read(FDir.filePath("same.png")), Read(in));

  // Placed by the shrunk picture's size, the logo keeps its 20 pixels: its ink at (8, 4) is
  // whole, where a logo shrunk with the picture would put its key-coloured frame there.
  ASSERT_EQ(Run({"--mark", logo.toStdString(), "--size", "20px", "--margin", "0px", "--place", "nw",
                 "--alpha", "255", "--max-size", "60", "--format", "png", Path("in.png")}),
            0);
  const QImage marked = Read(FDir.filePath("in[2].png"));
  EXPECT_EQ(marked.size(), QSize(60, 38));
  EXPECT_EQ(marked.pixel(8, 4), kInk);
  EXPECT_EQ(marked.pixel(17, 7), kInk);
}

// --quality is the quality of what is encoded anew (a JPEG's quantisation tables, as
// ImageMagick estimates them; a WebP's size), and leaves a JPEG marked by its blocks as it
// was: only a shrunk or converted copy of a JPEG is encoded anew, and the note says so.
TEST_F(CommandLineTest, QualityGoesIntoWhatIsEncodedAnewAndTheNoteSaysWhy) {
  const QString photo = ArtistsPhoto(FDir), logo = FDir.filePath("logo.png");
  ASSERT_TRUE(Logo().save(logo));
  for (const int quality : {35, 80}) {
    const QString q = QString::number(quality), out = FDir.filePath("q" + q + ".jpg");
    ASSERT_EQ(
        Run({"--convert", "--quality", q.toStdString(), photo.toStdString(), out.toStdString()}),
        0);
    EXPECT_EQ(QualityOf(out), q.toLatin1());
    EXPECT_EQ(StrictJpegProblems(ReadFileBytes(out)), "");
  }
  const auto mark = [&](std::vector<std::string> options) {
    std::vector<std::string> arguments{"--mark", logo.toStdString(), "--place", "nw"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(photo.toStdString());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run(arguments), 0);
    const std::string written = ::testing::internal::GetCapturedStdout();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    return std::make_pair(QString::fromStdString(written).trimmed(),
                          QString::fromStdString(errors));
  };
  const auto [webpLow, lowNote] = mark({"--format", "webp", "--quality", "20"});
  const auto [webpHigh, highNote] = mark({"--format", "webp", "--quality", "90"});
  EXPECT_LT(ReadFileBytes(webpLow).size(), ReadFileBytes(webpHigh).size());
  EXPECT_EQ(lowNote, "lumeno: " + photo +
                         ": converted to WebP Image, written by a full decode and encode\n");

  const auto [kept, keptNote] = mark({"--quality", "20"});
  EXPECT_EQ(keptNote, "");
  const QImage before = Read(photo), after = Read(kept);
  EXPECT_EQ(after.copy(0, 48, 120, 32), before.copy(0, 48, 120, 32));
  EXPECT_EQ(StrictJpegProblems(ReadFileBytes(kept)), "");

  const auto [shrunk, shrunkNote] = mark({"--quality", "20", "--max-size", "60"});
  EXPECT_EQ(QualityOf(shrunk), "20");
  EXPECT_EQ(shrunkNote, "lumeno: " + photo +
                            ": shrunk to 60 pixels on its longest side, written by a full decode "
                            "and quality-20 encode\n");
  EXPECT_EQ(StrictJpegProblems(ReadFileBytes(shrunk)), "");
}

// --format writes every copy in the format named, under its extension, beside the photo or
// in --out, with the photo's metadata where the format keeps it.
TEST_F(CommandLineTest, FormatWritesEveryCopyInItsFormatKeepingWhatItKeepsOfTheMetadata) {
  const QString photo = ArtistsPhoto(FDir), logo = FDir.filePath("logo.png"),
                out = FDir.filePath("out");
  ASSERT_TRUE(Logo().save(logo));
  ASSERT_TRUE(QDir(FDir.path()).mkdir("out"));
  const struct {
    const char* format;
    const char* written;  // in the photo's folder, or in out
    QByteArray magic;
    bool keepsArtist;
  } cases[] = {
      {"jpg", "photo[1].jpg", "\xFF\xD8\xFF", true},
      {"JPEG", "photo[1].jpeg", "\xFF\xD8\xFF", true},
      {"png", "photo[1].png", "\x89PNG\r\n\x1A\n", true},
      {"webp", "photo[1].webp", "RIFF", true},
      {"tif", "photo[1].tif", QByteArray("II*\0", 4), true},
      {"bmp", "photo[1].bmp", "BM", false},
      {"gif", "photo[1].gif", "GIF8", false},
      {"png", "out/photo.png", "\x89PNG\r\n\x1A\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const QString written = FDir.filePath(c.written);
    std::vector<std::string> arguments{"--mark", logo.toStdString(), "--format", c.format};
    if (QString(c.written).startsWith("out/"))
      arguments.insert(arguments.end(), {"--out", out.toStdString()});
    arguments.push_back(photo.toStdString());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Run(arguments), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), written.toStdString() + "\n");
    const QString note = QString::fromStdString(::testing::internal::GetCapturedStderr());
    const bool jpeg = c.magic.startsWith("\xFF\xD8");
    EXPECT_EQ(note.contains("converted to"), !jpeg) << note.toStdString();
    const QByteArray bytes = ReadFileBytes(written);
    EXPECT_TRUE(bytes.startsWith(c.magic));
    if (jpeg) {
      EXPECT_EQ(StrictJpegProblems(bytes), "");
    }
    EXPECT_EQ(RunTool("exiftool", {"-s3", "-Artist", written}).trimmed(),
              c.keepsArtist ? "Ann Example" : "");
    ASSERT_TRUE(QFile::remove(written));
  }
}

// A batch run loads what its files need: never the windows' module and the widgets, the
// GUI application (whose platform plugin shows it) only for a metafile's text, libheif and
// libtiff only for a file of theirs, exiv2 (its module) only to read or write metadata: a
// JPEG marked without re-encoding keeps its own. A picture mark without them writes what the run
// inside this test's application writes.
TEST_F(CommandLineTest, ABatchRunLoadsTheGuiApplicationAndLibrariesOnlyForFilesThatNeedThem) {
  const QString photo = FDir.filePath("photo.jpg"), logo = FDir.filePath("logo.png"),
                metafile = FDir.filePath("logo.emf"), phone = FDir.filePath("phone.heic"),
                phonePng = FDir.filePath("phone.png"), scan = FDir.filePath("scan.tif");
  ASSERT_TRUE(Photo(120, 80).save(photo));
  ASSERT_TRUE(Photo(64, 48).save(phonePng));
  RunTool("heif-enc", {"-q", "90", phonePng, "-o", phone});
  ASSERT_TRUE(Logo().save(logo));
  TiffFile(Photo(40, 30), scan);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(Run({"--convert", logo.toStdString(), metafile.toStdString()}), 0);
  ASSERT_TRUE(QDir(FDir.path()).mkdir("here"));
  ASSERT_EQ(Run({"--mark", logo.toStdString(), "--out", Path("here"), photo.toStdString()}), 0);
  ::testing::internal::GetCapturedStdout();
  const QImage markedHere = Read(FDir.filePath("here/photo.jpg"));
  EXPECT_EQ(StrictJpegProblems(ReadFileBytes(FDir.filePath("here/photo.jpg"))), "");

  const struct {
    QStringList arguments;
    bool gui;
    bool heif;
    bool tiff;
    bool exiv2;
  } cases[] = {
      {{"--help"}, false, false, false, false},
      {{"--mark", logo, photo}, false, false, false, false},
      {{"--mark", logo, "--reencode", photo}, false, false, false, true},
      {{"--convert", photo, FDir.filePath("photo.webp")}, false, false, false, true},
      {{"--mark", metafile, photo}, true, false, false, false},
      {{"--convert", metafile, FDir.filePath("logo.bmp")}, true, false, false, false},
      {{"--mark", logo, phone}, false, true, false, true},
      {{"--rotate", "left", scan, FDir.filePath("scan.png")}, false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const TProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_TRUE(run.Libraries.contains("libQt6Core.so"));
    EXPECT_FALSE(run.Libraries.contains(kWindowModule));
    EXPECT_FALSE(run.Libraries.contains("libQt6Widgets.so"));
    EXPECT_EQ(run.Libraries.contains(kGuiPlatform), c.gui);
    EXPECT_EQ(run.Libraries.contains("libheif.so"), c.heif);
    EXPECT_EQ(run.Libraries.contains("libtiff.so"), c.tiff);
    EXPECT_EQ(run.Libraries.contains("lumeno-exiv2.so"), c.exiv2);
    EXPECT_EQ(run.Libraries.contains("libexiv2.so"), c.exiv2);
  }
  EXPECT_EQ(Read(FDir.filePath("photo[1].jpg")), markedHere);

  // The windows load their module, which fails at once on a platform that does not exist.
  const TProgramRun window = RunProgram({photo}, {"QT_QPA_PLATFORM=none-such"});
  EXPECT_TRUE(window.Libraries.contains(kWindowModule));
  EXPECT_TRUE(window.Libraries.contains("libQt6Widgets.so"));
  EXPECT_TRUE(window.Errors.contains("none-such")) << window.Errors.toStdString();
}

// The usage and a wrong command line are told before anything that reads or draws pictures
// is loaded: no module, no Qt Gui, no codec library.
TEST_F(CommandLineTest, TheUsageAndUsageErrorsLoadNoPictureLibrary) {
  const std::string in = Path("in.bmp"), out = Path("out.png");
  const struct {
    QStringList arguments;
    int exitCode;
  } cases[] = {
      {{"--help"}, 0},
      {{"--help", "extra"}, 2},
      {{"--convert", "--bogus", in.c_str(), out.c_str()}, 2},
      {{"--mark", in.c_str(), "--alpha", "300", in.c_str()}, 2},
      {{"--mark", in.c_str(), "--out"}, 2},
      {{"--mark", in.c_str()}, 2},
      {{"--rotate", "up", in.c_str(), out.c_str()}, 2},
      {{"--resize", "0x5", in.c_str(), out.c_str()}, 2},
      {{"--preset", in.c_str()}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const TProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(run.ExitCode, c.exitCode) << run.Errors.toStdString();
    EXPECT_TRUE(run.Libraries.contains("libQt6Core.so"));
    for (const char* library :
         {"lumeno-batch.so", kWindowModule, "libQt6Gui.so", "libjpeg.so", "libpng16.so"})
      EXPECT_FALSE(run.Libraries.contains(library)) << library;
  }
  EXPECT_EQ(Files(), QStringList{"in.bmp"});
}

// A file whose codec library cannot be loaded fails with the loader's reason, and the other
// files of the run are marked.
TEST_F(CommandLineTest, WithoutItsLibraryAHeifOrTiffFileFailsAloneAndSaysWhy) {
  const QString photo = FDir.filePath("photo.jpg"), logo = FDir.filePath("logo.png"),
                phone = FDir.filePath("phone.heic"), scan = FDir.filePath("scan.tif"),
                broken = FDir.filePath("lib");
  ASSERT_TRUE(Photo(120, 80).save(photo));
  ASSERT_TRUE(Photo(64, 48).save(FDir.filePath("phone.png")));
  RunTool("heif-enc", {"-q", "90", FDir.filePath("phone.png"), "-o", phone});
  TiffFile(Photo(40, 30), scan);
  ASSERT_TRUE(Logo().save(logo));
  ASSERT_TRUE(QDir(FDir.path()).mkdir("lib"));
  const struct {
    QString file;
    const char* library;
    const char* purpose;
  } cases[] = {{phone, LUMENO_HEIF_LIBRARY, "reading HEIF pictures"},
               {scan, LUMENO_TIFF_LIBRARY, "reading and writing TIFF pictures"}};
  for (const auto& c : cases) SaveBytesToFile(broken + "/" + c.library, "not a library");

  const TProgramRun run =
      RunProgram({"--mark", logo, phone, scan, photo}, {"LD_LIBRARY_PATH=" + broken});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Output, FDir.filePath("photo[1].jpg") + "\n");
  for (const auto& c : cases) {
    EXPECT_TRUE(run.Errors.contains(QStringLiteral("lumeno: Cannot read picture file \"%1\": %2 "
                                                   "needs %3, which could not be loaded: %4/%3")
                                        .arg(c.file, c.purpose, c.library, broken)))
        << run.Errors.toStdString();
  }
  EXPECT_EQ(Files(), (QStringList{"in.bmp", "logo.png", "phone.heic", "phone.png", "photo.jpg",
                                  "photo[1].jpg", "scan.tif"}));
}

// A program without its modules (an installation left incomplete) says which one it lacks
// and why, and writes nothing: a copy never loses the photo's metadata unsaid. The usage
// needs none of them.
TEST_F(CommandLineTest, WithoutItsModulesTheProgramSaysWhichItLacksAndWritesNothing) {
  const QString folder = QFileInfo(FDir.path()).canonicalFilePath();
  const QString photo = folder + "/photo.jpg", copy = folder + "/copy.png",
                alone = folder + "/bin/lumeno", modules = folder + "/libexec/lumeno/";
  ASSERT_TRUE(Photo(120, 80).save(photo));
  ASSERT_TRUE(QDir(folder).mkdir("bin"));
  ASSERT_TRUE(QDir(folder).mkpath("libexec/lumeno"));
  ASSERT_TRUE(QFile::copy(LUMENO_PROGRAM, alone));
  EXPECT_EQ(RunProgram({"--help"}, {}, alone).ExitCode, 0);
  const QString batchModule =
      QFileInfo(LUMENO_PROGRAM).path() + "/../libexec/lumeno/lumeno-batch.so";
  const struct {
    QStringList arguments;
    bool withBatchModule;
    const char* purpose;
    const char* module;
  } cases[] = {
      {{"--convert", photo, copy}, false, "running the command", "lumeno-batch.so"},
      {{"--convert", photo, copy}, true, "keeping the photo's metadata", "lumeno-exiv2.so"},
      {{photo}, true, "showing the windows", "lumeno-window.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    if (c.withBatchModule && !QFile::exists(modules + "lumeno-batch.so")) {
      ASSERT_TRUE(QFile::copy(batchModule, modules + "lumeno-batch.so"));
    }
    const TProgramRun run = RunProgram(c.arguments, {}, alone);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Errors.startsWith(
        QStringLiteral("lumeno: %1 needs %2/libexec/lumeno/%3, which could not be loaded: %2/")
            .arg(c.purpose, folder, c.module)))
        << run.Errors.toStdString();
  }
  EXPECT_FALSE(QFile::exists(copy));
  // A copy that has no metadata to keep needs no exiv2: a bitmap's, or one written as a
  // format that keeps none.
  const QString bitmap = folder + "/in.bmp";
  for (const QStringList& arguments : {QStringList{"--convert", bitmap, folder + "/b.png"},
                                       {"--rotate", "left", photo, folder + "/p.bmp"},
                                       {"--convert", photo, folder + "/p.tga"}}) {
    const TProgramRun run = RunProgram(arguments, {}, alone);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_TRUE(QFile::exists(arguments.last())) << arguments.last().toStdString();
  }
}

// Files that a folder or a link holds which the user did not name.
class HostileFiles : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    FFolder = QFileInfo(FDir.path()).canonicalFilePath();
    for (const char* folder : {"photos", "out", "elsewhere"})
      ASSERT_TRUE(QDir(FFolder).mkdir(folder));
    ASSERT_TRUE(Photo(60, 40).save(In("photos/a.png")));
    ASSERT_TRUE(Logo().save(In("logo.png")));
  }
  QString In(const QString& name) const { return FFolder + '/' + name; }
  QByteArray Bytes(const QString& name) const { return ReadFileBytes(In(name)); }
  static bool IsLink(const QString& path) { return QFileInfo(path).isSymLink(); }

  QString FFolder;
};

// The bytes go into the FIFO once a reader opens it; gives up after a minute without one.
std::thread FeedFifo(const QString& path, const QByteArray& bytes) {
  return std::thread([path = QFile::encodeName(path), bytes] {
    for (int tries = 0; tries < 6000; ++tries) {
      const int fifo = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
      if (fifo < 0) {
        ::usleep(10000);
        continue;
      }
      ::fcntl(fifo, F_SETFL, 0);
      for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t written = ::write(fifo, bytes.constData() + at, size_t(bytes.size() - at));
        if (written <= 0) break;
        at += written;
      }
      ::close(fifo);
      return;
    }
  });
}

QByteArray PngOf(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

// --out DIR --overwrite writes only inside DIR: whatever has the name there is replaced
// itself, and no file that the run reads, under any name, is replaced.
TEST_F(HostileFiles, OverwriteReplacesALinkItselfAndNeverAnInput) {
  const QByteArray input = Bytes("photos/a.png");
  ASSERT_TRUE(Photo(30, 30).save(In("elsewhere/victim.png")));
  const QByteArray victim = Bytes("elsewhere/victim.png");
  const struct {
    const char* name;
    std::function<bool()> make;  // what out/a.png is before the run
    int exitCode;
  } cases[] = {
      {"a link to the input", [&] { return QFile::link(In("photos/a.png"), In("out/a.png")); }, 0},
      {"a link to a file elsewhere",
       [&] { return QFile::link(In("elsewhere/victim.png"), In("out/a.png")); }, 0},
      {"a dangling link", [&] { return QFile::link(In("elsewhere/none.png"), In("out/a.png")); },
       0},
      {"a hard link of the input",
       [&] {
         return ::link(QFile::encodeName(In("photos/a.png")).constData(),
                       QFile::encodeName(In("out/a.png")).constData()) == 0;
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.make());
    const TProgramRun run = RunProgram(
        {"--mark", In("logo.png"), "--out", In("out"), "--overwrite", In("photos/a.png")});
    EXPECT_EQ(run.ExitCode, c.exitCode) << run.Errors.toStdString();
    EXPECT_EQ(Bytes("photos/a.png"), input);
    EXPECT_EQ(Bytes("elsewhere/victim.png"), victim);
    EXPECT_FALSE(QFile::exists(In("elsewhere/none.png")));
    if (c.exitCode == 0) {
      EXPECT_EQ(run.Output, In("out/a.png") + '\n');
      EXPECT_FALSE(IsLink(In("out/a.png")));
      EXPECT_EQ(Read(In("out/a.png")).size(), QSize(60, 40));
    } else {
      EXPECT_TRUE(run.Errors.contains("Cannot create file \"" + In("out/a.png") +
                                      "\". It is a picture that this run reads"))
          << run.Errors.toStdString();
    }
    ASSERT_TRUE(QFile::remove(In("out/a.png")));
  }
  // A picture whose copy takes the name of another picture of the run leaves that one.
  SaveBytesToFile(In("photos/p.pcx"), PcxFile(Photo(8, 6)));
  ASSERT_TRUE(Photo(10, 10).save(In("photos/p.bmp")));
  const QByteArray bitmap = Bytes("photos/p.bmp");
  const TProgramRun run = RunProgram({"--mark", In("logo.png"), "--out", In("photos"),
                                      "--overwrite", In("photos/p.pcx"), In("photos/p.bmp")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(Bytes("photos/p.bmp"), bitmap);
}

// A FIFO in a folder is skipped unopened; one the user names, as a picture or as the mark,
// is read once.
TEST_F(HostileFiles, FifosAreSkippedInAFolderAndReadOnceWhereNamed) {
  ASSERT_EQ(::mkfifo(QFile::encodeName(In("photos/stream.jpg")).constData(), 0600), 0);
  const TProgramRun folder = RunProgram({"--mark", In("logo.png"), In("photos")});
  EXPECT_EQ(folder.ExitCode, 0) << folder.Errors.toStdString();
  EXPECT_EQ(folder.Output, In("photos/a[1].png") + '\n');
  EXPECT_EQ(folder.Errors,
            "lumeno: Skipped \"" + In("photos/stream.jpg") + "\": a FIFO, device or socket\n");

  const QByteArray photo = PngOf(Photo(60, 40)), logo = PngOf(Logo());
  ASSERT_EQ(::mkfifo(QFile::encodeName(In("fifo.png")).constData(), 0600), 0);
  const struct {
    const char* name;
    QStringList arguments;
    QByteArray fed;
    QString written;
  } cases[] = {
      {"a picture to mark", {"--mark", In("logo.png"), In("fifo.png")}, photo, In("fifo[1].png")},
      {"the mark", {"--mark", In("fifo.png"), In("photos/a.png")}, logo, In("photos/a[2].png")},
      {"a picture to convert",
       {"--convert", In("fifo.png"), In("out/c.bmp")},
       photo,
       In("out/c.bmp")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread feeder = FeedFifo(In("fifo.png"), c.fed);
    const TProgramRun run = RunProgram(c.arguments);
    feeder.join();
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output, c.written + '\n');
    EXPECT_EQ(Read(c.written).size(), QSize(60, 40));
  }
}

// Scratch files that a killed run left (unlocked) are removed by the next run into their
// folder, which says so; one that a live run holds stays.
TEST_F(HostileFiles, AnInterruptedRunsScratchFilesAreRemovedByTheNextRun) {
  const QStringList stale{".lumeno-abcd1234.png", ".lumeno-0a1b2c3d.tmp", ".lumeno-zzzzzzzz-a.png"};
  for (const QString& name : stale) SaveBytesToFile(In("out/" + name), "half");
  SaveBytesToFile(In("out/.lumeno-notours.png"), "theirs");
  const int held = ::open(QFile::encodeName(In("out/.lumeno-11112222.png")).constData(),
                          O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const TProgramRun run =
      RunProgram({"--mark", In("logo.png"), "--out", In("out"), In("photos/a.png")});
  ::close(held);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Errors, "lumeno: Removed 3 scratch files that an interrupted run left in \"" +
                            In("out") + "\"\n");
  QStringList left = QDir(In("out")).entryList(QDir::Files | QDir::Hidden);
  left.sort();
  EXPECT_EQ(left, (QStringList{".lumeno-11112222.png", ".lumeno-notours.png", "a.png"}));
}

// Under a file-size limit a copy past it fails as on a full disk: the file is named, nothing
// of it is left, and the run goes on with the other pictures.
TEST_F(HostileFiles, ACopyPastTheFileSizeLimitFailsAloneAndLeavesNothing) {
  ASSERT_TRUE(Noise(400, 300).save(In("photos/big.png")));
  const TProgramRun run =
      RunProgram({"-c", "ulimit -f 100; exec \"$0\" \"$@\"", LUMENO_PROGRAM, "--mark",
                  In("logo.png"), "--out", In("out"), In("photos/a.png"), In("photos/big.png")},
                 {}, "/bin/sh");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.Errors.contains(In("out/big.png"))) << run.Errors.toStdString();
  EXPECT_EQ(QDir(In("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.png"});
}

// Every legal name works: a scratch name beside one of 255 bytes still fits; a name's
// newline is printed escaped, so that a name is one line.
TEST_F(HostileFiles, NamesOfUpTo255BytesAndWithNewlinesAreWritten) {
  for (const int length : {230, 250, 255}) {
    SCOPED_TRACE(length);
    const QString name = QString(length - 4, 'n') + ".png";
    ASSERT_TRUE(QFile::copy(In("photos/a.png"), In("photos/" + name)));
    const TProgramRun mark =
        RunProgram({"--mark", In("logo.png"), "--out", In("out"), In("photos/" + name)});
    EXPECT_EQ(mark.ExitCode, 0) << mark.Errors.toStdString();
    EXPECT_EQ(mark.Output, In("out/" + name) + '\n');
    const TProgramRun convert =
        RunProgram({"--convert", In("photos/a.png"), In("elsewhere/" + name)});
    EXPECT_EQ(convert.ExitCode, 0) << convert.Errors.toStdString();
    EXPECT_EQ(Read(In("elsewhere/" + name)).size(), QSize(60, 40));
  }
  ASSERT_TRUE(QFile::copy(In("photos/a.png"), In("two\nlines.png")));
  const TProgramRun run = RunProgram({"--mark", In("logo.png"), In("two\nlines.png")});
  EXPECT_EQ(run.Output, In("two\\nlines[1].png") + '\n');
  EXPECT_TRUE(QFile::exists(In("two\nlines[1].png")));
}

// Sizes within the pixel budget that Qt's images or libpng cannot take are refused before
// any work, naming the file and the limit.
TEST_F(HostileFiles, PicturesTooWideForTheLibrariesAreRefusedNamingTheFileAndTheLimit) {
  SaveBytesToFile(In("wide.pgm"), "P5\n1000001 1\n255\n" + QByteArray(1000001, '\x80'));
  SaveBytesToFile(In("wider.pgm"), "P5\n70000000 1\n255\n");  // its header is enough
  const struct {
    QStringList arguments;
    QString error;
  } cases[] = {
      {{"--convert", In("wide.pgm"), In("wide.png")},
       "lumeno: Cannot write \"" + In("wide.png") +
           "\": a PNG picture may be 1000000 pixels wide, this one is 1000001\n"},
      {{"--convert", In("wider.pgm"), In("wider.bmp")},
       "lumeno: Cannot read picture file \"" + In("wider.pgm") +
           "\": picture of 70000000 x 1 pixels is wider than the limit of 67108863 pixels\n"},
  };
  for (const auto& c : cases) {
    const TProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Errors, c.error);
  }
  EXPECT_FALSE(QFile::exists(In("wide.png")));
  EXPECT_TRUE(QDir(FFolder).entryList({".lumeno-*"}, QDir::Files | QDir::Hidden).isEmpty());
}
