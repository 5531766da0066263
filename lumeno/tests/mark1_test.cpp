// The main window at start-up and while browsing dropped pictures.

#include "codec_gif.h"
#include "codec_test_support.h"
#include "file_name.h"
#include "foreign_clipboard.h"
#include "foreign_tools.h"
#include "mainwindow_fixture.h"

#include <QFile>
#include <QLabel>

namespace {

using Browsing = MainWindowTest;

// The view's 600 pixels and the status bar's 25 add up to the window's height of 625. With no file
// listed both status numbers are 0 and the name after the colon is empty.
TEST_F(Browsing, StartsWithTheStartupPictureInAn800By600View) {
  EXPECT_EQ(Window->BackImage->size(), QSize(800, 600));
  EXPECT_EQ(Window->SB1->height(), 25);
  EXPECT_EQ(Window->size(), QSize(800, 625));
  ASSERT_NE(Graphic(), nullptr);
  EXPECT_EQ(Graphic()->ClassType(), TGIFImage::Class());
  EXPECT_EQ(PictureSize(), QSize(597, 550));
  EXPECT_TRUE(Graphic()->Transparent());
  EXPECT_EQ(Graphic()->Palette(), (QList<QRgb>{qRgb(128, 128, 128), qRgba(0, 0, 0, 0)}));
  EXPECT_EQ(Status(), "[0/0] Loaded file: ");
  // The caption gives the drawn size, then the view's size in brackets, then a P in proportional
  // view. The last part is empty here, which leaves the trailing space that the comparison needs.
  EXPECT_EQ(Caption(), "597x550 [800x600] ");
}

// The lists are compared in order, so moving a menu entry fails as surely as renaming one. A
// command without a shortcut ends in a bare "=", and a separator would show up as an entry of its
// own with no text.
TEST_F(Browsing, CommandTableHasTheCaptionsShortcutsAndMenuOrder) {
  QStringList shown;
  for (const QAction* item : Window->TntPopupMenu1->actions())
    shown << item->text() + "=" + item->shortcut().toString();
  EXPECT_EQ(shown,
            (QStringList{"Resize image=R", "Apply mark to image=A",
                         "Apply mark to all pictures=Shift+A", "Show/hide mark=M",
                         "Save mark settings...=", "Load mark settings...=", "Capture window=W",
                         "Proportional view=P", "Copy image=Ctrl+C", "Open files...=Ctrl+O",
                         "Open folder...=Ctrl+Shift+O", "Paste new image=Ctrl+V",
                         "Replace image=", "Clear images=X", "Background colour=B", "UNDO=Ctrl+Z",
                         "Save=Ctrl+S", "Save As...=S"}));
  // These commands are attached to the window and kept out of the menu. A QAction's shortcut works
  // only while the action belongs to a widget, so without the window's own list their keys would
  // be dead.
  const QList<QAction*> hidden{Window->Inflate1, Window->Deflate1, Window->Rotateright1,
                               Window->RotateLeft1, Window->Switch1};
  QStringList hiddenTexts;
  for (const QAction* item : hidden) {
    EXPECT_TRUE(Window->actions().contains(item));
    EXPECT_FALSE(Window->TntPopupMenu1->actions().contains(item));
    hiddenTexts << item->text() + "=" + item->shortcut().toString();
  }
  EXPECT_EQ(hiddenTexts, (QStringList{"Inflate=Down", "Deflate=Up", "Rotateright=Right",
                                      "RotateLeft=Left", "Switch=Backspace"}));
}

TEST(PictureExtensionTest, ComparesTheLastExtensionWithoutCase) {
  const struct {
    const char* Name;
    bool Passes;
  } cases[] = {
      {"/p/Beach.JPG", true},     {"/p/logo.Png", true},
      {"/p/a.bmp", true},         {"/p/a.gif", true},
      {"/p/a.TGA", true},         {"/p/a.jp2", true},
      {"/p/a.emf", true},         {"/p/archive.tar.png", true},
      {"/p/a.jpeg", true},        {"/p/a.tif", true},
      {"/p/a.TIFF", true},        {"/p/a.ico", true},
      {"/p/a.pcx", true},         {"/p/a.pnm", true},
      {"/p/a.pbm", true},         {"/p/a.webp", true},
      {"/p/IMG_0001.HEIC", true}, {"/p/a.avif", true},
      {"/p/a.jpx", false},        {"/p/a.txt", false},
      {"/p/a.jp", false},         {"/p/a.", false},
      {"/p/noext", false},        {"/p/my.pics/readme", false},
      {"/p/a.pngx", false},       {"/p/.jpg", true},
  };
  for (const auto& c : cases) EXPECT_EQ(HasPictureExtension(c.Name), c.Passes) << c.Name;
}

// A phone photo downloaded under a .jpg name, and a PNG named so: each is shown by its content,
// and the status line says what it is.
TEST_F(Browsing, APictureIsShownByItsContentAndTheStatusSaysWhatItIs) {
  const QString png = WritePicture("source.png", 32, 24);
  const QString heic = PathOf("download.jpg");
  // Only the size of the HEIF picture is checked further on, as its encoding may change the
  // colours. The second file is a byte-for-byte copy of the PNG, so nothing but its name is wrong.
  RunTool("heif-enc", {png, QStringLiteral("-o"), heic});
  const QString renamed = PathOf("renamed.jpg");
  ASSERT_TRUE(QFile::copy(png, renamed));
  Drop({heic, renamed});
  EXPECT_EQ(PictureSize(), QSize(32, 24));
  EXPECT_EQ(Status(), "[1/2] Loaded file: " + heic + " (read by its content: HEIF images)");
  Key(Qt::Key_PageDown);
  EXPECT_EQ(PictureSize(), QSize(32, 24));
  EXPECT_EQ(Status(),
            "[2/2] Loaded file: " + renamed + " (read by its content: Portable Network Graphics)");
}

// The names run against the alphabet, b.png before a.bmp, so a list that was sorted would fail.
// The text file between them is left out before counting, which makes the status say 1/2 and not
// 1/3.
TEST_F(Browsing, DroppedFilesAreListedInDropOrderAndTheFirstIsShown) {
  const QString a = WritePicture("b.png", 40, 30);
  const QString b = WritePicture("a.bmp", 20, 10);
  const QString skipped = Touch("c.txt");
  Drop({a, skipped, b});
  EXPECT_EQ(Window->FileList, (QStringList{a, b}));
  EXPECT_EQ(Window->FileIndex, 0);
  EXPECT_EQ(Window->CurrentFile, a);
  EXPECT_EQ(Status(), "[1/2] Loaded file: " + a);
  EXPECT_EQ(Graphic()->ClassType(), TBitmap::Class());
  EXPECT_EQ(Bitmap().PixelFormat(), pf32bit);
  EXPECT_EQ(PictureSize(), QSize(40, 30));
  EXPECT_EQ(Caption(), "40x30 [800x600] ");
}

// Taking a move would allow the source to delete its files after the drop. So a copy is taken
// where one is offered, even with Shift held, which by custom asks for a move; a link comes next,
// and a drag that offers a move alone is refused.
TEST_F(Browsing, DropsAreTakenAsCopiesOrLinksNeverAsMoves) {
  const QString file = WritePicture("a.png", 8, 8);
  const struct {
    Qt::DropActions Offered;
    Qt::KeyboardModifiers Modifiers;
    Qt::DropAction Taken;
  } cases[] = {
      {Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, Qt::CopyAction},
      {Qt::MoveAction | Qt::LinkAction, Qt::NoModifier, Qt::LinkAction},
      {Qt::CopyAction | Qt::LinkAction, Qt::NoModifier, Qt::CopyAction},
      {Qt::MoveAction, Qt::NoModifier, Qt::IgnoreAction},
  };
  for (const auto& c : cases) {
    // A refused drag never gets as far as the drop and leaves the list alone. Without this the
    // last case would still find the file of the pass before and count 1 where 0 is expected.
    Window->FileList.clear();
    EXPECT_EQ(Drop({file}, c.Offered, c.Modifiers), c.Taken) << int(c.Offered);
    EXPECT_EQ(Window->FileList.size(), c.Taken == Qt::IgnoreAction ? 0 : 1) << int(c.Offered);
  }
}

TEST_F(Browsing, ADroppedFolderListsItsVisiblePictureEntriesOnly) {
  WritePicture("pics/photo.JPG", 8, 8);
  WritePicture("pics/.hidden.jpg", 8, 8);
  Touch("pics/notes.bmp.txt");
  // A folder with a picture's extension is listed by its name like a file, but what lies in it is
  // not: inner.png must stay out. The extension of my.pics is no picture's, so that folder is left
  // out altogether.
  QDir().mkpath(PathOf("pics/sub.png"));
  WritePicture("pics/sub.png/inner.png", 8, 8);
  QDir().mkpath(PathOf("pics/my.pics"));
  const QString later = WritePicture("later.png", 8, 8);
  // The folder comes first, so its entries make up the whole list and later.png, dropped with it,
  // is ignored.
  Drop({PathOf("pics"), later});
  QStringList listed = Window->FileList;
  // Sorting keeps this check to which entries are listed, whatever order the folder gives them in.
  listed.sort();
  EXPECT_EQ(listed, (QStringList{PathOf("pics/photo.JPG"), PathOf("pics/sub.png")}));
}

// With a file first, no folder is opened. Each path is judged by its extension alone, so
// folder.gif gets into the list and plain does not.
TEST_F(Browsing, AFolderDroppedAfterFilesIsJudgedByItsName) {
  const QString file = WritePicture("one.png", 8, 8);
  QDir().mkpath(PathOf("folder.gif"));
  QDir().mkpath(PathOf("plain"));
  Drop({file, PathOf("plain"), PathOf("folder.gif")});
  EXPECT_EQ(Window->FileList, (QStringList{file, PathOf("folder.gif")}));
}

TEST_F(Browsing, ADamagedFileLeavesAnEmptyViewAndAStatusWithItsNameAndReason) {
  const QString damaged = PathOf("damaged.png");
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The eight signature bytes are those of a real PNG and the rest is no PNG data, so the file is
  // taken for a PNG and then fails to decode.
  file.write("\x89PNG\r\n\x1a\n this is no picture");
  file.close();
  const QString good = WritePicture("good.png", 12, 9);
  Drop({damaged, good});
  EXPECT_TRUE(Status().startsWith("[1/2] ")) << Status().toStdString();
  EXPECT_TRUE(Status().contains(damaged)) << Status().toStdString();
  // A message that stopped at the quoted file name would end in the name and a quote; anything
  // after that is the reason. The error box must stay silent as well, since TearDown fails on any
  // text left in Errors.
  EXPECT_FALSE(Status().endsWith(damaged + "\"")) << "no reason: " << Status().toStdString();
  EXPECT_TRUE(Window->CurrentFile.isEmpty());
  EXPECT_EQ(Graphic(), nullptr);
  // The index stays on the file that failed although CurrentFile is empty, so Page Down goes on to
  // the second file.
  EXPECT_EQ(Window->FileIndex, 0);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(Status(), "[2/2] Loaded file: " + good);
  EXPECT_EQ(PictureSize(), QSize(12, 9));
}

// A path or an error wider than the screen: the window keeps its width, the line shows the
// text shortened in the middle, and its tool tip holds all of it.
TEST_F(Browsing, ALongStatusTextIsShortenedAndNeverWidensTheWindow) {
  // Common file systems limit a single name to 255 bytes, so the length is built from two folders
  // and a file name of 200 letters each.
  const QString folder = QString(200, u'f') + "/" + QString(200, u'g') + "/";
  // This has to come before Touch below: WriteImage creates the missing folders, Touch does not.
  const QString good = WritePicture(folder + QString(200, u'p') + ".png", 12, 9);
  const QString damaged = Touch(folder + QString(200, u'd') + ".jpg");
  const QString shortName = WritePicture("short.png", 12, 9);
  const QSize size = Window->size();
  const auto* line = Window->SB1->findChild<QLabel*>();
  ASSERT_NE(line, nullptr);
  Drop({damaged, good, shortName});
  for (const QString& expected : {QString("[1/3] "), "[2/3] Loaded file: " + good}) {
    // Pending resize and layout events are delivered first, so that the width and the shortened
    // text read below are up to date.
    QApplication::processEvents();
    EXPECT_TRUE(Status().startsWith(expected)) << Status().toStdString();
    EXPECT_EQ(Window->size(), size);
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width());
    // Six characters are just the "[1/3] " in front. Finding them and the last six of the full
    // status in the label shows that the cut was made in the middle.
    EXPECT_TRUE(line->text().startsWith(Status().left(6))) << line->text().toStdString();
    EXPECT_TRUE(line->text().endsWith(Status().right(6))) << line->text().toStdString();
    EXPECT_EQ(line->toolTip(), Status());
    Key(Qt::Key_PageDown);
  }
  // The Page Down ending the second pass has brought up the third file. Its text fits, so it
  // stands whole and the label drops its own tool tip.
  EXPECT_EQ(line->text(), "[3/3] Loaded file: " + shortName);
  EXPECT_TRUE(line->toolTip().isEmpty()) << "the bar's own tip shows";
}

