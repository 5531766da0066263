/*
 * Drives the application window as a user would, by starting it with files, dropping files on it,
 * typing, ticking boxes, saving and closing, and compares the widgets, the photo and the settings
 * file with what is expected. The fixture replaces the desktop handlers with ones that record
 * messages, errors, opened files and questions, and that answer from values a test sets
 * beforehand, so no dialog blocks a run. Configuration, data and state folders lie in a temporary
 * folder, where SetUp also places a photo with a two-line comment. The preview is decoded
 * asynchronously, so tests that expect a picture wait for it.
 */
#include "main_window.h"
#include "JPEG_Utils.h"
#include "controls.h"
#include "desktop.h"
#include "file_system.h"
#include "fixtures.h"
#include "qt_edge.h"
#include "shell_verb.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fixtures;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // Nothing of a test reaches the real ~/.config or ~/.local/share.
    qputenv("XDG_DATA_HOME", dir_.filePath("data").c_str());
    qputenv("XDG_CONFIG_HOME", dir_.filePath("config").c_str());
    // Recovery copies are looked for below the state folder, so a test can plant one there before
    // it starts the window.
    qputenv("XDG_STATE_HOME", dir_.filePath("state").c_str());
    // The call hands back the handlers it replaces, which TearDown puts in place again. These
    // lambdas hold a pointer to the fixture and must not stay installed once it is gone. The first
    // question is about a file changed on disk, the second about an unsaved edit.
    previous_ = SetDesktopHandlers({
        [this](const QString& text) { messages_.append(text); },
        [this](const QString& text) { errors_.append(text); },
        [this](const FilePath& path) {
          opened_.append(path);
          return true;
        },
        [this](const QString& shownName) {
          asked_.append(shownName);
          return answer_;
        },
        [this](const QString& shownName) {
          askedUnsaved_.append(shownName);
          return unsavedAnswer_;
        },
    });
    photo_ = dir_.filePath("photo.jpg");
    WriteFile(photo_, WithComment("hello\r\nworld"));
  }
  void TearDown() override {
    SetDesktopHandlers(previous_);
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_STATE_HOME");
  }

  // Behind the encoder's JFIF segment, where a save puts it.
  static std::string WithComment(const std::string& comment) {
    const std::string jpeg = EncodeJpeg(48, 32);
    // An empty comment inserts no segment at all, so the result is the encoder's plain output,
    // which is also what a save of an empty memo must produce.
    return jpeg.substr(0, kCommentPlace) + (comment.empty() ? std::string() : Com(comment)) +
           jpeg.substr(kCommentPlace);
  }
  static constexpr std::size_t kCommentPlace = 20;  // behind SOI and the JFIF APP0
  std::string settingsPath() const { return dir_.filePath("vellumin.ini"); }
  // The program path is made up; it matters to the shell verb, whose menu entry names it. The
  // window lives as long as the returned pointer, so a call whose result is dropped creates and
  // destroys it in one statement.
  std::unique_ptr<TForm1> start(const QList<FilePath>& parameters, bool toggle = false) {
    return std::make_unique<TForm1>(StartUp{parameters, toggle,
                                            QStringLiteral("/opt/vellumin/vellumin"),
                                            QString::fromStdString(settingsPath())});
  }
  static void Drop(TForm1& form, const QList<FilePath>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const FilePath& path : paths) urls.append(FileUrl(path));
    data.setUrls(urls);
    // A drop is delivered to a widget that accepted the drag before it, so the enter event goes
    // first and its acceptance is checked. sendEvent returns after the event was handled, which
    // keeps data alive long enough.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
  }
  // The preview decodes on a worker thread; its result arrives through the event loop.
  static void WaitForPreview(const TForm1& form) {
    QElapsedTimer timer;
    timer.start();
    // The time limit turns a result that never arrives into a failure instead of a hang.
    while (form.previewPending() && timer.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // A failing ASSERT leaves this helper but not the test that called it, which goes on with its
    // own checks.
    ASSERT_FALSE(form.previewPending());
  }
  // Reads the file back past the window, so a test sees the stored bytes of each line, without the
  // decoding the memo applies.
  static std::vector<std::string> CommentOf(const FilePath& path) {
    std::vector<std::string> lines;
    ReadJpegComment(path, lines);
    return lines;
  }

  TemporaryFolder dir_;
  std::string photo_;
  QStringList messages_, errors_, asked_, askedUnsaved_;
  QList<FilePath> opened_;
  // By default a file changed on disk is not written over. A test that wants another outcome sets
  // the answer before it clicks Save.
  ChangedFileChoice answer_ = ChangedFileChoice::kCancel;
  // By default an unsaved edit is dropped, so a test that does not care about it can close the
  // window or drop another file.
  UnsavedEditChoice unsavedAnswer_ = UnsavedEditChoice::kDiscard;
  DesktopHandlers previous_;
};

