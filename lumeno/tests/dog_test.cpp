/*
 * Drives the floating mark window through its keys, menu actions and methods, then checks what it
 * shows, stores and reports. The fixture adds file, key and size helpers to Marking, which
 * supplies the main window, the mark window and the list of reported errors. Tests put pictures,
 * settings or clipboard data in place, act on the window or build it anew, and compare the
 * outcome. Two sizes run through the checks: that of the picture shown and that of the master it
 * is scaled from. Questions to the user go through static functions of the form, which tests
 * replace with canned answers.
 */
#include "dog.h"

#include "codec_test_support.h"
#include "desktop_pictures_folder.h"
#include "error_box.h"
#include "file_io.h"
#include "file_name.h"
#include "foreign_clipboard.h"
#include "layered_window.h"
#include "mark_settings.h"
#include "marking_fixture.h"
#include "text_mark_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFontComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace {

// These four are the whole palette of the built-in mark, and black doubles as the key colour that
// is cut out of the window.
constexpr QRgb kBlack = qRgb(0, 0, 0), kOrange = qRgb(255, 128, 0), kWhite = qRgb(255, 255, 255),
               kGrey = qRgb(128, 128, 128);

// A picture of two colours whose pixel (1, 1) is black.
QImage Picture(int width, int height) {
  // Width and height must both be at least 2, or the pixel (1, 1) set below would lie outside the
  // image.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(kOrange);
  image.setPixel(1, 1, kBlack);
  return image;
}

// The mark window of the two windows, driven by its own keys and menu.
class MarkWindowFixture : public Marking {
 protected:
  // The base set-up has to run first, because Window is used right after it. At 900 x 700 the main
  // window is larger than the 500 x 200 built-in mark, so a centred mark lies inside it.
  void SetUp() override {
    Marking::SetUp();
    Window->setGeometry(100, 80, 900, 700);
  }
  QString File(const QString& name) const { return PathOf(name); }
  // The mark window made anew as on a first run: with nothing kept from the one before.
  void CreateFirstMark() {
    // The old window goes before the settings file does, so anything it might write while closing
    // is removed as well and cannot reach the new one.
    Mark.reset();
    QFile::remove(MarkSettingsPath());
    CreateMark();
  }
  // A picture of two colours whose pixel (1, 1) is black.
  QString WritePicture(const QString& name, int width, int height) {
    return WriteImage(name, Picture(width, height));
  }
  // The size as displayed, after fitting and zooming. The master keeps its own size, so tests
  // compare the two to tell scaling from loading.
  QSize Shown() const {
    return {Mark->dog_image1->Picture().Width(), Mark->dog_image1->Picture().Height()};
  }
  // A key to the mark window.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Mark.get(), Qt::Key(key), modifiers);
  }
  // A fatal assertion returns from this helper alone; the calling test goes on and then fails on
  // its own checks.
  void ShowFocused() {
    Mark->show();
    Mark->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Mark.get()));
  }
};

TEST_F(MarkWindowFixture, BuiltInMarkIsAFramelessKeyedBlendedToolWindow) {
  // The cast is unchecked: it relies on the built-in mark being held as a TBitmap, and the
  // assertion below rules out only a null graphic.
  const auto* mark = static_cast<const TBitmap*>(Mark->dog_image1->Picture().Graphic());
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(Shown(), QSize(500, 200));
  const QImage pixels = mark->Image();
  EXPECT_EQ(pixels.format(), QImage::Format_RGB32);
  EXPECT_EQ(pixels.pixel(1, 1), kBlack);
  // Collecting the distinct colours makes a single blended edge pixel show up as a fifth entry.
  // Such a pixel would matter, since the key removes exact black and would leave near-black
  // fringes standing.
  std::set<QRgb> colours;
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) colours.insert(pixels.pixel(x, y));
  EXPECT_EQ(colours, (std::set<QRgb>{kBlack, kOrange, kWhite, kGrey}));

  EXPECT_FALSE(Mark->Visible());
  EXPECT_EQ(Mark->parentWidget(), nullptr);
  const Qt::WindowFlags flags = Mark->windowFlags();
  // The mask strips the hint flags before comparing. Qt::Tool shares bits with other window types,
  // so a plain bit test would also accept a popup or a dialog.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(Mark->BorderStyle(), bsNone);
  EXPECT_TRUE(Mark->AlphaBlend());
  EXPECT_EQ(Mark->AlphaBlendValue(), 180);
  EXPECT_TRUE(Mark->TransparentColor());
  EXPECT_EQ(Mark->TransparentColorValue(), clBlack);
  EXPECT_TRUE(Mark->dog_image1->Transparent());
  EXPECT_TRUE(Mark->dog_image1->Moveable);
  EXPECT_EQ(Mark->size(), QSize(500, 200));
  EXPECT_TRUE(Mark->ransparent1->isChecked());
  EXPECT_TRUE(Mark->Alphablend1->isChecked());
  EXPECT_FALSE(Mark->Reducedepth1->isChecked());
}