// A link from a browser carries no file: the drag is refused and nothing changes.
TEST_F(Browsing, ADropOfOnlyOtherUrlsChangesNothing) {
  const QString file = WritePicture("a.png", 10, 10);
  Drop({file});
  // At 50 percent the resize command turns the 10 x 10 picture into 5 x 5 and leaves one entry in
  // the history. Loading the file again would undo both, so the checks at the end would notice it.
  Window->BackImage->SetZoomPercent(50);
  Key(Qt::Key_R);
  ASSERT_EQ(Window->BList->Count(), 1);
  QMimeData data;
  data.setUrls({QUrl("https://example.org/b.png"), QUrl("ftp://example.org/c.jpg")});
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Window.get(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  // The fixture's own drop helper stops once the drag is refused. The drop is sent by hand here to
  // show that it changes nothing even when it arrives all the same.
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Window.get(), &drop);
  EXPECT_FALSE(drop.isAccepted());
  EXPECT_EQ(Window->FileList, QStringList{file});
  EXPECT_EQ(Window->BList->Count(), 1);
  EXPECT_EQ(PictureSize(), QSize(5, 5));
  EXPECT_EQ(Status(), "[1/1] Loaded file: " + file);
}

TEST_F(Browsing, NavigationKeysMoveThroughTheListWithoutWrapping) {
  QStringList files;
  for (int i = 0; i < 5; ++i) files << WritePicture(QString("f%1.png").arg(i), 10 + i, 10);
  Drop(files);
  // Shift and Alt do not stop a navigation key, but Ctrl+Home does nothing and the index stays at
  // 4. Page Up on the first file and Page Down on the last stay where they are. Each file is one
  // pixel wider than the one before, so the picture's size tells which was loaded.
  const struct {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int Index;
  } steps[] = {
      {Qt::Key_PageUp, Qt::NoModifier, 0},      {Qt::Key_PageDown, Qt::NoModifier, 1},
      {Qt::Key_PageDown, Qt::ShiftModifier, 2}, {Qt::Key_End, Qt::NoModifier, 4},
      {Qt::Key_PageDown, Qt::NoModifier, 4},    {Qt::Key_Home, Qt::ControlModifier, 4},
      {Qt::Key_PageUp, Qt::AltModifier, 3},     {Qt::Key_Home, Qt::NoModifier, 0},
  };
  for (const auto& step : steps) {
    Key(step.Key, step.Modifiers);
    EXPECT_EQ(Window->FileIndex, step.Index) << QTest::toString(step.Key);
    EXPECT_EQ(Window->CurrentFile, files[step.Index]);
    EXPECT_EQ(Status(),
              QString("[%1/5] Loaded file: %2").arg(step.Index + 1).arg(files[step.Index]));
    EXPECT_EQ(PictureSize(), QSize(10 + step.Index, 10));
  }
}