TEST_F(MainWindowTest, TheWindowOfTheDesign) {
  const auto form = start({});
  EXPECT_EQ(form->windowTitle(), "Annotra");
  EXPECT_EQ(form->size(), QSize(376, 383));
  // Equal minimum and maximum sizes mean that the window cannot be resized.
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(form->Image1->maximumSize(), QSize(363, 272));
  EXPECT_EQ(form->Panel1->geometry(), QRect(6, 352, 364, 25));
  // The boxes stand at their places; a wide font may widen one up to its neighbour.
  const struct {
    QWidget* box;
    QRect design;
    int nextX;
  } boxes[] = {{form->ShowBx, {4, 6, 78, 17}, 86},
               {form->BackBx, {86, 6, 59, 17}, 151},
               {form->KeepDateBx, {151, 6, 71, 17}, 228},
               {form->Readonlybox, {228, 6, 69, 17}, 308}};
  // QRect::right() is the last column inside the box, x + width - 1. ShowBx at x 4 may therefore
  // grow from 78 to 82 pixels: its last column is then 85, just short of its neighbour at 86. The
  // last box is bounded by the Save button at 308.
  for (const auto& b : boxes) {
    EXPECT_EQ(b.box->pos(), b.design.topLeft());
    EXPECT_EQ(b.box->height(), b.design.height());
    EXPECT_GE(b.box->width(), b.design.width());
    EXPECT_GE(b.box->width(), b.box->sizeHint().width()) << b.box->objectName().toStdString();
    EXPECT_LT(b.box->geometry().right(), b.nextX);
  }
  EXPECT_EQ(form->Button1->geometry(), QRect(308, 4, 46, 20));
  EXPECT_EQ(form->Button1->text(), "Save");
  EXPECT_TRUE(form->acceptDrops());
}

TEST_F(MainWindowTest, StartsWithTheGivenJpeg) {
  // The second parameter names a file that does not exist; an attempt to open it would show up in
  // errors_.
  const auto form = start({photo_, "ignored.jpg"});
  WaitForPreview(*form);
  EXPECT_EQ(form->windowTitle(), "photo.jpg");
  EXPECT_EQ(form->fileName(), photo_);
  // The CR LF stored in the file arrives in the memo as a single line feed.
  EXPECT_EQ(form->memoText(), "hello\nworld");
  ASSERT_TRUE(form->Image1->hasPicture());
  EXPECT_EQ(form->Image1->picture().pictureSize, QSize(48, 32));
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(MainWindowTest, StartsEmptyWithoutAJpeg) {
  // The PNG file was never created. That no error appears shows that its name is turned down
  // before anything tries to open it.
  for (const QList<FilePath>& parameters :
       {QList<FilePath>{}, QList<FilePath>{dir_.filePath("picture.png")}}) {
    const auto form = start(parameters);
    EXPECT_EQ(form->windowTitle(), "Annotra");
    EXPECT_TRUE(form->fileName().isEmpty());
    EXPECT_TRUE(form->memoText().isEmpty());
    EXPECT_FALSE(form->Image1->hasPicture());
  }
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_TRUE(errors_.isEmpty());
}

// A recovery copy that a stopped save left is said in a box when the window opens, as its user
// may see no standard error; one that a save under way holds is not.
TEST_F(MainWindowTest, StartingSaysWhichRecoveryCopiesAreLeft) {
  const std::string recovery = dir_.filePath("state/vellumin/recovery");
  ASSERT_TRUE(std::filesystem::create_directories(recovery));
  WriteFile(recovery + "/photo.jpg.aaaaaa", WithComment("old"));
  // The notice comes while the window is being built, so a window that is destroyed at once is
  // enough.
  start({photo_});
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_.first().contains(QString::fromStdString(
      "\"" + recovery + "/photo.jpg.aaaaaa\" holds the old content of a file")))
      << messages_.first().toStdString();
  EXPECT_TRUE(messages_.first().contains(QLatin1String("cp --preserve=timestamps COPY FILE")));
  messages_.clear();
  const int held = ::open((recovery + "/photo.jpg.aaaaaa").c_str(), O_RDONLY | O_CLOEXEC);
  // A flock lock belongs to the open file description, so a second descriptor in the same process
  // conflicts with it, and the test can play the part of a save under way.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  start({photo_});
  ::close(held);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainWindowTest, FirstRunSettingsAndTheirFile) {
  const auto form = start({});
  // There is no settings file yet, so these are the built-in defaults.
  EXPECT_EQ(form->Memo1->height(), 40);
  EXPECT_TRUE(form->ShowBx->isChecked());
  EXPECT_FALSE(form->BackBx->isChecked());
  EXPECT_TRUE(form->KeepDateBx->isChecked());
  EXPECT_TRUE(form->Readonlybox->isChecked());
  form->close();
  // Split is the height of the memo. Closing the window is what creates the file.
  EXPECT_EQ(ReadFile(settingsPath()),
            "[Section]\nSplit=40\nBackup=0\nDate=1\nShow=1\nReadOnly=1\n");
}