TEST_F(MarkWindowFixture, FirstShowCentresOverTheMainWindowLaterShowsKeepThePlace) {
  Mark->show();
  const QRect main = Window->frameGeometry();
  // Worked through without a window frame: the main window at (100, 80) gives x = 100 + (900 -
  // 500) / 2 = 300 and y = 80 + (700 - 200) / 2 = 330.
  EXPECT_EQ(Mark->pos(),
            QPoint(main.left() + (main.width() - 500) / 2, main.top() + (main.height() - 200) / 2));
  Mark->hide();
  // Moved while hidden, so the next show would give itself away if it centred the mark a second
  // time.
  Mark->move(20, 30);
  Mark->show();
  EXPECT_EQ(Mark->pos(), QPoint(20, 30));
}

TEST_F(MarkWindowFixture, TheKeyIsCutOutByTheMaskWithOrWithoutCompositor) {
  const QImage pixels = static_cast<const TBitmap*>(Mark->dog_image1->Picture().Graphic())->Image();
  // Finds some pixel that must stay visible. A null point means nothing found yet, so an orange
  // pixel at (0, 0) would be passed over in favour of the next one.
  QPoint orange;
  for (int y = 0; y < 200 && orange.isNull(); ++y)
    for (int x = 0; x < 500 && orange.isNull(); ++x)
      if (pixels.pixel(x, y) == kOrange) orange = {x, y};
  for (const bool compositor : {false, true}) {
    SetCompositorProbe([compositor] { return compositor; });
    // Switches the key on again, since the round before ended with it off.
    Mark->dog_image1->SetTransparent(true);
    Mark->show();
    EXPECT_EQ(Mark->PerPixelAlpha(), compositor);
    EXPECT_FALSE(Mark->mask().contains(QPoint(1, 1))) << compositor;
    EXPECT_TRUE(Mark->mask().contains(orange)) << compositor;
    Mark->dog_image1->SetTransparent(false);
    EXPECT_TRUE(Mark->mask().isEmpty()) << compositor;  // no key: the whole window shows
  }
  // An empty function takes the test's probe away; it was set through a free function, not on the
  // window, and would otherwise outlast this test.
  SetCompositorProbe({});
}

// One run of equal key presses and the blend value it must end at, counted from 180.
struct BlendCase {
  Qt::Key Key;
  int Presses;
  int Expected;
};