TEST_F(Browsing, LoadingReturnsToFullSizeAndTheSameFileReloadsAtEnd) {
  QStringList files{WritePicture("a.png", 30, 20), WritePicture("b.png", 30, 20)};
  Drop(files);
  Key(Qt::Key_End);
  // The zoom and the scroll offset serve as markers: End on the last file loads it again, and only
  // a load puts them back to 100 and 0.
  Window->BackImage->SetZoomPercent(250);
  Window->BackImage->ScrollHorz(7);
  Key(Qt::Key_End);
  EXPECT_EQ(Window->BackImage->ZoomPercent(), 100);
  EXPECT_EQ(Window->BackImage->HorzOffset(), 0);
  EXPECT_EQ(Status(), "[2/2] Loaded file: " + files[1]);
}

// The file is read and converted apart from the view, which computes its layout once.
TEST_F(Browsing, EveryLoadRefreshesTheViewOnce) {
  const QStringList files{WritePicture("a.png", 30, 20), WritePicture("b.bmp", 20, 30)};
  int refreshes = 0;
  Window->BackImage->OnResize = [&](TZoomer*) { ++refreshes; };
  Drop(files);
  EXPECT_EQ(refreshes, 1);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(refreshes, 2);
  EXPECT_EQ(PictureSize(), QSize(20, 30));
  EXPECT_EQ(Graphic()->ClassType(), TBitmap::Class());
  // The handler refers to a local counter, while the window lives on until TearDown. It must be
  // taken off before the counter goes out of scope.
  Window->BackImage->OnResize = nullptr;
}