TEST_F(MainWindowTest, SettingsRoundTripAndOtherKeysStay) {
  WriteFile(settingsPath(),
            "[Mine]\nKeep=1\n[Section]\nShow=0\nSplit=$64\nBackup=1\nDate=0\nReadOnly=0\nMore=x\n");
  auto form = start({photo_});
  // $64 is hexadecimal: 6 * 16 + 4 = 100. The close at the end writes the height back in decimal.
  EXPECT_EQ(form->Memo1->height(), 100);
  EXPECT_TRUE(form->BackBx->isChecked());
  EXPECT_FALSE(form->KeepDateBx->isChecked());
  EXPECT_FALSE(form->ShowBx->isChecked());
  EXPECT_TRUE(form->Image1->isHidden());
  EXPECT_FALSE(form->Readonlybox->isChecked());

  // Dragging the splitter resizes the memo live; the new height is what is kept.
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QTest::mousePress(form->Splitter1, Qt::LeftButton, {}, QPoint(10, 4));
  // The move is built by hand so that it carries the left button as held down, which makes it a
  // drag. From y 4 to y 34 is 30 pixels, and the memo grows from 100 to 130.
  QMouseEvent move(QEvent::MouseMove, QPointF(10, 34),
                   form->Splitter1->mapToGlobal(QPointF(10, 34)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(form->Splitter1, &move);
  EXPECT_EQ(form->Memo1->height(), 130);
  // QRect::bottom() is the last row inside the memo, so adding 1 gives the first row below it; the
  // splitter takes the 8 rows in between.
  EXPECT_EQ(form->Image1->y(), form->Memo1->geometry().bottom() + 1 + 8);
  QTest::mouseRelease(form->Splitter1, Qt::LeftButton, {}, QPoint(10, 34));
  form->ShowBx->click();
  form->close();
  // Changed values are replaced where they stood: Show stays ahead of Split, and the foreign key
  // More and the section Mine survive.
  EXPECT_EQ(ReadFile(settingsPath()),
            "[Mine]\nKeep=1\n[Section]\nShow=1\nSplit=130\nBackup=1\nDate=0\nReadOnly=0\nMore=x\n");
}

TEST_F(MainWindowTest, SettingsAreReadEvenWhenTheStartUpFileFails) {
  WriteFile(settingsPath(), "[Section]\nSplit=90\nReadOnly=0\n");
  const auto form = start({dir_.filePath("missing.jpg")});
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].startsWith("Cannot open file")) << errors_[0].toStdString();
  // The title takes the name although reading failed, and the settings below apply all the same: a
  // bad start-up file must not stop them from being loaded.
  EXPECT_EQ(form->windowTitle(), "missing.jpg");
  EXPECT_EQ(form->Memo1->height(), 90);
  EXPECT_FALSE(form->Readonlybox->isChecked());
}