TEST_F(MarkWindowFixture, BlendKeysStepByTenWithinTheirBounds) {
  // Seven steps up give 180 + 70 = 250, and an eighth would pass 255, so it does nothing. Sixteen
  // steps down give 180 - 160 = 20, and the further presses do not take it to 10.
  const BlendCase cases[] = {{Qt::Key_Right, 1, 190},
                             {Qt::Key_Right, 7, 250},
                             {Qt::Key_Right, 8, 250},
                             {Qt::Key_Left, 16, 20},
                             {Qt::Key_Left, 20, 20}};
  ShowFocused();
  for (const BlendCase& c : cases) {
    Mark->SetAlphaBlendValue(180);
    for (int i = 0; i < c.Presses; ++i) Key(c.Key, Qt::AltModifier);
    EXPECT_EQ(Mark->AlphaBlendValue(), c.Expected) << c.Presses << " presses";
  }
  // A step that would cross a bound is dropped whole, not shortened: 254 + 10 stays at 254 instead
  // of becoming 255, and 11 - 10 stays at 11.
  Mark->SetAlphaBlendValue(254);
  Mark->BlendStep(1);
  EXPECT_EQ(Mark->AlphaBlendValue(), 254);
  Mark->SetAlphaBlendValue(11);
  Mark->BlendStep(-1);
  EXPECT_EQ(Mark->AlphaBlendValue(), 11);
}