TEST_F(Browsing, OneListedFileIgnoresTheNavigationKeys) {
  const QString only = WritePicture("only.png", 10, 10);
  Drop({only});
  // Loading would put the zoom back to 100, so the 300 still found after Home shows that nothing
  // was loaded.
  Window->BackImage->SetZoomPercent(300);
  Key(Qt::Key_Home);
  EXPECT_EQ(Window->BackImage->ZoomPercent(), 300);
}

TEST_F(Browsing, ADropWithoutPicturesKeepsPictureAndStatusButEmptiesListAndHistory) {
  const QString shown = WritePicture("shown.png", 50, 40);
  Drop({shown});
  Key(Qt::Key_R);
  ASSERT_EQ(Window->BList->Count(), 1);
  // The path is a local file's, so the drop is taken, unlike one of web links, and its empty
  // result replaces the list. The status keeps its [1/1] although no file is listed any more.
  Drop({PathOf("missing.txt")});
  EXPECT_TRUE(Window->FileList.isEmpty());
  EXPECT_EQ(Window->BList->Count(), 0);
  EXPECT_EQ(Window->CurrentFile, shown);
  EXPECT_EQ(Status(), "[1/1] Loaded file: " + shown);
  EXPECT_EQ(PictureSize(), QSize(50, 40));
}

