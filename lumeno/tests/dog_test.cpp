/*
 * Checks the mark window TDOG_Form as a user meets it: its first look, keys, menu items,
 * clipboard, files and the default mark loaded at the start. The fixture redirects the program
 * folder to a temporary one and collects error texts, so a test can see both what the window shows
 * and what it reports. Files and redirections must be in place before the window is created,
 * because its constructor already reads the default mark. Create can be called again to stand for
 * a new start of the program.
 */
#include "dog.h"

#include "codec_test_support.h"
#include "error_box.h"
#include "foreign_clipboard.h"
#include "layered_window.h"
#include "program_folder.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr QRgb kBlack = qRgb(0, 0, 0), kOrange = qRgb(255, 128, 0), kWhite = qRgb(255, 255, 255),
               kGrey = qRgb(128, 128, 128);

// A picture of two colours whose pixel (1, 1) is black.
QImage Picture(int width, int height) {
  // Both sides must be at least 2, or there is no pixel (1, 1) to set; the narrowest pictures used
  // here, 4000 x 2 and 2 x 4000, just meet that.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(kOrange);
  image.setPixel(1, 1, kBlack);
  return image;
}

struct MarkWindowFixture : ::testing::Test {
  QTemporaryDir folder;
  QWidget mainForm;
  std::unique_ptr<TDOG_Form> window;
  QStringList errors;

  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // The folder and the error box are set before Create, since the constructor looks for
    // default.png there and reports one it cannot read.
    SetProgramFolderOverride(folder.path());
    ErrorBox = [this](const QString& text) { errors << text; };
    // The clipboard outlives a test, so a picture left by an earlier one would change the paste
    // tests.
    QGuiApplication::clipboard()->clear();
    mainForm.setGeometry(100, 80, 900, 700);
    mainForm.show();
    Create();
  }
  void TearDown() override { SetProgramFolderOverride({}); }
  // The new window is built before the old one is destroyed, so both exist for a moment.
  void Create() { window = std::make_unique<TDOG_Form>(&mainForm); }
  QString File(const QString& name) const { return folder.filePath(name); }
  QString WritePicture(const QString& name, int width, int height) {
    EXPECT_TRUE(Picture(width, height).save(File(name)));
    return File(name);
  }
  QSize Shown() const {
    return {window->dog_image1->Picture().Width(), window->dog_image1->Picture().Height()};
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window.get(), Qt::Key(key), modifiers);
  }
  // Activation takes effect some time after the call, so keys sent without waiting could reach the
  // window too early. The assertion leaves just this helper; the calling test goes on.
  void ShowFocused() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
};

TEST_F(MarkWindowFixture, BuiltInMarkIsAFramelessKeyedBlendedToolWindow) {
  const auto* mark = static_cast<const TBitmap*>(window->dog_image1->Picture().Graphic());
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(Shown(), QSize(500, 200));
  const QImage pixels = mark->Image();
  EXPECT_EQ(pixels.format(), QImage::Format_RGB32);
  EXPECT_EQ(pixels.pixel(1, 1), kBlack);
  // The set must hold exactly these four colours, so a single blended shade along an edge of the
  // built-in mark fails the test.
  std::set<QRgb> colours;
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) colours.insert(pixels.pixel(x, y));
  EXPECT_EQ(colours, (std::set<QRgb>{kBlack, kOrange, kWhite, kGrey}));

  EXPECT_FALSE(window->Visible());
  // The main window is passed to the constructor, yet it does not become the parent, so it does
  // not delete the mark window.
  EXPECT_EQ(window->parentWidget(), nullptr);
  const Qt::WindowFlags flags = window->windowFlags();
  // Compared as a whole type and not as a single bit, because Qt::Tool shares its bits with other
  // window types.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window->BorderStyle(), bsNone);
  EXPECT_TRUE(window->AlphaBlend());
  EXPECT_EQ(window->AlphaBlendValue(), 180);
  EXPECT_TRUE(window->TransparentColor());
  EXPECT_EQ(window->TransparentColorValue(), clBlack);
  EXPECT_TRUE(window->dog_image1->Transparent());
  EXPECT_TRUE(window->dog_image1->Moveable);
  EXPECT_EQ(window->size(), QSize(500, 200));
  EXPECT_TRUE(window->ransparent1->isChecked());
  EXPECT_TRUE(window->Alphablend1->isChecked());
  EXPECT_FALSE(window->Reducedepth1->isChecked());
}