TEST_F(MarkWindowFixture, ZoomKeysGrowAndShrinkTheLongSide) {
  ShowFocused();
  // Alt+Down grows and Alt+Up shrinks, ten pixels of the long side at a time. 500 becomes 510 and
  // the height follows as 200 x 510 / 500 = 204; two steps back give 490 and 196.
  Key(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(Shown(), QSize(510, 204));
  EXPECT_EQ(Mark->size(), QSize(510, 204));
  Key(Qt::Key_Up, Qt::AltModifier);
  Key(Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(Shown(), QSize(490, 196));
}

// The limit is tested on the width before the step, not after it. At 64 nothing happens; at 65 the
// long side, here the height, goes from 160 to 150 and the width to 65 x 150 / 160 = 60.9, rounded
// to 61, which is already below 64.
TEST_F(MarkWindowFixture, ShrinkingStopsAtSixtyFourPixelsOfWidth) {
  for (const auto& [width, expected] :
       {std::pair{64, QSize(64, 160)}, std::pair{65, QSize(61, 150)}}) {
    // Master and shown picture are set directly to the same size, which keeps the fitting done by
    // LoadMark out of this test.
    Mark->dog_image1->Master().SetImage(Picture(width, 160));
    const TBitmap shown = [&] {
      TBitmap b;
      b.SetImage(Picture(width, 160));
      return b;
    }();
    Mark->dog_image1->AssignPicture(&shown);
    Mark->ZoomStep(-1);
    EXPECT_EQ(Shown(), expected) << width;
  }
}

struct LoadCase {
  int Width, Height;
  QSize Expected;
  bool Keyed = true;  // a mark without a pixel (1, 1) has no key colour
};

TEST_F(MarkWindowFixture, LoadedMarkIsReducedToTheLongSideOfTheShownOne) {
  // 1000 x 400 is halved to a long side of 500, while 100 x 50 keeps its size. For 4000 x 2 the
  // short side would be 2 x 500 / 4000 = 0.25, so it is held at 1 pixel; the shown mark then has
  // no second row and no key.
  const LoadCase cases[] = {{1000, 400, {500, 200}},
                            {100, 50, {100, 50}},
                            {300, 300, {500, 500}},
                            {4000, 2, {500, 1}, false},
                            {2, 4000, {1, 500}, false}};
  for (const LoadCase& c : cases) {
    // Each case needs a new window, because the result depends on the mark shown before: after the
    // 100 x 50 case the next picture would be fitted to that instead of to 500 x 200.
    CreateFirstMark();
    Mark->LoadMark(WritePicture("mark.png", c.Width, c.Height));
    EXPECT_EQ(Shown(), c.Expected) << c.Width << "x" << c.Height;
    EXPECT_EQ(Mark->dog_image1->Master().Width(), c.Width);
    EXPECT_EQ(Mark->size(), c.Expected);
    EXPECT_EQ(Mark->TransparentColor(), c.Keyed);
  }
}

// "Text...": each change of the dialog is shown in the window while it is open; OK keeps
// the text as the mark (its master the text at full size), Cancel brings the mark back.
TEST_F(MarkWindowFixture, TextDialogShowsEachChangeAndCancelBringsTheMarkBack) {
  Mark->LoadMark(WritePicture("mark.png", 300, 200));
  const QImage before = Mark->dog_image1->Master().Image();
  TTextMarkStyle expected;
  expected.Text = QStringLiteral("Harbour");
  expected.Family = QStringLiteral("DejaVu Sans");
  expected.Weight = QFont::Normal;
  expected.Colour = qRgb(20, 200, 90);
  // The outline is a share of the text size: the dialog below sets 6 at size 60, and 6 / 60 = 0.1.
  expected.Outline = 0.1;
  // Cancel is tried first, while the loaded picture is still the mark. After an accepted text, a
  // cancel would bring back that text and not the picture in before.
  for (const bool accept : {false, true}) {
    QList<QImage> previews;
    // Stands in for the modal dialog: it fills in the fields as a user would, notes the master
    // while the dialog is still open, and returns whether OK was pressed.
    TDOG_Form::ExecuteTextDialog = [&](TTextMarkDialog& dialog) {
      dialog.TextEdit->setText(expected.Text);
      dialog.FontBox->setCurrentFont(QFont(expected.Family));
      dialog.BoldBox->setChecked(false);
      dialog.SizeBox->setValue(60);
      dialog.OutlineBox->setValue(6);
      dialog.SetColour(expected.Colour);
      previews << Mark->dog_image1->Master().Image();
      return accept;
    };
    Mark->Text1->trigger();
    ASSERT_EQ(previews.size(), 1);
    const QImage text = TextMark(expected, expected.Text, 60, 180).Pixels;
    // QImage counts images of different formats as unequal, so both sides are brought to RGB32
    // before they are compared.
    EXPECT_EQ(previews[0].convertToFormat(QImage::Format_RGB32), text);
    EXPECT_EQ(Mark->dog_image1->Master().Image().convertToFormat(QImage::Format_RGB32),
              accept ? text : before.convertToFormat(QImage::Format_RGB32))
        << accept;
  }
  // Puts the real dialog back before the locals that the test's hook refers to go out of scope.
  TDOG_Form::ExecuteTextDialog = [](TTextMarkDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
  };
}

// A text typed letter by letter is shown at the size asked for, not fitted into the shorter
// text shown before it.
TEST_F(MarkWindowFixture, TextTypedLetterByLetterIsShownAtItsOwnSize) {
  Mark->LoadMark(WritePicture("mark.png", 300, 200));
  TDOG_Form::ExecuteTextDialog = [&](TTextMarkDialog& dialog) {
    dialog.SizeBox->setValue(48);
    const QString text = QStringLiteral("TWIN {year}");
    // Sets the 11 prefixes of the text one after another, from "T" to the whole, so each preview
    // follows a shorter one. Fitting to the mark before would shrink the longer text.
    for (qsizetype length = 1; length <= text.size(); ++length)
      dialog.TextEdit->setText(text.left(length));
    return true;
  };
  Mark->Text1->trigger();
  // The master is the text at full size, so equal dimensions mean it is shown unscaled.
  EXPECT_EQ(Mark->dog_image1->Picture().Width(), Mark->dog_image1->Master().Width());
  EXPECT_EQ(Mark->dog_image1->Picture().Height(), Mark->dog_image1->Master().Height());
  EXPECT_EQ(Mark->TextPixelSize(), 48);
  // The font left as it was is named as it is drawn, so a preset names an installed one.
  const TTextMarkStyle style = Mark->TextStyle();
  EXPECT_TRUE(TextMark(style, style.Text, 48, 180).Note.isEmpty()) << style.Family.toStdString();
  TDOG_Form::ExecuteTextDialog = [](TTextMarkDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
  };
}

// "Turn...": each angle turns the mark as it was loaded, its added corners the key; a
// cancelled question leaves the mark as it is.
TEST_F(MarkWindowFixture, TurnTurnsTheLoadedMarkByEachAngleAnew) {
  Mark->LoadMark(WritePicture("mark.png", 300, 200));
  // The sizes tell turning from the loaded picture apart from adding up turns. After 90 degrees,
  // 180 must give 300 x 200 again; added to the 90 it would make 270 and a size of 200 x 300. An
  // empty angle stands for a cancelled question.
  const struct {
    std::optional<double> Angle;
    QSize Master;
  } steps[] = {{90, {200, 300}},
               {std::nullopt, {200, 300}},
               {180, {300, 200}},
               {45, {354, 354}},  // (300 + 200) x 0.7071 = 353.6
               {0, {300, 200}}};
  for (const auto& step : steps) {
    TDOG_Form::AskTurn = [&](QWidget*, double) { return step.Angle; };
    Mark->Turn1->trigger();
    const QImage master = Mark->dog_image1->Master().Image();
    EXPECT_EQ(master.size(), step.Master) << step.Angle.value_or(-1);
    // The one black pixel sits near a corner, so the centre is orange at every angle in the table.
    // The alpha bits are set by hand because the turned master may carry its own alpha.
    EXPECT_EQ(master.pixel(master.width() / 2, master.height() / 2) | 0xff000000, kOrange);
  }
  TDOG_Form::AskTurn = [](QWidget*, double) { return std::optional<double>(); };
  Mark->Turn1->trigger();
  Mark->LoadMark(WritePicture("mark.png", 300, 200));
  TDOG_Form::AskTurn = [](QWidget*, double) { return std::optional<double>(45); };
  Mark->Turn1->trigger();
  const QImage turned = Mark->dog_image1->Master().Image();
  // In the 354 x 354 square around the turned picture, the point (0, 0) lies outside the picture
  // and holds the fill.
  EXPECT_EQ(turned.pixel(0, 0) | 0xff000000, kBlack) << "the corner is the key";
}

TEST_F(MarkWindowFixture, SavedDefaultIsTheShownMarkAndIsLoadedAtTheNextStart) {
  Mark->show();  // keeps its focus-free state; the keys are not needed here
  // Ten steps of ten pixels take the long side from 500 to 600, and the height to 200 x 600 / 500
  // = 240.
  for (int i = 0; i < 10; ++i) Mark->ZoomStep(1);
  ASSERT_EQ(Shown(), QSize(600, 240));
  Mark->SAve1->trigger();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
  const QImage saved(TDOG_Form::DefaultMarkPath());
  EXPECT_EQ(saved.size(), QSize(600, 240));

  // With the settings gone, the size shown comes from the start-up long side of 500 alone, while
  // the master has the 600 x 240 of the saved file.
  CreateFirstMark();
  EXPECT_EQ(Shown(), QSize(500, 200));
  EXPECT_EQ(Mark->dog_image1->Master().Width(), 600);
  EXPECT_EQ(Mark->dog_image1->Master().Height(), 240);
}

// The next run finds the mark as this one left it: its file, size, blend, key and place
// relative to the main window, wherever that is now.
TEST_F(MarkWindowFixture, TheNextRunRestoresTheMarkAsItWasLeft) {
  Mark->LoadMark(WritePicture("logo.png", 200, 100));
  // The logo starts at 200 x 100, so three steps give 230 x 115, and two blend steps take 180 to
  // 160.
  for (int i = 0; i < 3; ++i) Mark->ZoomStep(1);
  for (int i = 0; i < 2; ++i) Mark->BlendStep(-1);
  Mark->ransparent1->trigger();
  Mark->show();
  Mark->move(Window->frameGeometry().topLeft() + QPoint(37, -45));
  ASSERT_EQ(Shown(), QSize(230, 115));

  CreateWindows();
  // The main window is moved before the mark is first shown, so a place kept in screen coordinates
  // would miss the offset checked below.
  Window->setGeometry(300, 200, 900, 700);
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
  EXPECT_EQ(Mark->dog_image1->Master().Width(), 200);
  EXPECT_EQ(Shown(), QSize(230, 115));
  EXPECT_EQ(Mark->AlphaBlendValue(), 160);
  EXPECT_FALSE(Mark->ransparent1->isChecked());
  EXPECT_FALSE(Mark->dog_image1->Transparent());
  EXPECT_FALSE(Mark->TransparentColor());
  Mark->show();
  EXPECT_EQ(Mark->pos(), Window->frameGeometry().topLeft() + QPoint(37, -45));

  // A run that never shows the mark keeps the place for the next.
  CreateWindows();
  CreateWindows();
  Window->setGeometry(300, 200, 900, 700);
  Mark->show();
  EXPECT_EQ(Mark->pos(), Window->frameGeometry().topLeft() + QPoint(37, -45));
}

// A turned mark comes back turned by the same angle, from the file as loaded; the turn of a
// mark whose file is gone is not put on the default mark.
TEST_F(MarkWindowFixture, TheNextRunTurnsTheMarkAsItWasTurned) {
  const QString logo = WritePicture("logo.png", 200, 100);
  Mark->LoadMark(logo);
  Mark->TurnTo(90);
  ASSERT_EQ(Mark->dog_image1->Master().Width(), 100);

  CreateWindows();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
  EXPECT_EQ(Mark->Angle(), 90);
  EXPECT_EQ(Mark->dog_image1->Master().Width(), 100);
  EXPECT_EQ(Mark->dog_image1->Master().Height(), 200);
  EXPECT_EQ(Mark->UnturnedMarkSize(), QSize(200, 100));

  // Without its file the mark falls back to the built-in one, whose 500 x 200 would become 200 x
  // 500 if the stored 90 degrees were applied to it.
  QFile::remove(logo);
  CreateWindows();
  EXPECT_EQ(Mark->Angle(), 0);
  EXPECT_EQ(Mark->UnturnedMarkSize(), QSize(500, 200));
  EXPECT_EQ(Mark->dog_image1->Master().Width(), 500);
}

// Settings that are missing or damaged leave the start-up defaults: the built-in mark at its
// size, blended by 180, keyed, centred over the main window at its first showing.
TEST_F(MarkWindowFixture, MissingOrDamagedSettingsGiveTheDefaults) {
  // Alpha lies outside 0 to 255, the long side is no number or zero, and a place has one
  // coordinate missing or too large for an int. The last case gives its length of 10 because it
  // starts with a zero byte, where a plain C string would end.
  const QByteArray cases[] = {
      "",
      "File=/nowhere/gone.png\nLongSide=abc\nAlpha=300\nKey=maybe\nPlaceX=12\n",
      "LongSide=0\nAlpha=-1\nKey=1\nPlaceX=5\nPlaceY=99999999999\n",
      QByteArray("\x00\xff[\x01=\n\x89PNG", 10),
  };
  for (const QByteArray& text : cases) {
    // The old window must be gone before the file is written, so nothing it might store while
    // closing can replace the text under test.
    Mark.reset();
    QFile file(MarkSettingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    CreateMark();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
    EXPECT_EQ(Shown(), QSize(500, 200)) << text.toStdString();
    EXPECT_EQ(Mark->AlphaBlendValue(), 180) << text.toStdString();
    EXPECT_TRUE(Mark->ransparent1->isChecked()) << text.toStdString();
    EXPECT_TRUE(Mark->TransparentColor()) << text.toStdString();
    Mark->show();
    const QRect main = Window->frameGeometry();
    EXPECT_EQ(Mark->pos(), QPoint(main.left() + (main.width() - 500) / 2,
                                  main.top() + (main.height() - 200) / 2))
        << text.toStdString();
  }
}

// An SVG logo kept as the default is its file, drawn sharp again at the next start; a picture
// kept after it takes its place.
TEST_F(MarkWindowFixture, AnSvgLogoIsKeptAsTheDefaultAsItsFile) {
  const QByteArray svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"60\">"
      "<rect x=\"60\" width=\"60\" height=\"60\" fill=\"#fff\"/></svg>";
  QFile logo(File("logo.svg"));
  ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
  logo.write(svg);
  logo.close();
  Mark->LoadMark(logo.fileName());
  Mark->SAve1->trigger();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
  EXPECT_EQ(TDOG_Form::DefaultMarkPath(), File("default.svg"));
  // Compared byte for byte, which a logo drawn to pixels and written out again would not pass.
  EXPECT_EQ(ReadFileBytes(File("default.svg")), svg);
  EXPECT_FALSE(QFile::exists(File("default.png")));

  CreateFirstMark();
  EXPECT_EQ(Mark->PresetSource().File, File("default.svg"));
  EXPECT_EQ(Mark->dog_image1->Master().Width(), 120);
  EXPECT_EQ(Mark->dog_image1->Master().Height(), 60);

  Mark->LoadMark(WritePicture("photo.png", 50, 40));
  Mark->SAve1->trigger();
  // The old SVG has to go when a picture is saved, so that one default remains and DefaultMarkPath
  // names the new one.
  EXPECT_FALSE(QFile::exists(File("default.svg")));
  EXPECT_EQ(TDOG_Form::DefaultMarkPath(), File("default.png"));
  EXPECT_EQ(QImage(File("default.png")).size(), QSize(50, 40));
}

TEST_F(MarkWindowFixture, UnreadableDefaultIsReportedAndTheBuiltInMarkStays) {
  QFile broken(File("default.png"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a picture");
  broken.close();
  CreateMark();
  EXPECT_EQ(Errors.size(), 1);
  Errors.clear();
  EXPECT_EQ(Shown(), QSize(500, 200));
}

TEST_F(MarkWindowFixture, MenuEnablesReloadAndPasteByWhatExists) {
  Mark->TntPopupMenu1Popup();
  EXPECT_FALSE(Mark->Resetdefault1->isEnabled());
  EXPECT_FALSE(Mark->Pasteimage1->isEnabled());
  QGuiApplication::clipboard()->setText("text");
  Mark->TntPopupMenu1Popup();
  EXPECT_FALSE(Mark->Pasteimage1->isEnabled());
  QGuiApplication::clipboard()->setImage(Picture(100, 50));
  WritePicture("default.png", 40, 20);
  // Blending is switched off in code rather than through the menu, so the tick checked below has
  // to follow the window's state.
  Mark->SetAlphaBlend(false);
  Mark->TntPopupMenu1Popup();
  EXPECT_TRUE(Mark->Pasteimage1->isEnabled());
  EXPECT_TRUE(Mark->Resetdefault1->isEnabled());
  EXPECT_FALSE(Mark->Alphablend1->isChecked());
  const auto inMenu = Mark->TntPopupMenu1->actions();
  for (QAction* hidden :
       {Mark->ZoomOut1, Mark->ZoomIN1, Mark->BlendOut1, Mark->BlendIn1, Mark->Switch1})
    EXPECT_FALSE(inMenu.contains(hidden)) << hidden->text().toStdString();
}

TEST_F(MarkWindowFixture, PasteAndReloadTakeTheirMark) {
  Mark->Pasteimage1->trigger();  // nothing on the clipboard: nothing happens
  EXPECT_EQ(Shown(), QSize(500, 200));
  QGuiApplication::clipboard()->setImage(Picture(100, 50));
  Mark->Pasteimage1->trigger();
  EXPECT_EQ(Shown(), QSize(100, 50));
  WritePicture("default.png", 40, 20);
  Mark->Resetdefault1->trigger();
  EXPECT_EQ(Shown(), QSize(40, 20));
  EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(MarkWindowFixture, PasteOfImageDataThatDoesNotDecodeKeepsTheMark) {
  // The clipboard takes ownership of the data, so it is not deleted here.
  auto* data = new QMimeData;
  data->setData(QStringLiteral("application/x-qt-image"), "not a picture");
  QGuiApplication::clipboard()->setMimeData(data);
  // hasImage goes by the format name and does not decode, so Paste finds an image announced and
  // learns that there is none when it fetches it.
  ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasImage());
  Mark->Pasteimage1->trigger();
  EXPECT_EQ(Shown(), QSize(500, 200));
  EXPECT_EQ(Mark->dog_image1->Master().Width(), 500);
  EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(MarkWindowFixture, PasteOfAPictureAboveTheBudgetKeepsTheMarkAndSaysWhy) {
  QImage small(4, 4, QImage::Format_RGB32);
  small.fill(kOrange);
  // The header claims 20000 x 20000 = 400000000 pixels over the data of a 4 x 4 picture, so the
  // refusal has to come from the declared size. The limit is 268435456.
  OfferEncoded(WithHeaderSize(Png(small), 20000, 20000));
  Mark->Pasteimage1->trigger();
  EXPECT_EQ(Shown(), QSize(500, 200));
  EXPECT_EQ(Errors, QStringList{"Cannot paste the clipboard's picture: picture of 20000 x 20000 "
                                "pixels exceeds the limit of 268435456 pixels"});
  Errors.clear();
}

// The user's pictures folder as the desktop names it in user-dirs.dirs, at first; then the
// folder last chosen from.
TEST_F(MarkWindowFixture, LoadImageAsksInThePicturesFolderThenTheLastAndSkipsNonPictures) {
  TDesktopPicturesFolder desktop;
  const QString pictures = desktop.Path();
  QString askedFolder, askedFilter, answer;
  // Records what the dialog was asked and returns the answer set beforehand; an empty one stands
  // for a cancelled dialog.
  TDOG_Form::OpenPictureDialog = [&](QWidget*, const QString& start, const QString& filter) {
    askedFolder = start;
    askedFilter = filter;
    return answer;
  };
  Mark->Loadimage1->trigger();  // cancelled
  desktop.Leave();
  EXPECT_EQ(askedFolder, pictures);
  Mark->Loadimage1->trigger();  // cancelled again: still there
  EXPECT_EQ(askedFolder, pictures);
  EXPECT_EQ(askedFilter, TDOG_Form::PictureFilter);
  EXPECT_TRUE(TDOG_Form::PictureFilter.startsWith(
      " All images(*.bmp,*.jpg,*.png,*.gif,*.tga,*.jp2,*.emf,*.webp,*.tif)|"));
  answer = File("notes.txt");
  Mark->Loadimage1->trigger();
  EXPECT_EQ(Shown(), QSize(500, 200));
  answer = WritePicture("small.png", 80, 30);
  Mark->Loadimage1->trigger();
  EXPECT_EQ(Shown(), QSize(80, 30));
  // This question started in the folder of notes.txt, so a choice that was skipped as no picture
  // still sets the folder for the next.
  EXPECT_EQ(askedFolder, FolderOfPath(File("notes.txt")));
  // The name has a picture's extension, so unlike notes.txt it is tried, fails, and is reported
  // once while the mark stays.
  answer = File("missing.png");
  Mark->Loadimage1->trigger();
  EXPECT_EQ(Errors.size(), 1);
  Errors.clear();
  EXPECT_EQ(Shown(), QSize(80, 30));
}

TEST_F(MarkWindowFixture, ToggleItemsDriveTheirSettings) {
  Mark->Reducedepth1->trigger();
  EXPECT_EQ(Mark->dog_image1->Color_Depth(), pf8bit);
  EXPECT_EQ(static_cast<const TBitmap*>(Mark->dog_image1->Picture().Graphic())->PixelFormat(),
            pf8bit);
  EXPECT_EQ(Shown(), QSize(500, 200));
  Mark->Reducedepth1->trigger();
  EXPECT_EQ(Mark->dog_image1->Color_Depth(), pfDevice);
  Mark->ransparent1->trigger();
  EXPECT_FALSE(Mark->TransparentColor());
  Mark->Alphablend1->trigger();
  EXPECT_FALSE(Mark->AlphaBlend());
}

TEST_F(MarkWindowFixture, EscapeHidesAndBackspaceActivatesTheMainWindow) {
  ShowFocused();
  Key(Qt::Key_Backspace);
  EXPECT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  // The mark window has to be activated again, as Backspace has just handed the focus to the main
  // window.
  ShowFocused();
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Mark->Visible());
}

}  // namespace