TEST_F(Browsing, PasteShowsTheClipboardPictureAndKeepsTheZoom) {
  Key(Qt::Key_V, Qt::ControlModifier);  // an empty clipboard does nothing
  EXPECT_EQ(Status(), "[0/0] Loaded file: ");
  EXPECT_EQ(Graphic()->ClassType(), TGIFImage::Class());

  Drop({WritePicture("a.png", 10, 10), WritePicture("b.png", 10, 10)});
  Key(Qt::Key_R);
  Window->BackImage->SetZoomPercent(250);
  PutOnClipboard(64, 48, qRgb(1, 2, 3));
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Status(), "[0/0] Loaded file: Clipboard image");
  EXPECT_EQ(Window->CurrentFile, "Clipboard image");
  EXPECT_TRUE(Window->FileList.isEmpty());
  EXPECT_EQ(Window->BList->Count(), 0);
  EXPECT_EQ(Window->BackImage->ZoomPercent(), 250);
  EXPECT_EQ(PictureSize(), QSize(64, 48));
  EXPECT_EQ(Pixel(5, 5), qRgb(1, 2, 3));
  // The zoom of 250 percent outlasts the paste, where loading a file would reset it: 64 x 48 is
  // drawn at 160 x 120.
  EXPECT_EQ(Caption(), "160x120 [800x600] ");
}

// Image data that does not decode is no picture: neither paste drops the list or the picture.
TEST_F(Browsing, UndecodableClipboardDataIsNoPicture) {
  const QString file = WritePicture("a.png", 10, 12);
  for (QAction* paste : {Window->Pasteimage1, Window->Replaceimage1}) {
    Drop({file});
    // The clipboard takes ownership of the data, so it is created with new and not deleted here.
    auto* junk = new QMimeData;
    junk->setData("application/x-qt-image", "no picture");
    QGuiApplication::clipboard()->setMimeData(junk);
    // hasImage() looks only at the format's name and says yes to these bytes. The paste commands
    // therefore have to see whether a picture really comes out before they touch the list.
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasImage());
    paste->trigger();
    EXPECT_EQ(Window->FileList, QStringList{file}) << paste->text().toStdString();
    EXPECT_EQ(Window->CurrentFile, file);
    EXPECT_EQ(PictureSize(), QSize(10, 12));
  }
}

