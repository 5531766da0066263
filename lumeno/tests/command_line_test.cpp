#include "command_line.h"

#include "bitmapstuff.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::unique_ptr<TBitmap> picture = NewBitmap32Sized(6, 4, 0x00FF00);
    picture->Canvas().Brush.Color = clRed;
    picture->Canvas().FillRect(Rect(0, 0, 1, 1));  // the top-left corner marks the turn
    QString saved;
    SavePictureByExtension(picture.get(), QString::fromStdString(Path("in.bmp")), ".bmp", saved);
  }
  std::string Path(const char* name) const {
    return FDir.filePath(QString::fromUtf8(name)).toStdString();
  }
  int Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "lumeno");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return RunCommandLine(int(arguments.size()), argv.data());
  }
  QStringList Files() const { return QDir(FDir.path()).entryList(QDir::Files); }

  QTemporaryDir FDir;
};

}  // namespace

TEST_F(CommandLineTest, RecognisesOnlyItsOwnOptions) {
  const struct {
    std::vector<const char*> arguments;
    bool expected;
  } cases[] = {
      {{"lumeno"}, false},
      {{"lumeno", "--convert"}, true},
      {{"lumeno", "--rotate", "left", "a", "b"}, true},
      {{"lumeno", "--resize", "2x2", "a", "b"}, true},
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
  EXPECT_EQ(LoadBitmapFromFile(QString::fromStdString(Path("out.bmp")))->Width(), 6);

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