TEST_F(MarkWindowFixture, FirstShowCentresOverTheMainWindowLaterShowsKeepThePlace) {
  window->show();
  const QRect main = mainForm.frameGeometry();
  // Uses the frame rectangle, as pos() counts the frame too. If the main window has no frame, this
  // is 100 + (900 - 500) / 2 = 300 and 80 + (700 - 200) / 2 = 330.
  EXPECT_EQ(window->pos(),
            QPoint(main.left() + (main.width() - 500) / 2, main.top() + (main.height() - 200) / 2));
  window->hide();
  // A place chosen after the first show must survive hiding and showing again.
  window->move(20, 30);
  window->show();
  EXPECT_EQ(window->pos(), QPoint(20, 30));
}

TEST_F(MarkWindowFixture, TheKeyIsCutOutByTheMaskWithOrWithoutCompositor) {
  const QImage pixels =
      static_cast<const TBitmap*>(window->dog_image1->Picture().Graphic())->Image();
  // Finds the first orange pixel by rows. A point still at (0, 0) counts as not found, which keeps
  // both loops running.
  QPoint orange;
  for (int y = 0; y < 200 && orange.isNull(); ++y)
    for (int x = 0; x < 500 && orange.isNull(); ++x)
      if (pixels.pixel(x, y) == kOrange) orange = {x, y};
  for (const bool compositor : {false, true}) {
    // Set before the key and the show, so that the window meets the pretended compositor when it
    // decides on per-pixel alpha. The mask must be the same either way.
    SetCompositorProbe([compositor] { return compositor; });
    window->dog_image1->SetTransparent(true);
    window->show();
    EXPECT_EQ(window->PerPixelAlpha(), compositor);
    EXPECT_FALSE(window->mask().contains(QPoint(1, 1))) << compositor;
    EXPECT_TRUE(window->mask().contains(orange)) << compositor;
    window->dog_image1->SetTransparent(false);
    EXPECT_TRUE(window->mask().isEmpty()) << compositor;  // no key: the whole window shows
  }
  // The probe is kept outside the fixture, so the lambda is taken out again before other tests
  // run.
  SetCompositorProbe({});
}

struct BlendCase {
  Qt::Key Key;
  int Presses;
  int Expected;
};

TEST_F(MarkWindowFixture, BlendKeysStepByTenWithinTheirBounds) {
  // From 180, seven steps up reach 250 and the eighth would give 260, so it is left out. Sixteen
  // steps down reach 20, and further ones change nothing.
  const BlendCase cases[] = {{Qt::Key_Right, 1, 190},
                             {Qt::Key_Right, 7, 250},
                             {Qt::Key_Right, 8, 250},
                             {Qt::Key_Left, 16, 20},
                             {Qt::Key_Left, 20, 20}};
  ShowFocused();
  for (const BlendCase& c : cases) {
    window->SetAlphaBlendValue(180);
    for (int i = 0; i < c.Presses; ++i) Key(c.Key, Qt::AltModifier);
    EXPECT_EQ(window->AlphaBlendValue(), c.Expected) << c.Presses << " presses";
  }
  // A step that would leave the range is dropped and not cut to the bound: 254 stays 254 instead
  // of becoming 255, and 11 stays 11 although 1 would still be a valid alpha value.
  window->SetAlphaBlendValue(254);
  window->BlendStep(1);
  EXPECT_EQ(window->AlphaBlendValue(), 254);
  window->SetAlphaBlendValue(11);
  window->BlendStep(-1);
  EXPECT_EQ(window->AlphaBlendValue(), 11);
}