// Qt's readers refuse pictures above 128 MB of their own accord; the program's pixel budget
// bounds a pasted picture instead, and one declared above it is refused by name and size.
TEST_F(Browsing, ClipboardPicturesAreBoundByTheProgramsBudget) {
  {
    QImage large(6000, 6000, QImage::Format_RGB32);  // 144 MB at four bytes a pixel
    large.fill(qRgb(10, 20, 30));
    OfferEncoded(Png(large));
  }
  Window->Pasteimage1->trigger();
  EXPECT_EQ(PictureSize(), QSize(6000, 6000));
  EXPECT_EQ(Pixel(5999, 5999), qRgb(10, 20, 30));

  const QString file = WritePicture("a.png", 10, 12);
  QImage small(4, 4, QImage::Format_RGB32);
  small.fill(qRgb(1, 2, 3));
  for (QAction* paste : {Window->Pasteimage1, Window->Replaceimage1}) {
    SCOPED_TRACE(paste->text().toStdString());
    Drop({file});
    // The declared size comes to 400,000,000 pixels, above the limit of 268,435,456; the 6000 x
    // 6000 picture has 36,000,000 and passes.
    OfferEncoded(WithHeaderSize(Png(small), 20000, 20000));
    paste->trigger();
    EXPECT_EQ(Errors, QStringList{"Cannot paste the clipboard's picture: picture of 20000 x 20000 "
                                  "pixels exceeds the limit of 268435456 pixels"});
    // The next pass expects exactly one message, and TearDown fails on any that is left over.
    Errors.clear();
    EXPECT_EQ(Window->FileList, QStringList{file});
    EXPECT_EQ(PictureSize(), QSize(10, 12));
  }
}

// Unlike a paste, replacing changes the picture alone: the status and CurrentFile still name the
// dropped file, and the one history entry is neither dropped nor joined by another.
TEST_F(Browsing, ReplaceKeepsListStatusAndHistory) {
  const QString file = WritePicture("a.png", 10, 10);
  Drop({file});
  Key(Qt::Key_R);
  PutOnClipboard(33, 22, qRgb(9, 8, 7));
  Window->Replaceimage1->trigger();
  EXPECT_EQ(PictureSize(), QSize(33, 22));
  EXPECT_EQ(Window->FileList, QStringList{file});
  EXPECT_EQ(Window->CurrentFile, file);
  EXPECT_EQ(Status(), "[1/1] Loaded file: " + file);
  EXPECT_EQ(Window->BList->Count(), 1);
  EXPECT_EQ(Caption(), "33x22 [800x600] ");
}

TEST_F(Browsing, ClearShowsTheStartupPictureAgain) {
  Drop({WritePicture("a.png", 10, 10), WritePicture("b.png", 10, 10)});
  Key(Qt::Key_R);
  Window->BackImage->SetZoomPercent(120);
  Key(Qt::Key_X);
  EXPECT_TRUE(Window->FileList.isEmpty());
  EXPECT_EQ(Window->BList->Count(), 0);
  EXPECT_TRUE(Window->CurrentFile.isEmpty());
  EXPECT_EQ(Status(), "[0/0] Loaded file: ");
  EXPECT_EQ(Graphic()->ClassType(), TGIFImage::Class());
  EXPECT_EQ(Window->BackImage->ZoomPercent(), 120);
  // Clearing keeps the zoom, so the 597 x 550 startup picture is drawn at 120 percent: 716.4
  // becomes 716, and 550 gives 660.
  EXPECT_EQ(Caption(), "716x660 [800x600] ");
}

// The result is the text before the last slash, and a path without one gives an empty folder. That
// covers "Clipboard image", the name CurrentFile holds after a paste. For /b.jpg nothing would be
// left, so the root's slash is kept.
TEST(FolderOfPathTest, KeepsOnlyTheRootsSlash) {
  const struct {
    const char* Path;
    const char* Folder;
  } cases[] = {{"/home/a/b.jpg", "/home/a"}, {"/b.jpg", "/"}, {"b.jpg", ""},
               {"Clipboard image", ""},      {"", ""},        {"/home/a/", "/home/a"}};
  for (const auto& c : cases) EXPECT_EQ(FolderOfPath(c.Path), c.Folder) << c.Path;
}

}  // namespace
