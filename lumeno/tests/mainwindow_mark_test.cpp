// Burning the mark into the picture, capturing the window, the mark window's commands and
// dragging the picture.

#include "foreign_tools.h"
#include "mark_batch.h"
#include "mark_jpeg_writer.h"
#include "marking_fixture.h"

#include <QProgressDialog>
#include <QPushButton>

namespace {

struct CaptureCase {
  const char* Name;
  QSize Picture;
  int Zoom;
  bool Proportional;
  TRect DrawRect;
  QSize Result;
  QPoint MarkAt;        // in view coordinates
  QPoint InkInPicture;  // where the ink's top-left lands in the result
  int Scale;            // of the picture to the view
};

class ApplyMark : public Marking, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(ApplyMark, BurnsInWhatTheViewShowsWithTheMarkOverIt) {
  const CaptureCase& c = GetParam();
  Drop({WritePicture("p.png", c.Picture.width(), c.Picture.height(), kPicture)});
  if (c.Proportional) Key(Qt::Key_P);
  Window->BackImage->SetZoomPercent(c.Zoom);
  ASSERT_EQ(Window->BackImage->DrawRect(), c.DrawRect);
  ShowMarkAt(c.MarkAt);
  Window->setWindowTitle("before");
  Key(Qt::Key_A);
  EXPECT_EQ(PictureSize(), c.Result);
  // The view is left as it was: a scaled one shows the same picture at the same scale.
  EXPECT_EQ(Caption(), QString("%1x%2 [800x600] %3")
                           .arg(c.DrawRect.Width())
                           .arg(c.DrawRect.Height())
                           .arg(c.Proportional ? "P" : ""));
  EXPECT_EQ(Window->BList->Count(), 1);
  EXPECT_EQ(Window->BackImage->ZoomPercent(), c.Zoom);
  EXPECT_EQ(Window->BackImage->Proportional(), c.Proportional);
  ExpectInkAt(QRect(c.InkInPicture, QSize(50, 60) * c.Scale));
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(PictureSize(), c.Picture);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyMark,
                         ::testing::Values(CaptureCase{"larger",
                                                       {1000, 800},
                                                       100,
                                                       false,
                                                       {-100, -100, 900, 700},
                                                       {1000, 800},
                                                       {250, 140},
                                                       {400, 240},
                                                       1},
                                           CaptureCase{"halfZoom",
                                                       {1600, 1200},
                                                       50,
                                                       false,
                                                       {0, 0, 800, 600},
                                                       {1600, 1200},
                                                       {250, 140},
                                                       {600, 280},
                                                       2},
                                           CaptureCase{"smallCentred",
                                                       {300, 200},
                                                       100,
                                                       false,
                                                       {250, 200, 550, 400},
                                                       {300, 200},
                                                       {260, 210},
                                                       {60, 10},
                                                       1},
                                           CaptureCase{"proportional",
                                                       {1600, 1200},
                                                       100,
                                                       true,
                                                       {0, 0, 800, 600},
                                                       {1600, 1200},
                                                       {250, 140},
                                                       {600, 280},
                                                       2}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Marking, APictureDraggedOutOfSightKeepsItsSizeAndPixels) {
  Drop({WritePicture("p.png", 400, 300, kPicture)});
  Window->BackImage->SetZoomPercent(50);
  Window->BackImage->ScrollHorz(5000);
  Window->Capture1->trigger();
  EXPECT_EQ(PictureSize(), QSize(400, 300));
  EXPECT_EQ(Pixel(100, 75), kPicture);
  EXPECT_EQ(Window->BackImage->ZoomPercent(), 50);
  EXPECT_EQ(Window->BackImage->HorzOffset(), 5000);
}

TEST_F(Marking, CaptureWindowTakesTheViewFramedInTheWindowColour) {
  Drop({WritePicture("p.png", 300, 200, kPicture)});
  ShowMarkAt({260, 210});  // not part of the window's own rendering
  Window->SetColor(0x336699);
  // 300 x 200 at 120 percent is 360 x 240, centred in a view 800 wide: it covers x from (800 -
  // 360) / 2 = 220 up to 579. The samples at 219 and 580 are therefore the first pixels of the
  // frame on either side.
  Window->BackImage->SetZoomPercent(120);
  Key(Qt::Key_W);
  EXPECT_EQ(PictureSize(), QSize(800, 600));
  EXPECT_EQ(Window->BackImage->ZoomPercent(), 100);
  EXPECT_EQ(Window->BList->Count(), 1);
  EXPECT_EQ(Pixel(219, 300), ColorToRgb(0x336699));
  EXPECT_EQ(Pixel(220, 300), kPicture);
  EXPECT_EQ(Pixel(300, 280), kPicture);
  EXPECT_EQ(Pixel(579, 300), kPicture);
  EXPECT_EQ(Pixel(580, 300), ColorToRgb(0x336699));
  EXPECT_EQ(Caption(), "800x600 [800x600] ");
}

TEST_F(Marking, ShowHidePlacesAStrayMarkBesideTheWindowsCorner) {
  Mark->show();  // the first showing centres it over the main window
  Mark->hide();
  // Moved 3000 pixels to the left of the main window, which counts as astray, so the key has to
  // bring it back while showing it.
  Mark->move(Window->x() - 3000, Window->y());
  QApplication::setActiveWindow(Window.get());
  Key(Qt::Key_M);
  EXPECT_TRUE(Mark->isVisible());
  EXPECT_EQ(Mark->pos(), Window->pos() + QPoint(50, 50));
  // A place near the corner but not the default one, so the last check shows that hiding does not
  // move the mark.
  Mark->move(Window->pos() + QPoint(70, 80));
  // The mark is visible now and may hold the activation; the main window gets it back before the
  // next key.
  QApplication::setActiveWindow(Window.get());
  Key(Qt::Key_M);
  EXPECT_FALSE(Mark->isVisible());
  EXPECT_EQ(Mark->pos(), Window->pos() + QPoint(70, 80));
}

// A hidden window takes no activation, so the sign of a wrong switch is the focus it
// would keep for later: the hidden mark window must not have been handed any.
TEST_F(Marking, ApplyWorksAfterTheMenuOpenedWithTheMarkHidden) {
  Drop({WritePicture("p.png", 300, 200, kPicture)});
  OpenMenu();  // "Apply mark to image" disabled: the mark is hidden
  Key(Qt::Key_M);
  ASSERT_TRUE(Mark->isVisible());
  Mark->move(Window->BackImage->mapToGlobal(QPoint(260, 210)));
  QApplication::setActiveWindow(Window.get());
  // The item was disabled when the menu last opened. The one undo entry below shows that the key
  // followed the present state and not the one set then.
  Key(Qt::Key_A);
  EXPECT_EQ(Window->BList->Count(), 1);
}

TEST_F(Marking, BackspaceWithTheMarkHiddenKeepsTheFocus) {
  Key(Qt::Key_Backspace);
  EXPECT_EQ(QApplication::activeWindow(), Window.get());
  EXPECT_EQ(Mark->focusWidget(), nullptr);
  // The same is tried once more after the mark has been on screen, since a window shown before
  // could keep a focus widget from that time.
  Mark->show();
  Mark->hide();
  Key(Qt::Key_Backspace);
  EXPECT_EQ(QApplication::activeWindow(), Window.get());
  EXPECT_EQ(Mark->focusWidget(), nullptr);
}

TEST_F(Marking, TheLeftButtonDragsThePicture) {
  Drop({WritePicture("p.png", 100, 100, kPicture)});
  const struct {
    Qt::MouseButton Button;
    QPoint Offset;
  } drags[] = {{Qt::LeftButton, {30, -10}}, {Qt::RightButton, {30, -10}}};
  // Both drags run on the same view. The left one moves the picture by (130 - 100, 90 - 100) =
  // (30, -10); the right one must add nothing, so the expected offset stays the same.
  for (const auto& drag : drags) {
    QTest::mousePress(Window->BackImage, drag.Button, Qt::NoModifier, QPoint(100, 100));
    // Two moves in one drag catch a wrong sum: adding the whole way from the press at each move
    // would give 15 + 30 = 45 instead of 30.
    QTest::mouseMove(Window->BackImage, QPoint(115, 95));
    QTest::mouseMove(Window->BackImage, QPoint(130, 90));
    QTest::mouseRelease(Window->BackImage, drag.Button, Qt::NoModifier, QPoint(130, 90));
    // A move after the release must no longer drag.
    QTest::mouseMove(Window->BackImage, QPoint(200, 200));
  }
  EXPECT_EQ(Window->BackImage->HorzOffset(), 30);
  EXPECT_EQ(Window->BackImage->VertOffset(), -10);
  EXPECT_FALSE(Window->Dragging);
}

class MarkingAll : public Marking {
 protected:
  void SetUp() override {
    Marking::SetUp();
    TForm1::ShowMessage = [this](const QString& text) { Summaries << text; };
  }
  void TearDown() override {
    TForm1::ShowMessage = {};
    TForm1::AskBatchTarget = {};
    Marking::TearDown();
  }
  // Drops the files, shows the first and applies the mark with its top-left corner at the
  // picture's (10, 10): the 300 x 200 picture is drawn centred at (250, 200).
  QImage ApplyMarkToFirst(const QStringList& files) {
    Drop(files);
    ShowMarkAt(QPoint(260, 210));
    Key(Qt::Key_A);
    return Bitmap().Image().convertToFormat(QImage::Format_RGB32);
  }
  QStringList Summaries;
};

TEST_F(MarkingAll, EveryPictureGetsTheMarkAsPlacedAndTheShownOneStays) {
  const QString a = WriteImage("a.png", Gradient(300, 200));
  const QString b = WriteImage("b.png", Gradient(300, 200));
  const QString tall = WritePicture("tall.png", 400, 600, kPicture);
  // Text under a picture's name: the one file of the four that has to fail without stopping the
  // others.
  const QString broken = Touch("broken.jpg");
  const QImage applied = ApplyMarkToFirst({a, b, tall, broken});
  // Applying the mark to the shown picture is what makes it available for the others; without it
  // the run below has nothing to apply.
  ASSERT_TRUE(Window->MarkForAll);
  EXPECT_TRUE(Window->SB1->toolTip().contains(
      "100 x 60, 10 x 10 pixels from the top left corner of this 300 x 200"))
      << Window->SB1->toolTip().toStdString();
  // Emptied so that the check after the run speaks of the run alone.
  SaveMessages.clear();

  // Two workers, so pictures may be written side by side; the results must not depend on which
  // finishes first.
  Window->BatchOptions.Workers = 2;
  Key(Qt::Key_A, Qt::ShiftModifier);

  // The same size: exactly what "Apply mark to image" gave.
  EXPECT_EQ(Written(PathOf("a[1].png")), applied);
  // b.png has the same pixels as a.png but was never shown, so an equal result shows that the
  // batch marks a file as the window does.
  EXPECT_EQ(Written(PathOf("b[1].png")), applied);
  // 400 x 600: the shorter side is twice 200, so the mark is 200 x 120 at (20, 20), its
  // left half keyed out, its right half ink.
  const QImage carried = Written(PathOf("tall[1].png"));
  // The colour of the ink laid over the picture at the mark's opacity.
  const QRgb burnt = Blended(kInk, kPicture, kAlpha);
  for (int y = 0; y < 600; y += 3)
    for (int x = 0; x < 400; x += 3) {
      // Ink fills the right half of the enlarged mark: x from 20 + 100 = 120 up to 20 + 200 = 220,
      // y from 20 up to 20 + 120 = 140. In steps of 3 the samples at 117 and 120 lie on either
      // side of its left edge, those at 219 and 222 on either side of its right one.
      const bool ink = x >= 120 && x < 220 && y >= 20 && y < 140;
      ASSERT_EQ(carried.pixel(x, y), ink ? burnt : kPicture) << x << "," << y;
    }
  EXPECT_FALSE(QFileInfo::exists(PathOf("broken[1].jpg")));
  // The picture shown is left as it was, and no box came up per file.
  EXPECT_EQ(Bitmap().Image().convertToFormat(QImage::Format_RGB32), applied);
  EXPECT_TRUE(SaveMessages.isEmpty());
  // One summary for the whole run, which counts the failure and names its file.
  ASSERT_EQ(Summaries.size(), 1);
  EXPECT_TRUE(Summaries[0].startsWith("3 of 4 pictures written, 1 failed."))
      << Summaries[0].toStdString();
  EXPECT_TRUE(Summaries[0].contains(PathOf("tall[1].png")));
  EXPECT_TRUE(Summaries[0].contains(QString("\"%1\"").arg(broken))) << Summaries[0].toStdString();
}

// A dropped folder lists in natural order, and the summary names the copies in that order
// though a large picture early in the list finishes last.
TEST_F(MarkingAll, TheSummaryListsTheFolderInNaturalOrder) {
  QDir().mkpath(PathOf("set"));
  QStringList expected;
  for (int n : {1, 2, 3, 9, 10, 11, 20}) {
    const QString name = QStringLiteral("set/pic%1.png").arg(n);
    if (n == 1)
      WriteImage(name, Gradient(300, 200));
    else
      WritePicture(name, n == 2 ? 2400 : 30, n == 2 ? 1600 : 20, kPicture);
    expected << PathOf(QStringLiteral("set/pic%1[1].png").arg(n));
  }
  ApplyMarkToFirst({PathOf("set")});
  EXPECT_EQ(Window->FileList.value(1), PathOf("set/pic2.png"));
  Window->BatchOptions.Workers = 2;
  Key(Qt::Key_A, Qt::ShiftModifier);
  ASSERT_EQ(Summaries.size(), 1);
  EXPECT_TRUE(Summaries[0].endsWith(QStringLiteral("Written:\n") + expected.join('\n')))
      << Summaries[0].toStdString();
}

// In a scaled view the mark goes in at the picture's own size, where it is seen, and "all"
// gives a picture of that size exactly the same pixels.
TEST_F(MarkingAll, InAScaledViewApplyKeepsThePicturesSizeAndAllGivesTheSamePixels) {
  const struct {
    const char* Name;
    bool Proportional;
    int Zoom;
  } cases[] = {{"proportional", true, 100}, {"zoom60", false, 60}};
  const QImage original = Gradient(1200, 800);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString a = WriteImage(QString("%1a.png").arg(c.Name), original);
    const QString b = WriteImage(QString("%1b.png").arg(c.Name), original);
    Drop({a, b});
    if (c.Proportional) Key(Qt::Key_P);
    Window->BackImage->SetZoomPercent(c.Zoom);
    ASSERT_NE(Window->BackImage->DrawWidth(), 1200);
    ShowMarkAt({310, 170});
    Key(Qt::Key_A);
    const QImage applied = Bitmap().Image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(applied.size(), QSize(1200, 800));
    EXPECT_NE(applied, original);
    Key(Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(Written(PathOf(QString("%1a[1].png").arg(c.Name))), applied);
    EXPECT_EQ(Written(PathOf(QString("%1b[1].png").arg(c.Name))), applied);
    QApplication::setActiveWindow(Window.get());  // the progress dialog had it
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Bitmap().Image().convertToFormat(QImage::Format_RGB32), original);
    if (c.Proportional) Key(Qt::Key_P);
  }
}

// With "Tile" on, A repeats the mark seen over the whole picture, and Shift+A gives a
// picture of that size the same pixels: tiles every 150 x 90 from (10, 10), their left halves
// keyed out.
TEST_F(MarkingAll, TileRepeatsTheMarkOverThePictureForApplyAndAll) {
  const QString file = WritePicture("p.png", 300, 200, kPicture);
  Drop({file});
  ShowMarkAt(QPoint(260, 210));
  Mark->Tile1->trigger();
  Key(Qt::Key_A);
  const QImage applied = Bitmap().Image().convertToFormat(QImage::Format_RGB32);
  const QRgb burnt = Blended(kInk, kPicture, kAlpha);
  const struct {
    QPoint At;
    bool Ink;
  } cases[] = {{{70, 20}, true},   {{220, 20}, true}, {{220, 120}, true}, {{70, 195}, true},
               {{130, 20}, false}, {{20, 80}, false}, {{180, 120}, false}};
  for (const auto& c : cases)
    EXPECT_EQ(applied.pixel(c.At), c.Ink ? burnt : kPicture) << c.At.x() << "," << c.At.y();
  Key(Qt::Key_A, Qt::ShiftModifier);
  EXPECT_EQ(Written(PathOf("p[1].png")), applied);
}

TEST_F(MarkingAll, ACancelledRunKeepsTheFilesWrittenAndStartsNoOther) {
  const QStringList files{WriteImage("a.png", Gradient(300, 200)),
                          WriteImage("b.png", Gradient(300, 200)),
                          WriteImage("c.png", Gradient(300, 200))};
  ApplyMarkToFirst(files);
  Window->BatchOptions.Workers = 1;
  Window->BatchOptions.Writer = [this](const QString& source, const QString& target,
                                       const TMarkJob& job) {
    // The user presses Cancel while the first picture is being written.
    QMetaObject::invokeMethod(
        Window.get(),
        [this] { Window->findChild<QProgressDialog*>()->findChild<QPushButton*>()->click(); },
        Qt::BlockingQueuedConnection);
    return WriteMarkedPicture(source, target, job);
  };
  Window->ApplyToAll1->trigger();
  EXPECT_TRUE(QFileInfo::exists(PathOf("a[1].png")));
  EXPECT_FALSE(QFileInfo::exists(PathOf("b[1].png")));
  EXPECT_FALSE(QFileInfo::exists(PathOf("c[1].png")));
  ASSERT_EQ(Summaries.size(), 1);
  EXPECT_TRUE(Summaries[0].startsWith("1 of 3 pictures written; cancelled, 2 not started."))
      << Summaries[0].toStdString();
}

TEST_F(MarkingAll, NothingToDoWhileTheMarkIsHidden) {
  Drop({WriteImage("a.png", Gradient(300, 200))});
  Window->TntPopupMenu1Popup();
  EXPECT_FALSE(Window->ApplyToAll1->isEnabled());
  Key(Qt::Key_A, Qt::ShiftModifier);
  EXPECT_TRUE(Summaries.isEmpty());
  EXPECT_EQ(QDir(Folder.path()).entryList(QDir::Files), QStringList{"a.png"});
}

// No A first: the mark is placed where it is seen over the picture shown. A JPEG is marked
// as the command line marks it, the blocks away from the mark kept as they were coded.
TEST_F(MarkingAll, WithTheMarkShownItPlacesItWhereItIsSeenAndKeepsAJpegsOtherBlocks) {
  const QImage original = Gradient(300, 200);
  const QString png = WriteImage("a.png", original);
  const QString jpeg = PathOf("b.jpg");
  ASSERT_TRUE(original.save(jpeg, "JPEG", 75));
  Drop({png, jpeg});
  ShowMarkAt(QPoint(260, 210));  // over the picture's (10, 10)
  Window->TntPopupMenu1Popup();
  EXPECT_TRUE(Window->ApplyToAll1->isEnabled());
  Key(Qt::Key_A, Qt::ShiftModifier);
  ASSERT_EQ(Summaries.size(), 1);
  EXPECT_TRUE(Summaries[0].startsWith("2 of 2 pictures written.")) << Summaries[0].toStdString();

  const QImage marked = Written(PathOf("a[1].png"));
  const QRgb burnt = Blended(kInk, original.pixel(70, 30), kAlpha);
  EXPECT_EQ(marked.pixel(70, 30), burnt);                   // the ink, from (60, 10) on
  EXPECT_EQ(marked.pixel(40, 30), original.pixel(40, 30));  // keyed out
  EXPECT_EQ(marked.pixel(200, 150), original.pixel(200, 150));

  // The MCUs from (128, 80) on lie away from the mark (10..109 x 10..69): decoded as before.
  const QImage before = Written(jpeg);
  const QImage after = Written(PathOf("b[1].jpg"));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.copy(128, 80, 172, 120), before.copy(128, 80, 172, 120));
  EXPECT_NE(after.copy(60, 10, 50, 60), before.copy(60, 10, 50, 60));
}

