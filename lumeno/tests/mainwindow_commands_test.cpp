// The main window's picture commands, the menu's enabling rules, and saving.

#include "codec_gif.h"
#include "desktop_pictures_folder.h"
#include "dog.h"
#include "foreign_tools.h"
#include "mainwindow_fixture.h"
#include "mark_batch.h"
#include "marking_fixture.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

namespace {

using Commands = MainWindowTest;

// A picture whose left half is red and right half blue, with one green pixel at (0, 0).
QImage Halves(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(255, 0, 0));
  for (int y = 0; y < height; ++y)
    for (int x = width / 2; x < width; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
  // The odd pixel marks one corner, so a test can tell a turn to the right from a turn to the
  // left.
  image.setPixel(0, 0, qRgb(0, 255, 0));
  return image;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What happened before the menu opens.
enum class Before { Startup, Loaded, Resized, Pasted, Cleared, FailedLoad };

// One row of the table: a history, two conditions, and the state expected of each item. Enabled
// has the order of the items array in the test body, so both must change together.
struct EnablingCase {
  const char* Name;
  Before History;
  bool MarkVisible;
  bool ClipboardImage;
  // UNDO, Resize, Save As, Save, Apply mark, Copy, Paste new, Replace
  std::array<bool, 8> Enabled;
};

class Enabling : public Marking, public ::testing::WithParamInterface<EnablingCase> {
 protected:
  void Prepare(Before history) {
    if (history == Before::Startup) return;
    if (history == Before::FailedLoad) {
      // The file has a picture's extension but holds text, so the load fails. The fixture's
      // TearDown demands an empty error list, so this failure must not reach the error box.
      Drop({Touch("damaged.png")});
      return;
    }
    if (history == Before::Pasted) {
      PutOnClipboard(8, 8, qRgb(2, 2, 2));
      Key(Qt::Key_V, Qt::ControlModifier);
      return;
    }
    // Resized and Cleared both start from this loaded picture and differ from Loaded by one key.
    Drop({WritePicture("p.png", 40, 30)});
    if (history == Before::Resized) Key(Qt::Key_R);
    if (history == Before::Cleared) Key(Qt::Key_X);
  }
};

TEST_P(Enabling, MenuOpeningSetsTheEightRules) {
  const EnablingCase& c = GetParam();
  Prepare(c.History);
  if (c.MarkVisible) Mark->show();
  if (c.ClipboardImage)
    PutOnClipboard(4, 4, qRgb(1, 1, 1));
  else
    QGuiApplication::clipboard()->setText("text");
  QApplication::setActiveWindow(Window.get());
  OpenMenu();
  const std::array<QAction*, 8> items{Window->UNDO1,       Window->Resize1,      Window->Save1,
                                      Window->Save2,       Window->Capture1,     Window->Copy1,
                                      Window->Pasteimage1, Window->Replaceimage1};
  for (std::size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(items[i]->isEnabled(), c.Enabled[i]) << items[i]->text().toStdString();
  // The settings keep the mark's place on the picture: they need both, as Apply mark does.
  EXPECT_EQ(Window->SaveMarkSettings1->isEnabled(), c.Enabled[4]);
  for (QAction* always :
       {Window->Inflate1, Window->Deflate1, Window->Rotateright1, Window->RotateLeft1,
        Window->Switch1, Window->Dog1, Window->CC1, Window->Proportional1, Window->Clear1,
        Window->Background1, Window->Open1, Window->OpenFolder1, Window->LoadMarkSettings1})
    EXPECT_TRUE(always->isEnabled());
}

// The rows separate the conditions. In "cleared" the mark is visible and the clipboard holds an
// image, yet only Paste new is enabled, so Apply mark and Replace also need a picture.
// "markHidden" and "markShown" each take one of the two conditions away, and "resized" is the only
// row with something to undo, so there all eight are on.
INSTANTIATE_TEST_SUITE_P(
    Cases, Enabling,
    ::testing::Values(
        EnablingCase{"startup", Before::Startup, true, false, {0, 0, 0, 0, 0, 0, 0, 0}},
        EnablingCase{"startupClip", Before::Startup, false, true, {0, 0, 0, 0, 0, 0, 1, 0}},
        EnablingCase{"markHidden", Before::Loaded, false, true, {0, 1, 1, 1, 0, 1, 1, 1}},
        EnablingCase{"markShown", Before::Loaded, true, false, {0, 1, 1, 1, 1, 1, 0, 0}},
        EnablingCase{"resized", Before::Resized, true, true, {1, 1, 1, 1, 1, 1, 1, 1}},
        EnablingCase{"pasted", Before::Pasted, false, true, {0, 1, 1, 1, 0, 1, 1, 1}},
        EnablingCase{"cleared", Before::Cleared, true, true, {0, 0, 0, 0, 0, 0, 1, 0}},
        EnablingCase{"failedLoad", Before::FailedLoad, true, true, {0, 0, 0, 0, 0, 0, 1, 0}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Commands, OpeningTheMenuTurnsTheStartupPictureIntoAnEmptyBitmap) {
  OpenMenu();
  // An assertion that ends the test, because the next lines dereference the pointer.
  ASSERT_NE(Graphic(), nullptr);
  EXPECT_EQ(Graphic()->ClassType(), TBitmap::Class());
  EXPECT_TRUE(Graphic()->Empty());
  Key(Qt::Key_R);  // disabled now: no undo entry
  EXPECT_EQ(Window->BList->Count(), 0);
}

// A key works exactly when its item would be enabled, whatever the menu showed when it
// last opened.
TEST_F(Commands, KeysFollowTheMenusRulesAtEveryPress) {
  Key(Qt::Key_R);  // the start-up picture is no bitmap: nothing to resize
  EXPECT_EQ(Window->BList->Count(), 0);
  OpenMenu();  // opened while they are disabled
  Drop({WritePicture("p.png", 200, 100)});
  // Half of 200 x 100 gives the 100 x 50 that Resize must produce below.
  Window->BackImage->SetZoomPercent(50);
  Key(Qt::Key_R);
  EXPECT_EQ(Window->BList->Count(), 1);
  EXPECT_EQ(PictureSize(), QSize(100, 50));
  Key(Qt::Key_C, Qt::ControlModifier);
  const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(clipboard && clipboard->hasImage());
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(100, 50));
  // Clearing leaves the clipboard alone. If the next Ctrl+C still worked, it could replace the 100
  // x 50 image that the last line looks for.
  Key(Qt::Key_X);
  Key(Qt::Key_C, Qt::ControlModifier);  // the list cleared: disabled again
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(100, 50));
}

// The paste items follow the clipboard's change signal: the rules run before every key,
// and asking the clipboard then would be a round trip to another program per key on X11.
TEST_F(Commands, PasteFollowsTheClipboardsChangesWithoutAskingItAtEveryKey) {
  // SetUp emptied the clipboard, so this key finds its item disabled and must leave it so.
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_FALSE(Window->Pasteimage1->isEnabled());
  PutOnClipboard(10, 10, qRgb(5, 5, 5));
  EXPECT_TRUE(Window->Pasteimage1->isEnabled());  // before any key
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(PictureSize(), QSize(10, 10));
  {
    // With its signals blocked the clipboard changes from image to text unnoticed. The item still
    // being enabled after a key shows that the key did not query the clipboard. The braces end the
    // blocking before clear() below, whose signal has to arrive.
    const QSignalBlocker unannounced(QGuiApplication::clipboard());
    QGuiApplication::clipboard()->setText("text");
    Key(Qt::Key_R);
    EXPECT_TRUE(Window->Pasteimage1->isEnabled());  // the keys did not ask
  }
  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(Window->Pasteimage1->isEnabled());
  EXPECT_FALSE(Window->Replaceimage1->isEnabled());
}

TEST_F(Commands, ArrowsZoomByOnePercentAndWrapBelowOneToFive) {
  Drop({WritePicture("p.png", 200, 100)});
  Key(Qt::Key_Down);
  EXPECT_EQ(Window->BackImage->ZoomPercent(), 101);
  // One percent more of 200 x 100 is 202 x 101; the brackets hold the size of the view.
  EXPECT_EQ(Caption(), "202x101 [800x600] ");
  // Starting at 6, five presses walk down to 1 and the sixth shows the wrap to 5 instead of 0.
  Window->BackImage->SetZoomPercent(6);
  QList<int> zooms;
  for (int i = 0; i < 6; ++i) {
    Key(Qt::Key_Up);
    zooms << Window->BackImage->ZoomPercent();
  }
  EXPECT_EQ(zooms, (QList<int>{5, 4, 3, 2, 1, 5}));
}

TEST_F(Commands, ProportionalViewStopsZoomingButRefreshesTheCaption) {
  Drop({WritePicture("p.png", 1600, 600)});
  Key(Qt::Key_P);
  // 1600 x 600 has to be halved to fit the width of 800, which gives 800 x 300; the P marks the
  // proportional view.
  EXPECT_EQ(Caption(), "800x300 [800x600] P");
  // A title that the window did not write shows that the next key rewrites the caption although
  // the zoom stays at 100.
  Window->setWindowTitle("stale");
  Key(Qt::Key_Down);
  EXPECT_EQ(Window->BackImage->ZoomPercent(), 100);
  EXPECT_EQ(Caption(), "800x300 [800x600] P");
  // The double click leaves the proportional view, and the caption goes back to the size at 100
  // percent.
  QTest::mouseDClick(Window->BackImage, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  EXPECT_FALSE(Window->BackImage->Proportional());
  EXPECT_EQ(Caption(), "1600x600 [800x600] ");
}

TEST_F(Commands, ProportionalViewNeedsAPicture) {
  OpenMenu();  // the start-up picture turns empty
  // Both ways into the proportional view are tried, the key and the double click; an empty picture
  // must refuse both.
  Key(Qt::Key_P);
  QTest::mouseDClick(Window->BackImage, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  EXPECT_FALSE(Window->BackImage->Proportional());
}

TEST_F(Commands, CtrlWheelZoomsOneStepPerEvent) {
  Drop({WritePicture("p.png", 100, 100)});
  const struct {
    QPoint Delta;
    Qt::KeyboardModifiers Modifiers;
    Qt::ScrollPhase Phase;
    // The zoom after this event. The rows build on each other from 100 percent, so a row moved or
    // removed changes the numbers below it.
    int Zoom;
  } steps[] = {
      {{0, -120}, Qt::ControlModifier, Qt::NoScrollPhase, 101},
      {{0, -960}, Qt::ControlModifier, Qt::NoScrollPhase, 102},
      {{0, 120}, Qt::ControlModifier, Qt::NoScrollPhase, 101},
      {{0, 0}, Qt::ControlModifier, Qt::NoScrollPhase, 102},
      {{0, -120}, Qt::NoModifier, Qt::NoScrollPhase, 102},
      {{0, 120}, Qt::ShiftModifier, Qt::NoScrollPhase, 102},
      {{120, 0}, Qt::ControlModifier, Qt::NoScrollPhase, 102},                     // sideways tilt
      {{-120, 0}, Qt::ControlModifier | Qt::AltModifier, Qt::NoScrollPhase, 103},  // X11's Alt
      {{0, 120}, Qt::ControlModifier | Qt::AltModifier, Qt::NoScrollPhase, 102},
      {{0, 0}, Qt::ControlModifier, Qt::ScrollBegin, 102},  // touchpad scroll opens
      {{0, -30}, Qt::ControlModifier, Qt::ScrollUpdate, 103},
      {{0, 0}, Qt::ControlModifier, Qt::ScrollEnd, 103},  // and closes
  };
  // The size of the delta does not count: -960 is one step, as -120 is. A delta of zero without a
  // phase zooms in (101 to 102), but the zero deltas that open and close a touchpad scroll must
  // not. With Alt held, the horizontal delta is taken in place of the vertical one.
  for (const auto& step : steps) {
    Wheel(step.Delta, step.Modifiers, step.Phase);
    EXPECT_EQ(Window->BackImage->ZoomPercent(), step.Zoom)
        << step.Delta.x() << "," << step.Delta.y() << " phase " << step.Phase;
  }
}

TEST_F(Commands, ResizeTakesTheShownSizeAndUndoBringsThePictureBack) {
  const QImage original = Halves(640, 480);
  Drop({WriteImage("p.png", original)});
  Window->BackImage->SetZoomPercent(150);
  Key(Qt::Key_R);
  // 640 x 480 at 150 percent is 960 x 720. The zoom then returns to 100, so the picture keeps the
  // size it had on screen.
  EXPECT_EQ(PictureSize(), QSize(960, 720));
  EXPECT_EQ(Bitmap().PixelFormat(), pf24bit);
  EXPECT_EQ(Window->BackImage->ZoomPercent(), 100);
  EXPECT_EQ(Caption(), "960x720 [800x600] ");
  // The colours meet at x = 480 after the resize; both samples lie far from there, where smoothing
  // cannot have mixed them.
  EXPECT_EQ(Pixel(100, 400), qRgb(255, 0, 0));
  EXPECT_EQ(Pixel(900, 400), qRgb(0, 0, 255));
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(PictureSize(), QSize(640, 480));
  // Equality in every pixel shows that undo brings back the stored picture, since scaling the
  // large one down again would blur the edge. The conversion gives both sides the same format
  // before they are compared.
  EXPECT_EQ(Bitmap().Image().convertToFormat(QImage::Format_RGB32), original);
  EXPECT_EQ(Caption(), "640x480 [800x600] ");
}

TEST_F(Commands, TheHistoryKeepsFourSteps) {
  Drop({WritePicture("p.png", 100, 80)});
  QList<QSize> sizes;
  for (int i = 0; i < 5; ++i) {
    // The size before each step is noted, so sizes[0] is the loaded 100 x 80 and sizes[4] the
    // picture before the fifth resize.
    sizes << PictureSize();
    Window->BackImage->SetZoomPercent(50);
    Key(Qt::Key_R);
  }
  // The fifth resize pushes out the oldest entry, so sizes[0] can no longer be reached and the
  // last undo ends at sizes[1].
  EXPECT_EQ(Window->BList->Count(), 4);
  QList<QSize> restored;
  for (int i = 0; i < 4; ++i) {
    // A zoom other than 100 makes it visible that a working undo resets it. Further down the same
    // value stays at 300, because there the key does nothing.
    Window->BackImage->SetZoomPercent(300);
    Key(Qt::Key_Z, Qt::ControlModifier);
    restored << PictureSize();
    EXPECT_EQ(Window->BackImage->ZoomPercent(), 100);
  }
  EXPECT_EQ(restored, (QList<QSize>{sizes[4], sizes[3], sizes[2], sizes[1]}));
  // The empty history disables the item, and its key with it.
  Window->BackImage->SetZoomPercent(300);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Window->BackImage->ZoomPercent(), 300);
  EXPECT_EQ(PictureSize(), sizes[1]);
}

TEST_F(Commands, RotationTurnsInPlaceAndLeavesUndoAndCaption) {
  Drop({WriteImage("p.png", Halves(300, 200))});
  Key(Qt::Key_Right);
  EXPECT_EQ(PictureSize(), QSize(200, 300));
  // Turned to the right, the top left corner of the 300 x 200 picture becomes the top right one of
  // a picture 200 wide, so x is 199.
  EXPECT_EQ(Pixel(199, 0), qRgb(0, 255, 0));
  EXPECT_EQ(Caption(), "300x200 [800x600] ");
  EXPECT_EQ(Window->BList->Count(), 0);
  // The first left turn restores the 300 x 200 picture; the second takes its green corner to the
  // bottom left, (0, 299).
  Key(Qt::Key_Left);
  Key(Qt::Key_Left);
  EXPECT_EQ(PictureSize(), QSize(200, 300));
  EXPECT_EQ(Pixel(0, 299), qRgb(0, 255, 0));
  // Nothing was put on the undo list, so this key must leave the turned picture as it is.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(PictureSize(), QSize(200, 300));
}

TEST_F(Commands, BackgroundColourTakesTheChosenColourOnlyWhenConfirmed) {
  const TColor start = Window->Color();
  TColor offered = clNone;
  bool confirm = false;
  // The handler changes the dialog's colour even when it answers false, so the first round shows
  // that a cancelled choice is dropped.
  Window->CD1.OnExecute = [&](TColorDialog& dialog) {
    offered = dialog.Color;
    dialog.Color = 0x123456;
    return confirm;
  };
  Key(Qt::Key_B);
  EXPECT_EQ(offered, start);
  EXPECT_EQ(Window->Color(), start);
  confirm = true;
  // Read before the change, to show that the status bar keeps its own colour while the window and
  // the view take the new one.
  const QColor bar = Window->SB1->palette().color(QPalette::Window);
  Key(Qt::Key_B);
  EXPECT_EQ(Window->Color(), 0x123456);
  EXPECT_EQ(Window->BackImage->palette().color(QPalette::Window).rgb(), ColorToRgb(0x123456));
  EXPECT_EQ(Window->SB1->palette().color(QPalette::Window), bar);
}

TEST_F(Commands, CopyPutsThePictureOnTheClipboard) {
  Drop({WriteImage("p.png", Halves(30, 20))});
  Key(Qt::Key_C, Qt::ControlModifier);
  const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(copied, Halves(30, 20));
}

// ---- Saving ----

// A phone's HEIC photo as a bitmap would be a copy nobody wants; Save writes a JPEG at 90.
TEST_F(Commands, SaveOfAPhotoInAFormatThatIsOnlyReadWritesANumberedJpeg) {
  const QString source = WritePicture("source.png", 32, 24);
  const QString photo = PathOf("IMG_0001.HEIC");
  RunTool("heif-enc", {source, QStringLiteral("-o"), photo});
  // Takes the first number under the extension the copy will have. The search for a free name
  // therefore has to look at .jpg names and not at .HEIC ones, and goes on to [2].
  WritePicture("IMG_0001[1].jpg", 1, 1);
  Drop({photo});
  Key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(SaveMessages, QStringList{PathOf("IMG_0001[2].jpg")});
  // These three bytes open a JPEG file, so the content is checked and not only the name.
  EXPECT_TRUE(FileBytes(PathOf("IMG_0001[2].jpg")).startsWith("\xFF\xD8\xFF"));
  EXPECT_EQ(QImage(PathOf("IMG_0001[2].jpg")).size(), QSize(32, 24));
  EXPECT_FALSE(QFileInfo::exists(PathOf("IMG_0001[1].HEIC")));
}

TEST_F(Commands, SaveKeepsThePhotosMetadataWithTheOrientationOfTheUprightCopy) {
  const QString photo = WritePicture("photo.jpg", 30, 20);
  // Orientation 8 asks viewers for a quarter turn, so the 30 x 20 pixels are shown as 20 x 30.
  RunTool("exiftool",
          {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-n"),
           QStringLiteral("-Orientation=8"), QStringLiteral("-XMP-dc:Title=Pier"), photo});
  Drop({photo});
  EXPECT_EQ(PictureSize(), QSize(20, 30));
  Key(Qt::Key_S, Qt::ControlModifier);
  // The copy's pixels are already upright, so its orientation must read 1, or a viewer would turn
  // it once more. The tool prints bare values, one per line, in the order asked: the orientation,
  // then the title.
  const QByteArray tags = RunTool(
      "exiftool", {QStringLiteral("-s3"), QStringLiteral("-n"), QStringLiteral("-Orientation"),
                   QStringLiteral("-Title"), PathOf("photo[1].jpg")});
  EXPECT_EQ(tags, "1\nPier\n");
}

// A pasted picture is no photo's: neither the file it replaced nor a file of the clipboard's
// name in the working folder gives it metadata.
TEST_F(Commands, APastedPictureTakesMetadataFromNoFile) {
  const QString photo = WritePicture("photo.jpg", 30, 20);
  const QString namesake = PathOf("Clipboard image");
  ASSERT_TRUE(QFile::copy(photo, namesake));
  for (const QString& tagged : {photo, namesake}) {
    RunTool("exiftool", {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                         QStringLiteral("-Make=Tagged"), tagged});
  }
  const QString previous = QDir::currentPath();
  QDir::setCurrent(Folder.path());
  PutOnClipboard(10, 10, qRgb(5, 5, 5));
  Drop({photo});
  Window->Replaceimage1Click();
  Key(Qt::Key_S, Qt::ControlModifier);
  Key(Qt::Key_V, Qt::ControlModifier);
  Window->SPD.OnExecute = [&](TSavePictureDialog& dialog) {
    dialog.FileName = PathOf("pasted.jpg");
    return true;
  };
  Key(Qt::Key_S);
  QDir::setCurrent(previous);
  for (const char* copy : {"photo[1].jpg", "pasted.jpg"}) {
    const QByteArray make =
        RunTool("exiftool", {QStringLiteral("-s3"), QStringLiteral("-Make"), PathOf(copy)});
    EXPECT_EQ(make, "") << copy;
    EXPECT_EQ(QImage(PathOf(copy)).size(), QSize(10, 10)) << copy;
  }
}

// Closing, X, a paste and a drop throw the shown picture away: when it holds changes that
// no save wrote they ask first, and Cancel keeps it, Discard drops it, Save writes its copy.
// Without such changes nothing asks.
TEST_F(Commands, ThrowingAwayUnsavedChangesAsksFirst) {
  using TAnswer = TForm1::TKeepAnswer;
  const std::function<void()> nothing = [] {};
  // Called, not keyed: once closed, the window shown again is not the active one.
  const std::function<void()> turn = [this] { Window->RotateLeft1Click(); };
  const std::function<void()> look = [this] {
    Key(Qt::Key_Up);
    Key(Qt::Key_P);
  };
  const std::function<void()> saved = [this] {
    Key(Qt::Key_Left);
    Key(Qt::Key_S, Qt::ControlModifier);
  };
  const std::function<void()> undone = [this] {
    Key(Qt::Key_R);
    Key(Qt::Key_Z, Qt::ControlModifier);
  };
  const std::function<void()> replaced = [this] { Window->Replaceimage1Click(); };
  const std::function<void()> clear = [this] { Key(Qt::Key_X); };
  const std::function<void()> paste = [this] { Key(Qt::Key_V, Qt::ControlModifier); };
  const std::function<void()> drop = [this] { Drop({PathOf("other.png")}); };
  const std::function<void()> open = [this] {
    OpenAnswer = {PathOf("other.png")};
    Key(Qt::Key_O, Qt::ControlModifier);
  };
  const std::function<void()> close = [this] { Window->close(); };
  const struct {
    const char* name;
    const std::function<void()>& change;
    const std::function<void()>& action;
    TAnswer answer;
    int questions;
    bool kept;
  } cases[] = {
      {"nothing, X", nothing, clear, TAnswer::Cancel, 0, false},
      {"zoom and view, X", look, clear, TAnswer::Cancel, 0, false},
      {"saved turn, X", saved, clear, TAnswer::Cancel, 0, false},
      {"undone resize, X", undone, clear, TAnswer::Cancel, 0, false},
      {"turn, X, cancel", turn, clear, TAnswer::Cancel, 1, true},
      {"turn, X, discard", turn, clear, TAnswer::Discard, 1, false},
      {"turn, X, save", turn, clear, TAnswer::Save, 1, false},
      {"replaced, X, cancel", replaced, clear, TAnswer::Cancel, 1, true},
      {"turn, paste, cancel", turn, paste, TAnswer::Cancel, 1, true},
      {"turn, paste, discard", turn, paste, TAnswer::Discard, 1, false},
      {"turn, drop, cancel", turn, drop, TAnswer::Cancel, 1, true},
      {"turn, drop, discard", turn, drop, TAnswer::Discard, 1, false},
      {"turn, open, cancel", turn, open, TAnswer::Cancel, 1, true},
      {"turn, open, discard", turn, open, TAnswer::Discard, 1, false},
      {"nothing, close", nothing, close, TAnswer::Cancel, 0, false},
      {"turn, close, cancel", turn, close, TAnswer::Cancel, 1, true},
      {"turn, close, discard", turn, close, TAnswer::Discard, 1, false},
  };
  const QString loaded = WritePicture("a.png", 30, 20);
  WritePicture("other.png", 8, 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutOnClipboard(10, 10, qRgb(5, 5, 5));
    Window->show();
    QFile::remove(PathOf("a[1].png"));
    KeepAnswer = TAnswer::Discard;
    Drop({loaded});
    c.change();
    Questions.clear();
    KeepAnswer = c.answer;
    c.action();
    EXPECT_EQ(Questions.size(), c.questions);
    EXPECT_EQ(&c.action == &close ? Window->isVisible() : Window->CurrentFile == loaded, c.kept);
    EXPECT_EQ(QFileInfo::exists(PathOf("a[1].png")),
              c.answer == TAnswer::Save || &c.change == &saved);
  }
}

// Open takes what its dialog chose as a drop of it: files among which only pictures are
// listed, in the order chosen, or a folder's pictures. Both dialogs start in the user's
// pictures folder (as the desktop names it), then where the last choice lay.
TEST_F(Commands, OpenTakesTheChosenFilesOrFolderAsADrop) {
  TDesktopPicturesFolder desktop;
  const QString pictures = desktop.Path();
  Key(Qt::Key_O, Qt::ControlModifier);  // cancelled
  desktop.Leave();
  const QString b = WritePicture("b.png", 20, 10), a = WritePicture("a.png", 8, 8);
  const QString folderA = WritePicture("f/p10.png", 4, 4), folderB = WritePicture("f/p9.png", 6, 6);
  OpenAnswer = {b, Touch("notes.txt"), a};
  Key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(Window->FileList, (QStringList{b, a}));
  EXPECT_EQ(PictureSize(), QSize(20, 10));
  OpenAnswer = {PathOf("f")};
  Window->OpenFolder1->trigger();
  EXPECT_EQ(Window->FileList, (QStringList{folderB, folderA}));
  OpenAnswer = {PathOf("f/empty")};
  QDir().mkpath(OpenAnswer.first());
  Key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Status(), QStringLiteral("No pictures in folder \"%1\"").arg(PathOf("f/empty")));
  EXPECT_EQ(Window->FileList, (QStringList{folderB, folderA}));
  OpenAnswer = {a};
  Window->Open1->trigger();
  EXPECT_EQ(Window->FileList, QStringList{a});
  const struct {
    TOpenChoice Choice;
    QString Folder;
  } asked[] = {{TOpenChoice::Files, pictures},
               {TOpenChoice::Files, pictures},
               {TOpenChoice::Folder, Folder.path()},
               {TOpenChoice::Folder, Folder.path()},
               {TOpenChoice::Files, PathOf("f")}};
  ASSERT_EQ(OpenAsked.size(), std::size(asked));
  for (std::size_t i = 0; i < OpenAsked.size(); ++i) {
    EXPECT_EQ(OpenAsked[i].Choice, asked[i].Choice) << i;
    EXPECT_EQ(OpenAsked[i].Folder, asked[i].Folder) << i;
    EXPECT_EQ(OpenAsked[i].Filter, PictureOpenFilter()) << i;
  }
  EXPECT_TRUE(PictureOpenFilter().startsWith("Pictures|*.bmp;*.BMP;*.jpg;*.JPG;*.jpeg;"));
  EXPECT_TRUE(PictureOpenFilter().endsWith(";*.avif;*.AVIF|All files|*"));
}

TEST_F(Commands, ADroppedFolderWithoutPicturesSaysSoAndChangesNothing) {
  const QString loaded = WritePicture("a.png", 20, 10);
  QDir().mkpath(PathOf("empty"));
  QFile text(PathOf("empty/notes.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  Drop({loaded});
  Drop({PathOf("empty")});
  EXPECT_EQ(Status(), QStringLiteral("No pictures in folder \"%1\"").arg(PathOf("empty")));
  EXPECT_EQ(Window->FileList, QStringList{loaded});
  EXPECT_EQ(Window->CurrentFile, loaded);
  EXPECT_EQ(PictureSize(), QSize(20, 10));
}

TEST_F(Commands, SaveWritesTheFirstFreeNumberedSiblingAndNeverTheFile) {
  const QString loaded = WritePicture("beach.PNG", 20, 10);
  // With [1] and [2] taken, the first free number is 3. The upper-case extension has to be carried
  // over as it stands.
  WritePicture("beach[1].PNG", 1, 1);
  WritePicture("beach[2].PNG", 1, 1);
  Drop({loaded});
  const QByteArray before = FileBytes(loaded);
  const QString status = Status(), caption = Caption();
  Key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(SaveMessages, QStringList{PathOf("beach[3].PNG")});
  EXPECT_EQ(QImage(PathOf("beach[3].PNG")).size(), QSize(20, 10));
  EXPECT_EQ(FileBytes(loaded), before);
  // The window stays on the loaded file, not on the copy. The second save therefore counts on from
  // beach.PNG to beach[4].PNG instead of numbering the copy.
  EXPECT_EQ(Window->CurrentFile, loaded);
  EXPECT_EQ(Window->FileList, QStringList{loaded});
  EXPECT_EQ(Status(), status);
  EXPECT_EQ(Caption(), caption);
  Key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(QFileInfo::exists(PathOf("beach[4].PNG")));
}

// The number is the first whose written name is free, as the batch has it: a PPM's copy is a
// bitmap, so photo[1].bmp takes the 1 and a JPEG's photo[2].jpg takes nothing.
TEST_F(Commands, SaveNumbersACopyByTheNameItIsWrittenUnder) {
  const struct {
    const char* loaded;
    QStringList existing;
    const char* written;
    const char* batchNext;  // the batch's name once Save wrote its copy
  } cases[] = {
      {"scan.ppm", {"scan[1].bmp"}, "scan[2].bmp", "scan[3].bmp"},
      {"scan.ppm", {"scan[1].ppm"}, "scan[1].bmp", "scan[2].bmp"},
      {"photo.jpeg", {"photo[1].jpeg", "photo[2].bmp"}, "photo[2].jpeg", "photo[3].jpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loaded);
    QDir(Folder.path()).removeRecursively();
    QDir().mkpath(Folder.path());
    SaveMessages.clear();
    const QString loaded = WritePicture(c.loaded, 12, 8);
    for (const QString& name : c.existing) WritePicture(name, 1, 1);
    Drop({loaded});
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(SaveMessages, QStringList{PathOf(c.written)});
    EXPECT_EQ(QImage(PathOf(c.written)).size(), QSize(12, 8));
    EXPECT_EQ(MarkedPictureName(loaded, TBatchOptions{}, [](const QString&) { return false; }),
              PathOf(c.batchNext));
  }
}

TEST_F(Commands, SaveTakesTheNextNumberWhenAFileTakesTheChosenOneMeanwhile) {
  const QString loaded = WritePicture("beach.png", 20, 10);
  Drop({loaded});
  // While the box that names the file is open, another program writes under that name.
  SetSaveNotifier([this](const QString& name) {
    SaveMessages << name;
    if (SaveMessages.size() == 1) WritePicture("beach[1].png", 1, 1);
  });
  Key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(SaveMessages, (QStringList{PathOf("beach[1].png"), PathOf("beach[2].png")}));
  EXPECT_EQ(QImage(PathOf("beach[1].png")).size(), QSize(1, 1));
  EXPECT_EQ(QImage(PathOf("beach[2].png")).size(), QSize(20, 10));
  // Hidden files are listed too, so a temporary file left over from the first attempt would show.
  EXPECT_EQ(QDir(Folder.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"beach.png", "beach[1].png", "beach[2].png"}));
}

TEST_F(Commands, SaveFallsBackToSaveAsWithoutAnExistingFile) {
  int dialogs = 0;
  // Counts the call and returns false, as when the user cancels, so no file is written by this
  // dialog.
  Window->SPD.OnExecute = [&](TSavePictureDialog&) { return ++dialogs, false; };
  PutOnClipboard(10, 10, qRgb(5, 5, 5));
  Key(Qt::Key_V, Qt::ControlModifier);
  // The pasted picture's name is no file, even where a file of that name lies at hand.
  const QString workingFolder = QDir::currentPath();
  // In this folder the relative name "Clipboard image" leads to an existing file, so a mere check
  // for existence would take the paste for a loaded file. The old folder is restored right after
  // the key, as it belongs to the whole process.
  QDir::setCurrent(Folder.path());
  Touch("Clipboard image");
  Key(Qt::Key_S, Qt::ControlModifier);
  QDir::setCurrent(workingFolder);
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(QFileInfo::exists(PathOf("Clipboard image[1]")));

  const QString gone = WritePicture("gone.png", 10, 10);
  Drop({gone});
  // The file disappears after it was loaded, so having a current file is not enough: it must still
  // exist when Save is pressed.
  QFile::remove(gone);
  Key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(dialogs, 2);
  EXPECT_TRUE(SaveMessages.isEmpty());
}

TEST_F(Commands, SaveAsOpensInTheLoadedFilesFolderThenWhereItLastSaved) {
  const QString loaded = WritePicture("in/a.png", 16, 12);
  QDir().mkpath(PathOf("out"));
  Drop({loaded});
  QStringList startFolders;
  QString answer = PathOf("out/result");
  Window->SPD.OnExecute = [&](TSavePictureDialog& dialog) {
    EXPECT_EQ(dialog.Filter.split(QLatin1Char('|')).size(), 20);  // all, then nine formats
    EXPECT_EQ(dialog.DefaultExt, "jpg");
    EXPECT_EQ(dialog.InitialDir, PathOf("in"));
    startFolders << dialog.StartFolder();
    dialog.FileName = answer;
    return true;
  };
  Key(Qt::Key_S);
  EXPECT_EQ(SaveMessages.value(0), PathOf("out/result.jpg"));
  EXPECT_EQ(QImage(PathOf("out/result.jpg")).size(), QSize(16, 12));
  answer = PathOf("out/other.pcx");
  Key(Qt::Key_S);
  EXPECT_EQ(QImage(PathOf("out/other.bmp"), "BMP").size(), QSize(16, 12));
  EXPECT_EQ(startFolders, (QStringList{PathOf("in"), PathOf("out")}));
  EXPECT_EQ(Window->CurrentFile, loaded);

  Key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(QFileInfo::exists(PathOf("in/a[1].png")));
}

// A name whose format is not written is swapped for a bitmap's only after a question that
// names it, and a file of that name is never replaced unasked; the box before the save names
// the file written.
TEST_F(Commands, SaveAsAsksBeforeItWritesANameTheUserDidNotType) {
  const struct {
    const char* typed;
    bool bitmapExists;
    bool answer;
    int questions;
    const char* written;  // nullptr: nothing written
  } cases[] = {
      {"o6.png", false, true, 0, "o6.png"}, {"o6.jpeg", true, true, 0, "o6.jpeg"},
      {"o6.pcx", false, true, 1, "o6.bmp"}, {"o6.pcx", false, false, 1, nullptr},
      {"o6.ico", true, false, 1, nullptr},  {"o6.ico", true, true, 1, "o6.bmp"},
  };
  const QString loaded = WritePicture("in/a.png", 16, 12);
  Drop({loaded});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.bitmapExists ? " over o6.bmp" : ""));
    QDir(PathOf("out")).removeRecursively();
    QDir().mkpath(PathOf("out"));
    if (c.bitmapExists) WritePicture("out/o6.bmp", 1, 1);
    Questions.clear();
    SaveMessages.clear();
    ConfirmAnswer = c.answer;
    Window->SPD.OnExecute = [&](TSavePictureDialog& dialog) {
      EXPECT_EQ(QFileInfo(dialog.FileName).fileName(), "a.png");  // the picture's own name
      dialog.FileName = PathOf(QStringLiteral("out/") + c.typed);
      return true;
    };
    Key(Qt::Key_S);
    EXPECT_EQ(Questions.size(), c.questions);
    if (c.questions) {
      EXPECT_TRUE(Questions[0].contains(PathOf("out/o6.bmp"))) << Questions[0].toStdString();
      EXPECT_EQ(Questions[0].contains("exists"), c.bitmapExists);
    }
    if (c.written) {
      EXPECT_EQ(SaveMessages, QStringList{PathOf(QStringLiteral("out/") + c.written)});
      EXPECT_EQ(QImage(PathOf(QStringLiteral("out/") + c.written)).size(), QSize(16, 12));
    } else {
      EXPECT_TRUE(SaveMessages.isEmpty());
      EXPECT_EQ(QImage(PathOf("out/o6.bmp")).size(), c.bitmapExists ? QSize(1, 1) : QSize(0, 0));
    }
  }
}

TEST_F(Commands, SaveAsAfterAPasteStartsInTheDialogsOwnFolder) {
  PutOnClipboard(10, 10, qRgb(5, 5, 5));
  Key(Qt::Key_V, Qt::ControlModifier);
  // A value the window would not set, so the test also fails when the dialog's handler never runs.
  QString initialDir = "unset";
  Window->SPD.OnExecute = [&](TSavePictureDialog& dialog) {
    initialDir = dialog.InitialDir;
    return false;
  };
  Key(Qt::Key_S);
  EXPECT_EQ(initialDir, "");
}

// Qt's own dialog, answered by typing a name without an extension.
TEST(SaveDialogTest, ATypedNameLandsInTheLastNamesFolderElseTheStartFolderElseTheWorkingOne) {
  QTemporaryDir root;
  const QString in = root.filePath("in"), out = root.filePath("out");
  QDir().mkpath(in);
  QDir().mkpath(out);
  const struct {
    QString InitialDir;
    QString FileName;
    // Where the typed name has to land. In the third case both values are given, and the last file
    // name's folder wins over InitialDir.
    QString Folder;
  } cases[] = {{"", "", QDir::currentPath()}, {in, "", in}, {in, out + "/x.png", out}};
  for (const auto& c : cases) {
    TSavePictureDialog dialog;
    dialog.InitialDir = c.InitialDir;
    dialog.FileName = c.FileName;
    // Execute blocks until the dialog closes, so the answer is queued beforehand and runs in the
    // dialog's own event loop.
    QTimer::singleShot(0, [] {
      auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(shown, nullptr);
      // This is the object name of the input line in Qt's own dialog; a dialog of the desktop
      // would have no such child.
      shown->findChild<QLineEdit*>("fileNameEdit")->setText("typed");
      // Called by name because accept() is protected in QFileDialog.
      QMetaObject::invokeMethod(shown, "accept");
    });
    EXPECT_TRUE(dialog.Execute(nullptr));
    EXPECT_EQ(dialog.FileName.toStdString(), (c.Folder + "/typed.jpg").toStdString());
  }
}

TEST_F(Commands, AFailedWriteReachesTheErrorBoxAndLeavesNoFile) {
  const QString loaded = WritePicture("a.png", 10, 10);
  Drop({loaded});
  Window->SPD.OnExecute = [&](TSavePictureDialog& dialog) {
    dialog.FileName = PathOf("no/such/folder/x.png");
    return true;
  };
  Key(Qt::Key_S);
  // Stops the test if there is no message, since the next line reads the first one.
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].contains("x.png")) << Errors[0].toStdString();
  // The missing folders must not have been created on the way to the failed write.
  EXPECT_FALSE(QFileInfo::exists(PathOf("no")));
  // The error was expected; left in the list it would fail the check in TearDown.
  Errors.clear();
  Key(Qt::Key_Down);  // the program carries on
  EXPECT_EQ(Window->BackImage->ZoomPercent(), 101);
}

}  // namespace