TEST_F(MarkWindowFixture, ZoomKeysGrowAndShrinkTheLongSide) {
  ShowFocused();
  Key(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(Shown(), QSize(510, 204));
  EXPECT_EQ(window->size(), QSize(510, 204));
  // Two steps up from 510 pass through 500 and end at 490, so the zoom goes below the starting
  // size as well.
  Key(Qt::Key_Up, Qt::AltModifier);
  Key(Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(Shown(), QSize(490, 196));
}

TEST_F(MarkWindowFixture, ShrinkingStopsAtSixtyFourPixelsOfWidth) {
  // The limit is tested on the width before the step. At 64 the step is refused; at 65 it runs,
  // and since the height is the long side it goes from 160 to 150 and the width to 65 * 150 / 160
  // = 60.9, thus 61, which is below 64.
  for (const auto& [width, expected] :
       {std::pair{64, QSize(64, 160)}, std::pair{65, QSize(61, 150)}}) {
    // The master is set directly because the built-in mark already is the master and a later
    // picture does not replace it.
    window->dog_image1->Master().SetImage(Picture(width, 160));
    const TBitmap shown = [&] {
      TBitmap b;
      b.SetImage(Picture(width, 160));
      return b;
    }();
    window->dog_image1->AssignPicture(&shown);
    window->ZoomStep(-1);
    EXPECT_EQ(Shown(), expected) << width;
  }
}

struct LoadCase {
  int Width, Height;
  QSize Expected;
  bool Keyed = true;  // a mark without a pixel (1, 1) has no key colour
};

TEST_F(MarkWindowFixture, LoadedMarkIsReducedToTheLongSideOfTheShownOne) {
  // 1000 x 400 shrinks to the 500 of the built-in mark, and 100 x 50, smaller than it both ways,
  // keeps its size. 300 x 300, taller than the shown 200, comes out at 500 x 500. For 4000 x 2 the
  // short side would be 2 * 500 / 4000 = 0.25 and is kept at 1 pixel.
  const LoadCase cases[] = {{1000, 400, {500, 200}},
                            {100, 50, {100, 50}},
                            {300, 300, {500, 500}},
                            {4000, 2, {500, 1}, false},
                            {2, 4000, {1, 500}, false}};
  for (const LoadCase& c : cases) {
    // A new window puts the built-in 500 x 200 mark back, against which the next picture is
    // measured.
    Create();
    window->LoadMark(WritePicture("mark.png", c.Width, c.Height));
    EXPECT_EQ(Shown(), c.Expected) << c.Width << "x" << c.Height;
    EXPECT_EQ(window->dog_image1->Master().Width(), c.Width);
    EXPECT_EQ(window->size(), c.Expected);
    EXPECT_EQ(window->TransparentColor(), c.Keyed);
  }
}

TEST_F(MarkWindowFixture, SavedDefaultIsTheShownMarkAndIsLoadedAtTheNextStart) {
  window->show();  // keeps its focus-free state; the keys are not needed here
  // Ten steps of 10 take the long side from 500 to 600 and the height to 240, so the saved file
  // can be told from the built-in mark.
  for (int i = 0; i < 10; ++i) window->ZoomStep(1);
  ASSERT_EQ(Shown(), QSize(600, 240));
  window->SAve1->trigger();
  ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  const QImage saved(TDOG_Form::DefaultMarkPath());
  EXPECT_EQ(saved.size(), QSize(600, 240));

  Create();
  // The saved 600 x 240 is fitted to the long side of 500 like other loaded marks, while the
  // master keeps the full saved size.
  EXPECT_EQ(Shown(), QSize(500, 200));
  EXPECT_EQ(window->dog_image1->Master().Width(), 600);
  EXPECT_EQ(window->dog_image1->Master().Height(), 240);
}

TEST_F(MarkWindowFixture, UnreadableDefaultIsReportedAndTheBuiltInMarkStays) {
  QFile broken(File("default.png"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a picture");
  // Closed before Create, so that the bytes are on disk when the constructor reads them.
  broken.close();
  Create();
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(Shown(), QSize(500, 200));
}

TEST_F(MarkWindowFixture, MenuEnablesReloadAndPasteByWhatExists) {
  // The handler is called directly, so no menu has to open and wait for input.
  window->TntPopupMenu1Popup();
  EXPECT_FALSE(window->Resetdefault1->isEnabled());
  EXPECT_FALSE(window->Pasteimage1->isEnabled());
  QGuiApplication::clipboard()->setText("text");
  window->TntPopupMenu1Popup();
  EXPECT_FALSE(window->Pasteimage1->isEnabled());
  QGuiApplication::clipboard()->setImage(Picture(100, 50));
  WritePicture("default.png", 40, 20);
  // Changed in code and not through the menu item, to show that the popup handler brings the check
  // mark up to date.
  window->SetAlphaBlend(false);
  window->TntPopupMenu1Popup();
  EXPECT_TRUE(window->Pasteimage1->isEnabled());
  EXPECT_TRUE(window->Resetdefault1->isEnabled());
  EXPECT_FALSE(window->Alphablend1->isChecked());
  const auto inMenu = window->TntPopupMenu1->actions();
  for (QAction* hidden :
       {window->ZoomOut1, window->ZoomIN1, window->BlendOut1, window->BlendIn1, window->Switch1})
    EXPECT_FALSE(inMenu.contains(hidden)) << hidden->text().toStdString();
}

TEST_F(MarkWindowFixture, PasteAndReloadTakeTheirMark) {
  // The popup handler does not run in this test, so the items keep the enabled state they were
  // created with; a disabled action would ignore trigger.
  window->Pasteimage1->trigger();  // nothing on the clipboard: nothing happens
  EXPECT_EQ(Shown(), QSize(500, 200));
  QGuiApplication::clipboard()->setImage(Picture(100, 50));
  window->Pasteimage1->trigger();
  EXPECT_EQ(Shown(), QSize(100, 50));
  WritePicture("default.png", 40, 20);
  window->Resetdefault1->trigger();
  EXPECT_EQ(Shown(), QSize(40, 20));
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MarkWindowFixture, PasteOfImageDataThatDoesNotDecodeKeepsTheMark) {
  auto* data = new QMimeData;
  // This is the format name under which Qt keeps images, so hasImage says yes although no image
  // comes out. The assertion below makes sure that the test really reaches this case. The
  // clipboard takes ownership of the data.
  data->setData(QStringLiteral("application/x-qt-image"), "not a picture");
  QGuiApplication::clipboard()->setMimeData(data);
  ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasImage());
  window->Pasteimage1->trigger();
  EXPECT_EQ(Shown(), QSize(500, 200));
  EXPECT_EQ(window->dog_image1->Master().Width(), 500);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MarkWindowFixture, PasteOfAPictureAboveTheBudgetKeepsTheMarkAndSaysWhy) {
  QImage small(4, 4, QImage::Format_RGB32);
  small.fill(kOrange);
  // The file holds 4 x 4 pixels, but its header claims 20000 x 20000, thus 400000000, which is
  // above the limit. The refusal has to come from the header, without a picture of that size in
  // memory.
  OfferEncoded(WithHeaderSize(Png(small), 20000, 20000));
  window->Pasteimage1->trigger();
  EXPECT_EQ(Shown(), QSize(500, 200));
  EXPECT_EQ(errors, QStringList{"Cannot paste the clipboard's picture: picture of 20000 x 20000 "
                                "pixels exceeds the limit of 268435456 pixels"});
}

TEST_F(MarkWindowFixture, LoadImageAsksInTheProgramFolderAndSkipsNonPictures) {
  QString askedFolder, askedFilter, answer;
  TDOG_Form::OpenPictureDialog = [&](QWidget*, const QString& start, const QString& filter) {
    askedFolder = start;
    askedFilter = filter;
    return answer;
  };
  window->Loadimage1->trigger();  // cancelled
  EXPECT_EQ(askedFolder, ProgramFolder());
  EXPECT_EQ(askedFilter, TDOG_Form::PictureFilter);
  EXPECT_TRUE(TDOG_Form::PictureFilter.startsWith(
      " All images(*.bmp,*.jpg,*.png,*.gif,*.tga,*.jp2,*.emf,*.webp)|"));
  // This file does not exist, yet it must cause no error: it is skipped by its name, and the
  // single error counted at the end comes from missing.png.
  answer = File("notes.txt");
  window->Loadimage1->trigger();
  EXPECT_EQ(Shown(), QSize(500, 200));
  answer = WritePicture("small.png", 80, 30);
  window->Loadimage1->trigger();
  EXPECT_EQ(Shown(), QSize(80, 30));
  answer = File("missing.png");
  window->Loadimage1->trigger();
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(Shown(), QSize(80, 30));
}

TEST_F(MarkWindowFixture, ToggleItemsDriveTheirSettings) {
  // The menu item also renders the mark again, so the new depth shows at once and the size stays.
  window->Reducedepth1->trigger();
  EXPECT_EQ(window->dog_image1->Color_Depth(), pf8bit);
  EXPECT_EQ(static_cast<const TBitmap*>(window->dog_image1->Picture().Graphic())->PixelFormat(),
            pf8bit);
  EXPECT_EQ(Shown(), QSize(500, 200));
  window->Reducedepth1->trigger();
  EXPECT_EQ(window->dog_image1->Color_Depth(), pfDevice);
  window->ransparent1->trigger();
  EXPECT_FALSE(window->TransparentColor());
  window->Alphablend1->trigger();
  EXPECT_FALSE(window->AlphaBlend());
}

TEST_F(MarkWindowFixture, EscapeHidesAndBackspaceActivatesTheMainWindow) {
  ShowFocused();
  Key(Qt::Key_Backspace);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&mainForm));
  // Backspace has given the focus to the main window, so the mark window has to become active
  // again before Escape.
  ShowFocused();
  Key(Qt::Key_Escape);
  EXPECT_FALSE(window->Visible());
}

}  // namespace