TEST_F(MainWindowTest, DropsTakeTheFirstFileOnly) {
  // Each folder name stays below the usual limit of 255 bytes for one name, while the path as a
  // whole goes beyond 255.
  WriteFile(dir_.filePath("second.jpg"), WithComment("second"));
  // A path longer than 255 characters is taken whole.
  const std::string folder = dir_.filePath(std::string(120, 'd') + "/" + std::string(120, 'e'));
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  const std::string deep = folder + "/x.jpg";
  WriteFile(deep, WithComment("deep"));
  ASSERT_GT(deep.size(), 255);

  const auto form = start({});
  Drop(*form, {deep, dir_.filePath("second.jpg"), photo_});
  WaitForPreview(*form);
  EXPECT_EQ(form->fileName(), deep);
  EXPECT_EQ(form->windowTitle(), "x.jpg");
  EXPECT_EQ(form->memoText(), "deep");
  EXPECT_TRUE(form->Image1->hasPicture());

  // The first path decides: it is no JPEG, so the window empties itself, and the good photo behind
  // it is not taken instead.
  Drop(*form, {dir_.filePath("notes.txt"), photo_});
  EXPECT_EQ(form->windowTitle(), "File not a JPEG");
  EXPECT_TRUE(form->fileName().isEmpty());
  EXPECT_TRUE(form->memoText().isEmpty());
  EXPECT_FALSE(form->Image1->hasPicture());
  form->Memo1->setPlainText("typed");
  form->Button1->click();  // no file: nothing happens
  EXPECT_EQ(CommentOf(photo_), (std::vector<std::string>{"hello", "world"}));
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(MainWindowTest, APictureThatFailsToDecodeIsReportedAndTheOldOneStays) {
  const auto form = start({photo_});
  WaitForPreview(*form);
  const std::string broken = dir_.filePath("broken.jpg");
  // The segments are sound, so the comment can be read, but there is no image data for the
  // decoder. The two results are independent: the memo and the file name change while the picture
  // does not.
  WriteFile(broken, Soi() + Com("only a comment") + App0());
  Drop(*form, {broken});
  WaitForPreview(*form);
  EXPECT_EQ(form->memoText(), "only a comment");
  EXPECT_EQ(form->fileName(), broken);
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_EQ(errors_[0].toStdString(),
            "Cannot show the picture of \"" + broken + "\": JPEG datastream contains no image");
  EXPECT_EQ(form->Image1->picture().pictureSize, QSize(48, 32));

  // A drop that is no JPEG drops the picture, also one still decoding.
  Drop(*form, {photo_});
  Drop(*form, {dir_.filePath("notes.txt")});
  WaitForPreview(*form);
  QTest::qWait(200);  // room for the dropped decode to come back, and be ignored
  EXPECT_FALSE(form->Image1->hasPicture());
}

TEST_F(MainWindowTest, SaveWritesTheMemoAndKeepsTheFirstBackup) {
  const std::string original = ReadFile(photo_);
  const auto form = start({photo_});
  form->BackBx->setChecked(true);
  // With the box off, a save leaves the owner's write bit on.
  form->Readonlybox->setChecked(false);
  form->Memo1->setPlainText("first\nsave");
  form->Button1->click();
  EXPECT_EQ(CommentOf(photo_), (std::vector<std::string>{"first", "save"}));
  // The segment is 4 bytes of marker and length plus 11 of text: 5 for "first", 2 for CR LF and 4
  // for "save".
  EXPECT_EQ(ReadFile(photo_).substr(kCommentPlace, 4 + 11), Com("first\r\nsave"));
  form->Memo1->setPlainText("second");
  form->Button1->click();
  EXPECT_EQ(CommentOf(photo_), std::vector<std::string>{"second"});
  // The second save must leave the backup alone. Written anew, it would hold the first edit and
  // the original would be lost.
  EXPECT_EQ(ReadFile(photo_ + ".bak"), original);

  form->Memo1->clear();
  form->Button1->click();
  // Saving an empty memo removes the segment, which leaves the encoder's output as it was before
  // SetUp added a comment.
  EXPECT_EQ(ReadFile(photo_), WithComment({}));
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(MainWindowTest, EveryLineBreakTypedIsSavedAsCrLf) {
  const auto form = start({photo_});
  form->Memo1->clear();
  QTest::keyClicks(form->Memo1, "one");
  QTest::keyClick(form->Memo1, Qt::Key_Return);
  QTest::keyClicks(form->Memo1, "two");
  // Shift+Return puts U+2028 into the text instead of a new paragraph; typed here, it must be
  // saved as CR LF too.
  QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ShiftModifier);
  // QTextDocument::toPlainText turns a no-break space into an ordinary one, so text fetched that
  // way would fail the check below.
  QTest::keyClicks(form->Memo1, "three\u00A0four");
  form->Button1->click();
  // 21 bytes of text: 3 + 2 + 3 + 2 + 5, then 2 for the no-break space in UTF-8 and 4 for "four".
  // The literal is split before "four" because the f would otherwise be read as a further
  // hexadecimal digit of the escape.
  EXPECT_EQ(ReadFile(photo_).substr(kCommentPlace, 4 + 21), Com("one\r\ntwo\r\nthree\xC2\xA0"
                                                                "four"));
}

TEST_F(MainWindowTest, KeepDateKeepsTheDateTheFileHadWhenShown) {
  // The extra 5 nanoseconds make sure that the date is kept exactly and not rounded.
  const FileTime old = FileTime{1'200'000'000} * 1'000'000'000 + 5;
  SetModificationTime(photo_, old);
  const auto form = start({photo_});
  form->Memo1->setPlainText("dated");
  form->Button1->click();
  EXPECT_EQ(GetModificationTime(photo_), old);
  form->KeepDateBx->setChecked(false);
  // The first save left the file read-only, as that box is ticked by default, so this one also has
  // to get past a missing write bit.
  form->Button1->click();
  EXPECT_GT(GetModificationTime(photo_), old);
}

TEST_F(MainWindowTest, SaveAsksBeforeItWritesOverAnotherProgramsChange) {
  const FileTime theirDate = FileTime{1'700'000'000} * 1'000'000'000;
  // Reload takes the other program's comment into the memo and gives up the edit, overwrite stores
  // the edit, and cancel leaves file and memo different from each other.
  const struct {
    ChangedFileChoice answer;
    std::vector<std::string> comment;
    QString memo;
  } cases[] = {
      {ChangedFileChoice::kReload, {"theirs"}, "theirs"},
      {ChangedFileChoice::kOverwrite, {"mine"}, "mine"},
      {ChangedFileChoice::kCancel, {"theirs"}, "mine"},
  };
  for (const auto& c : cases) {
    WriteFile(photo_, WithComment("hello"));
    const auto form = start({photo_});
    form->KeepDateBx->setChecked(true);
    form->Readonlybox->setChecked(false);
    // Another program rewrites the file after it was shown, and dates it.
    WriteFile(photo_, WithComment("theirs"));
    ASSERT_EQ(SetModificationTime(photo_, theirDate), 0);
    form->Memo1->setPlainText("mine");
    asked_.clear();
    answer_ = c.answer;
    form->Button1->click();
    EXPECT_EQ(asked_, QStringList{QString::fromStdString(photo_)});
    EXPECT_EQ(CommentOf(photo_), c.comment);
    EXPECT_EQ(form->memoText(), c.memo);
    // "Keep date" keeps the date the file has when it is saved: the other program's.
    EXPECT_EQ(GetModificationTime(photo_), theirDate);
    // After a cancel the file on disk is still not the one shown, so the check that follows does
    // not apply.
    if (c.answer == ChangedFileChoice::kCancel) continue;
    // Saved or reloaded, the file is the one shown again: the next save does not ask.
    asked_.clear();
    form->Button1->click();
    EXPECT_TRUE(asked_.isEmpty());
  }
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(MainWindowTest, ANameThatIsNotTextIsShownAndSavedAsItself) {
  const std::string name = dir_.filePath("bad\xFF\xFEname.jpg");
  // What a lossy decoding makes of the name: U+FFFD twice.
  const std::string twin = dir_.filePath("bad\xEF\xBF\xBD\xEF\xBF\xBDname.jpg");
  WriteFile(name, WithComment("mine"));
  WriteFile(twin, WithComment("twin"));
  const FilePath path = name;

  const auto started = start({path});  // as the command line hands it over: bytes
  WaitForPreview(*started);
  EXPECT_EQ(started->fileName(), path);
  EXPECT_EQ(started->memoText(), "mine");
  EXPECT_TRUE(started->Image1->hasPicture());
  started->Memo1->setPlainText("started");
  started->Button1->click();
  EXPECT_EQ(CommentOf(path), std::vector<std::string>{"started"});
  // The double click has to hand on the raw bytes of the name as well.
  started->Image1DblClick();
  EXPECT_EQ(opened_, QList<FilePath>{path});

  const auto dropped = start({});
  // The dropped path travels as a URL, a different route from the command line, and the name must
  // survive it too.
  Drop(*dropped, {path});
  EXPECT_EQ(dropped->fileName(), path);
  EXPECT_EQ(dropped->memoText(), "started");
  dropped->Memo1->setPlainText("dropped");
  dropped->Button1->click();
  EXPECT_EQ(CommentOf(path), std::vector<std::string>{"dropped"});
  // Neither save may have reached the file with the similar name.
  EXPECT_EQ(CommentOf(twin), std::vector<std::string>{"twin"});
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

TEST_F(MainWindowTest, TheReadOnlyStateIsSetAtTheEnd) {
  // Read-only takes the write bits away: 0750 becomes 0550. Otherwise the owner's write bit is
  // added and no other: 0460 becomes 0660, and 0444 becomes 0644 with group and others still
  // unable to write. In each row the comment is saved, also where the file starts without a write
  // bit.
  const struct {
    mode_t before;
    bool readOnly;
    mode_t after;
  } cases[] = {
      {0644, true, 0444},  {0444, false, 0644}, {0444, true, 0444},
      {0644, false, 0644}, {0750, true, 0550},  {0460, false, 0660},
  };
  for (const auto& c : cases) {
    WriteFile(photo_, WithComment("x"));
    SetFileMode(photo_, c.before);
    const auto form = start({photo_});
    form->Readonlybox->setChecked(c.readOnly);
    form->Memo1->setPlainText("saved");
    form->Button1->click();
    EXPECT_EQ(CommentOf(photo_), std::vector<std::string>{"saved"}) << std::oct << c.before;
    EXPECT_EQ(GetFileMode(photo_), c.after) << std::oct << c.before;
    // Gives the owner write access again before the next case sets the file up.
    SetFileMode(photo_, 0644);
  }
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(MainWindowTest, ACommentTooLongIsRefusedAtSave) {
  SetFileMode(photo_, 0444);
  const std::string before = ReadFile(photo_);
  const auto form = start({photo_});
  form->BackBx->setChecked(true);
  // One byte above the limit, as the letter x takes a single byte in the encodings concerned.
  form->Memo1->setPlainText(QString(qsizetype{kMaxCommentBytes} + 1, 'x'));
  form->Button1->click();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains("too long")) << errors_[0].toStdString();
  // The refusal has to come before any side effect: the bytes and the mode are as they were, and
  // no backup exists although one was asked for.
  EXPECT_EQ(ReadFile(photo_), before);
  EXPECT_EQ(GetFileMode(photo_), mode_t{0444});
  EXPECT_FALSE(std::filesystem::exists(photo_ + ".bak"));
}

TEST_F(MainWindowTest, AnUnchangedSaveKeepsEveryByteOfAForeignCodePage) {
  std::string comment;
  // Collects the byte values from 1 to 255 except CR and LF, with a break after 64, 128 and 192.
  // Zero is left out because a NUL ends a comment. The run is not valid UTF-8, and it includes
  // bytes such as 0x81 that Windows-1252 leaves unassigned; those must survive the save as well.
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\n') comment += static_cast<char>(b);
    if (b % 64 == 0) comment += "\r\n";
  }
  WriteFile(photo_, WithComment(comment));
  const std::string before = ReadFile(photo_);
  const auto form = start({photo_});
  // In Windows-1252 the byte 0x80 is the euro sign and 0xFF, the last one stored, is ÿ.
  EXPECT_TRUE(form->memoText().contains(QStringLiteral("€")) &&
              form->memoText().endsWith(QStringLiteral("ÿ")));
  form->Button1->click();
  EXPECT_EQ(ReadFile(photo_), before);

  // A text that Windows-1252 can hold stays in it; one that it cannot is saved whole in UTF-8 and
  // shows as typed when the file is opened again.
  form->Memo1->setPlainText(QStringLiteral("café\n€"));
  form->Button1->click();
  // One byte per character: é is E9 and the euro sign 80.
  EXPECT_EQ(CommentOf(photo_), (std::vector<std::string>{"caf\xE9", "\x80"}));
  const QString typed = QStringLiteral("café 日本\n😀 €");
  form->Memo1->setPlainText(typed);
  form->Button1->click();
  EXPECT_EQ(CommentOf(photo_), (std::vector<std::string>{"café 日本", "😀 €"}));
  EXPECT_EQ(start({photo_})->memoText(), typed);
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(MainWindowTest, ThePreviewOpensOnDoubleClickOnlyWhenShown) {
  const auto form = start({photo_});
  // The handler is called directly, as a hidden widget receives no mouse events. It must therefore
  // look at the preview's state itself, which the second call checks.
  form->Image1DblClick();
  EXPECT_EQ(opened_, QList<FilePath>{photo_});
  form->ShowBx->click();
  EXPECT_TRUE(form->Image1->isHidden());
  form->Image1DblClick();
  EXPECT_EQ(opened_.size(), 1);
}

TEST_F(MainWindowTest, StartingWithTheToggleRegistersAndRemovesTheShellVerb) {
  // With the toggle set the window registers the verb and is finished at once, even though a photo
  // was passed.
  EXPECT_TRUE(start({photo_}, true)->terminated());
  EXPECT_EQ(messages_, QStringList{"Application registered"});
  EXPECT_TRUE(ShellVerbRegistered());
  EXPECT_TRUE(QString::fromStdString(ReadFile(ShellVerbFilePaths().serviceMenu.toStdString()))
                  .contains("Exec=\"/opt/vellumin/vellumin\" %f"));

  const auto again = start({}, true);
  EXPECT_TRUE(again->terminated());
  EXPECT_EQ(again->exitCode(), 0);
  EXPECT_EQ(messages_, (QStringList{"Application registered", "Application unregistered"}));
  EXPECT_FALSE(ShellVerbRegistered());
  EXPECT_FALSE(QFileInfo::exists(ShellVerbFilePaths().serviceMenu));
  // A toggle run does not go through the normal close, so it leaves no settings file behind.
  EXPECT_FALSE(std::filesystem::exists(settingsPath()));
}

TEST_F(MainWindowTest, AFailedRemovalShowsItsReason) {
  // Puts a folder with content where the menu file belongs. The toggle takes the verb for
  // registered and tries to remove it, which fails because a non-empty folder cannot be deleted
  // like a file.
  ASSERT_TRUE(QDir().mkpath(ShellVerbFilePaths().serviceMenu + "/blocked"));
  const auto form = start({}, true);
  EXPECT_TRUE(form->terminated());
  EXPECT_EQ(form->exitCode(), 1);
  EXPECT_TRUE(messages_.isEmpty());
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].startsWith("Cannot remove file")) << errors_[0].toStdString();
}

// Closing the window or dropping another file asks first while the memo holds an edit that no
// save wrote, and does what the answer says; without such an edit nothing asks.
TEST_F(MainWindowTest, AnUnsavedEditIsAskedAboutBeforeItIsDropped) {
  const std::string other = dir_.filePath("other.jpg");
  WriteFile(other, WithComment("other"));
  // Where no question is expected the prepared answer is cancel. A question asked by mistake would
  // then keep the window open and fail the row twice, by its count and by its outcome.
  const struct {
    const char* name;
    bool edit;
    bool close;  // else a drop of other.jpg
    UnsavedEditChoice answer;
    bool asked;
    bool left;  // the window closed, or shows other.jpg
    std::vector<std::string> saved;
  } cases[] = {
      {"close without an edit",
       false,
       true,
       UnsavedEditChoice::kCancel,
       false,
       true,
       {"hello", "world"}},
      {"close, cancelled", true, true, UnsavedEditChoice::kCancel, true, false, {"hello", "world"}},
      {"close, saved first", true, true, UnsavedEditChoice::kSave, true, true, {"typed"}},
      {"drop, discarded", true, false, UnsavedEditChoice::kDiscard, true, true, {"hello", "world"}},
      {"drop, cancelled", true, false, UnsavedEditChoice::kCancel, true, false, {"hello", "world"}},
      {"an edit saved already", true, true, UnsavedEditChoice::kCancel, false, true, {"typed"}},
  };
  for (const auto& c : cases) {
    WriteFile(photo_, WithComment("hello\r\nworld"));
    askedUnsaved_.clear();
    unsavedAnswer_ = c.answer;
    const auto form = start({photo_});
    form->show();
    if (c.edit) form->Memo1->setPlainText(QStringLiteral("typed"));
    // The extra click is tied to the text of the row's name, so renaming that row means changing
    // this line too.
    if (std::string(c.name) == "an edit saved already") form->Button1->click();
    if (c.close) {
      // close() returns whether the window really closed; it is false when the question was
      // answered with cancel.
      EXPECT_EQ(form->close(), c.left) << c.name;
    } else {
      Drop(*form, {other});
      EXPECT_EQ(form->fileName() == FilePath(other), c.left) << c.name;
    }
    EXPECT_EQ(askedUnsaved_.size(), c.asked ? 1 : 0) << c.name;
    EXPECT_EQ(CommentOf(photo_), c.saved) << c.name;
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

// The memo shows U+2028 and U+2029 as line breaks; a save of the text as shown writes the
// comment's bytes as they were.
TEST_F(MainWindowTest, AWordFarWiderThanTheMemoIsShownAndSavedWhole) {
  // 20000 letters without a space offer no place to wrap between words. However the memo lays them
  // out, no wrap may turn into a CR LF on saving.
  const std::string word(20000, 'A');
  WriteFile(photo_, WithComment(word + "\r\nshort"));
  const auto form = start({photo_});
  form->Memo1->moveCursor(QTextCursor::End);
  // The edit at the end makes this a changed text, so the save cannot simply put the old bytes
  // back.
  QTest::keyClicks(form->Memo1, "!");
  form->Button1->click();
  EXPECT_EQ(CommentOf(photo_), (std::vector<std::string>{word, "short!"}));
  EXPECT_TRUE(errors_.isEmpty());
}

// The box shows U+2028 and U+2029 as line breaks; an edit elsewhere leaves them in the comment.
TEST_F(MainWindowTest, AnEditedSaveKeepsTheUnicodeLineSeparatorsItDidNotTouch) {
  WriteFile(photo_, WithComment("one\xE2\x80\xA8two\xE2\x80\xA9three"));
  const auto form = start({photo_});
  form->Memo1->moveCursor(QTextCursor::End);
  QTest::keyClicks(form->Memo1, "!");
  form->Button1->click();
  // The result is a single line because comment lines break at CR and LF alone. Separators that
  // came with the file are kept, whereas one typed with Shift+Return is saved as CR LF.
  EXPECT_EQ(CommentOf(photo_), std::vector<std::string>{"one\xE2\x80\xA8two\xE2\x80\xA9three!"});
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(MainWindowTest, AnUnchangedSaveKeepsUnicodeLineSeparators) {
  const std::string comment = "one\xE2\x80\xA8two\xE2\x80\xA9three";
  WriteFile(photo_, WithComment(comment));
  const std::string before = ReadFile(photo_);
  const auto form = start({photo_});
  form->Button1->click();
  // The whole file is compared, so a separator turned into CR LF or re-encoded in any way would
  // show.
  EXPECT_EQ(ReadFile(photo_), before);
  EXPECT_TRUE(errors_.isEmpty());
}

}  // namespace