// Before the run the user says where the copies go; the answer is remembered, also by the
// next run of the program, and a folder's files are replaced only when asked, never a
// picture that the run reads.
TEST_F(MarkingAll, AsksWhereToWriteRemembersTheAnswerAndReplacesOnlyWhenAsked) {
  const QStringList files{WriteImage("a.png", Gradient(300, 200)),
                          WriteImage("b.png", Gradient(300, 200))};
  const QString out = PathOf("out");
  ASSERT_TRUE(QDir().mkpath(out));
  const QString existing = WritePicture("out/b.png", 5, 5);
  const QImage applied = ApplyMarkToFirst(files);
  std::vector<TBatchTarget> asked;
  std::optional<TBatchTarget> answer;
  TForm1::AskBatchTarget = [&](QWidget* owner, const TBatchTarget& remembered) {
    EXPECT_EQ(owner, Window.get());
    asked.push_back(remembered);
    return answer;
  };
  const auto applyToAll = [&](std::optional<TBatchTarget> given) {
    answer = std::move(given);
    Summaries.clear();
    Window->ApplyToAll1->trigger();
  };

  applyToAll(std::nullopt);  // cancelled: nothing written
  EXPECT_TRUE(Summaries.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(PathOf("a[1].png")));
  EXPECT_FALSE(QFileInfo::exists(PathOf("out/a.png")));

  const struct {
    const char* Name;
    TBatchTarget Answer;
    const char* Summary;
    QString Says;
    QStringList Written;
  } cases[] = {
      {"into the folder, b's name taken",
       {out, false},
       "1 of 2 pictures written, 1 failed.",
       QString("\"%1\". It exists").arg(existing),
       {PathOf("out/a.png")}},
      {"replacing there",
       {out, true},
       "2 of 2 pictures written.",
       existing,
       {PathOf("out/a.png"), existing}},
      {"replacing the pictures themselves",
       {Folder.path(), true},
       "0 of 2 pictures written, 2 failed.",
       "It is a picture that this run reads",
       {}},
      {"beside",
       {QString(), true},
       "2 of 2 pictures written.",
       PathOf("b[1].png"),
       {PathOf("a[1].png"), PathOf("b[1].png")}},
  };
  TBatchTarget previous;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    applyToAll(c.Answer);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().OutFolder, previous.OutFolder);
    EXPECT_EQ(asked.back().Overwrite, previous.Overwrite);
    previous = c.Answer;
    ASSERT_EQ(Summaries.size(), 1);
    EXPECT_TRUE(Summaries[0].startsWith(c.Summary)) << Summaries[0].toStdString();
    EXPECT_TRUE(Summaries[0].contains(c.Says)) << Summaries[0].toStdString();
    for (const QString& written : c.Written) EXPECT_EQ(Written(written), applied);
    // The pictures read stay as they were.
    for (const QString& file : files) EXPECT_EQ(Written(file), Gradient(300, 200));
  }

  CreateWindows();  // the program's next run
  Window->show();
  Drop(files);
  ShowMarkAt(QPoint(260, 210));
  applyToAll(std::nullopt);
  EXPECT_TRUE(asked.back().OutFolder.isEmpty());
  EXPECT_TRUE(asked.back().Overwrite);
}

// The summary tells, as the command line does, which JPEGs the full re-encode wrote and why.
TEST_F(MarkingAll, TheSummaryNotesAJpegWrittenByTheFullReencode) {
  const QString png = WriteImage("a.png", Gradient(300, 200));
  const QString cmyk = PathOf("press.jpg");
  RunTool("/usr/bin/convert", {"-size", "300x200", "xc:orange", "-colorspace", "CMYK", cmyk});
  ApplyMarkToFirst({png, cmyk});
  Key(Qt::Key_A, Qt::ShiftModifier);
  ASSERT_EQ(Summaries.size(), 1);
  EXPECT_TRUE(Summaries[0].startsWith("2 of 2 pictures written.\n\nNotes:\n" + cmyk + ": "))
      << Summaries[0].toStdString();
  EXPECT_TRUE(Summaries[0].contains("written by " + FullReencodeName()));
  // A second run tells its own notes only.
  Window->ApplyToAll1->trigger();
  ASSERT_EQ(Summaries.size(), 2);
  EXPECT_EQ(Summaries[1].count(cmyk + ": "), 1) << Summaries[1].toStdString();
}

}  // namespace
