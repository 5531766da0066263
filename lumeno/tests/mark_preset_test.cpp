// Mark presets: the file read back as written, damaged, old and newer files, and a mark placed
// in the window marking pictures through `lumeno --preset` exactly as Shift+A marks them.

#include "mark_preset.h"
#include "command_line.h"
#include "marking_fixture.h"
#include "text_mark_dialog.h"

#include <QDir>
#include <QLineEdit>
#include <QSpinBox>

#include <string>
#include <vector>

namespace {

class Presets : public Marking {
 protected:
  void SetUp() override {
    Marking::SetUp();
    TForm1::ShowMessage = [this](const QString& text) { Messages << text; };
    TForm1::ChooseMarkSettingsFile = [this](QWidget*, bool) { return PathOf("preset.ini"); };
  }
  void TearDown() override {
    TForm1::ShowMessage = {};
    TForm1::ChooseMarkSettingsFile = {};
    Marking::TearDown();
  }
  QString WriteText(const QString& name, const QByteArray& text) {
    QFile file(PathOf(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return file.fileName();
  }
  int RunCommand(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "lumeno");
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return RunCommandLine(int(arguments.size()), argv.data());
  }
  // Where the mark is on the screen.
  QRect Bounds() const {
    const TRect bounds = Mark->BoundsRect();
    return {bounds.Left, bounds.Top, bounds.Width(), bounds.Height()};
  }
  QStringList Messages;
};

TEST_F(Presets, AWrittenPresetReadsBackAsItWas) {
  TMarkPreset written;
  written.Text.Text = QString::fromUtf8("\xc2\xa9 {year}, {artist}\nsecond line; #3");
  written.Text.Family = "DejaVu Sans";
  written.Text.Weight = 300;
  written.Text.Colour = qRgb(0x12, 0xab, 0xef);
  written.Text.Outline = 0.0625;
  written.Text.Shadow = true;
  written.TextSize = 1.0 / 30;
  written.Layout.Anchor = TAnchor::North;
  written.Layout.Size.Value = 1.0 / 3;
  written.Layout.Distance = QPointF(-0.1, 2.0 / 7);
  written.Alpha = 77;
  written.Key = false;
  written.KeyColour = qRgb(1, 2, 3);
  written.Pattern = TMarkPattern{-12.5, 0.75};
  WriteMarkPreset(written, PathOf("preset.ini"));

  QStringList notes;
  const TMarkPreset read = ReadMarkPreset(PathOf("preset.ini"), notes);
  EXPECT_TRUE(notes.isEmpty()) << notes.join("; ").toStdString();
  EXPECT_EQ(read.Text.Text, written.Text.Text);
  EXPECT_EQ(read.Text.Family, written.Text.Family);
  EXPECT_EQ(read.Text.Weight, 300);
  EXPECT_EQ(read.Text.Colour, written.Text.Colour);
  EXPECT_EQ(read.Text.Outline, written.Text.Outline);
  EXPECT_TRUE(read.Text.Shadow);
  // Fractions come back to the last bit, so that a placement is carried exactly.
  EXPECT_EQ(read.TextSize, written.TextSize);
  EXPECT_EQ(read.Layout.Anchor, TAnchor::North);
  EXPECT_EQ(read.Layout.Size.Value, written.Layout.Size.Value);
  EXPECT_EQ(read.Layout.Distance, written.Layout.Distance);
  EXPECT_EQ(read.Alpha, 77);
  EXPECT_FALSE(read.Key);
  EXPECT_EQ(read.KeyColour, written.KeyColour);
  EXPECT_EQ(read.Pattern.Angle, -12.5);
  EXPECT_EQ(read.Pattern.TileSpacing, 0.75);
}

// A file of version 1 that names only its mark (as an old or hand-made one may) takes the
// defaults, its mark found beside it; a key it does not know is left out with a note.
TEST_F(Presets, MissingKeysKeepTheDefaultsAndUnknownOnesAreNoted) {
  QDir().mkpath(PathOf("kept"));
  const QString file = WriteText("kept/old.ini", "[General]\nVersion=1\nMark=logo.png\nGlow=3\n");
  QStringList notes;
  const TMarkPreset read = ReadMarkPreset(file, notes);
  EXPECT_EQ(read.File, PathOf("kept/logo.png"));
  EXPECT_TRUE(read.Text.Text.isEmpty());
  EXPECT_EQ(read.Alpha, kDefaultMarkAlpha);
  EXPECT_TRUE(read.Key);
  EXPECT_FALSE(read.KeyColour);
  EXPECT_EQ(read.Layout.Anchor, TAnchor::SouthEast);
  EXPECT_EQ(read.Layout.Size.Value, 0.2);
  EXPECT_FALSE(read.Layout.Distance);
  EXPECT_FALSE(read.Pattern.TileSpacing);
  EXPECT_EQ(read.Pattern.Angle, 0);
  ASSERT_EQ(notes.size(), 1);
  EXPECT_TRUE(notes[0].contains("Glow")) << notes[0].toStdString();
}

TEST_F(Presets, DamagedAndNewerFilesAreRefusedSayingWhy) {
  const struct {
    const char* Name;
    QByteArray Text;
    const char* Says;
  } cases[] = {
      {"no version", "Mark=/m.png\n", "has no Version"},
      {"newer", "Version=2\nMark=/m.png\n", "of version 2, written by a newer lumeno"},
      {"version word", "Version=one\nMark=/m.png\n", "value of Version is damaged"},
      {"no source", "Version=1\nAlpha=100\n", "neither a Mark nor a Text"},
      {"empty mark", "Version=1\nMark=\n", "value of Mark is damaged"},
      {"alpha", "Version=1\nMark=/m.png\nAlpha=300\n", "value of Alpha is damaged"},
      {"key", "Version=1\nMark=/m.png\nKey=yes\n", "value of Key is damaged"},
      {"key colour", "Version=1\nMark=/m.png\nKeyColour=red\n", "value of KeyColour is damaged"},
      {"anchor", "Version=1\nMark=/m.png\nAnchor=up\n", "value of Anchor is damaged"},
      {"size", "Version=1\nMark=/m.png\nSize=0\n", "value of Size is damaged"},
      {"margin", "Version=1\nMark=/m.png\nMarginY=nan\n", "value of MarginY is damaged"},
      {"tile", "Version=1\nMark=/m.png\nTile=-1\n", "value of Tile is damaged"},
      {"angle", "Version=1\nMark=/m.png\nAngle=1e400\n", "value of Angle is damaged"},
      {"weight", "Version=1\nText=x\nWeight=950\n", "value of Weight is damaged"},
      {"text size", "Version=1\nText=x\nTextSize=2\n", "value of TextSize is damaged"},
      {"colour", "Version=1\nText=x\nColour=#12345\n", "value of Colour is damaged"},
  };
  for (const auto& c : cases) {
    // One file a case: Qt keeps a file's settings while its size and time stay the same.
    const QString file = WriteText(QString("%1.ini").arg(c.Name), c.Text);
    QStringList notes;
    try {
      ReadMarkPreset(file, notes);
      ADD_FAILURE() << c.Name << ": read";
    } catch (const EMarkPreset& error) {
      EXPECT_TRUE(error.Message().contains(file)) << c.Name;
      EXPECT_TRUE(error.Message().contains(c.Says))
          << c.Name << ": " << error.Message().toStdString();
    }
  }
  QStringList notes;
  EXPECT_THROW(ReadMarkPreset(PathOf("missing.ini"), notes), EMarkPreset);
}

// A mark placed by eye, kept by "Save mark settings..." and used by --preset, gives every
// picture the pixels that Shift+A gives it: pictures of the size it was placed on, of another
// orientation and of another size, with the mark alone and tiled, and an SVG logo drawn at
// each size rather than resampled.
TEST_F(Presets, ThePresetMarksAsShiftAMarks) {
  const struct {
    const char* Name;
    bool Tiled;
    int BlendSteps;
    bool Svg;
  } cases[] = {{"once", false, 0, false}, {"tiled", true, -3, false}, {"svg", false, 0, true}};
  // As the fixture's mark: 100 x 60, its right half ink, the rest the key.
  const QString svg =
      WriteText("logo.svg",
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"60\">"
                "<rect x=\"50\" width=\"50\" height=\"60\" fill=\"#fff\"/></svg>");
  const QStringList photos{WriteImage("same.png", Gradient(300, 200)),
                           WriteImage("tall.png", Gradient(333, 517)),
                           WriteImage("large.png", Gradient(1210, 790))};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Drop(photos);
    ShowMarkAt(QPoint(270, 190));
    if (c.Svg) {
      Mark->LoadMark(svg);
      QApplication::setActiveWindow(Window.get());
    }
    for (int i = 0; i > c.BlendSteps; --i) Mark->BlendStep(-1);
    Mark->Tile1->setChecked(c.Tiled);
    Window->SaveMarkSettings1->trigger();
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
    Key(Qt::Key_A, Qt::ShiftModifier);
    QApplication::setActiveWindow(Window.get());  // the progress dialog had it

    const QString out = PathOf(QString("out-%1").arg(c.Name));
    QDir().mkpath(out);
    std::vector<std::string> arguments{"--preset", PathOf("preset.ini").toStdString(), "--out",
                                       out.toStdString()};
    for (const QString& photo : photos) arguments.push_back(photo.toStdString());
    ASSERT_EQ(RunCommand(arguments), 0);
    for (const QString name : {"same", "tall", "large"}) {
      const QImage byPreset = Written(out + "/" + name + ".png");
      const QImage byWindow = Written(PathOf(name + "[1].png"));
      EXPECT_EQ(byPreset, byWindow) << name.toStdString();
      EXPECT_NE(byPreset, Gradient(byPreset.width(), byPreset.height())) << name.toStdString();
      QFile::remove(PathOf(name + "[1].png"));
    }
  }
}

// A text's variables are filled for each picture by A and Shift+A, as --preset fills them
// from the settings the window kept.
TEST_F(Presets, TextVariablesAreFilledForEachPictureAsByThePreset) {
  const QStringList photos{WriteImage("a.png", Gradient(300, 200)),
                           WriteImage("bb.png", Gradient(300, 200)),
                           WriteImage("tall.png", Gradient(240, 360))};
  Drop(photos);
  const auto executeTextDialog = TDOG_Form::ExecuteTextDialog;
  TDOG_Form::ExecuteTextDialog = [](TTextMarkDialog& dialog) {
    dialog.TextEdit->setText("{name} {width}");
    dialog.SizeBox->setValue(30);
    return true;
  };
  Mark->Text1->trigger();
  TDOG_Form::ExecuteTextDialog = executeTextDialog;
  Mark->show();
  Mark->MoveTo(Window->BackImage->mapToGlobal(QPoint(260, 210)));
  QApplication::setActiveWindow(Window.get());
  Window->SaveMarkSettings1->trigger();
  Key(Qt::Key_A);
  const QImage applied = Bitmap().Image().convertToFormat(QImage::Format_RGB32);
  Key(Qt::Key_A, Qt::ShiftModifier);
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();

  QDir().mkpath(PathOf("out"));
  std::vector<std::string> arguments{"--preset", PathOf("preset.ini").toStdString(), "--out",
                                     PathOf("out").toStdString()};
  for (const QString& photo : photos) arguments.push_back(photo.toStdString());
  ASSERT_EQ(RunCommand(arguments), 0);
  for (const QString name : {"a", "bb", "tall"})
    EXPECT_EQ(Written(PathOf("out/" + name + ".png")), Written(PathOf(name + "[1].png")))
        << name.toStdString();
  EXPECT_EQ(applied, Written(PathOf("a[1].png")));
  EXPECT_NE(Written(PathOf("a[1].png")), Written(PathOf("bb[1].png")));
}

// "Load mark settings..." brings the mark back where the settings put it on the picture, with
// their blend and tiles; a mark that no file made cannot be kept.
TEST_F(Presets, LoadingPutsTheMarkBackAsItWasSaved) {
  Drop({WriteImage("photo.png", Gradient(300, 200))});
  ShowMarkAt(QPoint(270, 190));
  Mark->BlendStep(-1);
  Mark->Tile1->setChecked(true);
  const QRect saved = Bounds();
  Window->SaveMarkSettings1->trigger();

  Mark->BlendStep(1);
  Mark->BlendStep(1);
  Mark->Tile1->setChecked(false);
  for (int i = 0; i < 3; ++i) Mark->ZoomStep(1);
  Mark->MoveTo(Window->BackImage->mapToGlobal(QPoint(50, 120)));
  Mark->hide();
  Window->LoadMarkSettings1->trigger();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
  EXPECT_TRUE(Mark->Visible());
  EXPECT_EQ(Bounds(), saved);
  EXPECT_EQ(Mark->AlphaBlendValue(), kAlpha - 10);
  EXPECT_TRUE(Mark->Tile1->isChecked());

  Mark->Pasteimage1->setEnabled(true);
  PutOnClipboard(20, 20, qRgb(9, 9, 9));
  Mark->Pasteimage1->trigger();
  Window->SaveMarkSettings1->trigger();
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].contains("pasted")) << Errors[0].toStdString();
  Errors.clear();
}

}  // namespace
