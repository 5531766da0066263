// The two boxes around "Apply mark to all pictures": the question where to write, with the
// answer kept in the settings folder, and the summary, which stays within the screen.

#include "batch_summary_box.h"
#include "batch_target_dialog.h"
#include "mark_settings.h"
#include "program_folder.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

class SettingsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.isValid());
    SetProgramFolderOverride(Folder.path());
  }
  void TearDown() override { SetProgramFolderOverride({}); }
  void WriteSettings(const QByteArray& text) {
    QFile file(Folder.filePath("batch.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QTemporaryDir Folder;
};

TEST_F(SettingsFolder, TheTargetComesBackAndADamagedOneNeverReplaces) {
  WriteBatchTarget({QStringLiteral("/photos/out"), true});
  EXPECT_EQ(ReadBatchTarget().OutFolder, "/photos/out");
  EXPECT_TRUE(ReadBatchTarget().Overwrite);
  const QByteArray damaged[] = {
      "",
      "OutFolder=/photos/out\nOverwrite=1\n",
      "Overwrite=yes\n",
      QByteArray("\x00\xff[\x01=\n\x89PNG", 10),
  };
  for (const QByteArray& text : damaged) {
    WriteSettings(text);
    EXPECT_FALSE(ReadBatchTarget().Overwrite) << text.toStdString();
  }
  QFile::remove(Folder.filePath("batch.ini"));
  EXPECT_TRUE(ReadBatchTarget().OutFolder.isEmpty());
}

// The dialog opens with the answer remembered; replacing is asked only for a folder, and OK
// wants one named.
TEST(BatchTargetDialog, OpensWithTheRememberedAnswerAndAsksOnlyWhatApplies) {
  const struct {
    const char* Name;
    TBatchTarget Remembered;
    bool IntoFolder;
  } cases[] = {{"beside", {QString(), true}, false}, {"folder", {"/photos/out", false}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBatchTargetDialog dialog(c.Remembered, nullptr);
    // Never under the always-on-top mark window it asks about.
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QPushButton* ok = dialog.Buttons->button(QDialogButtonBox::Ok);
    EXPECT_EQ(dialog.IntoFolder->isChecked(), c.IntoFolder);
    EXPECT_EQ(dialog.Beside->isChecked(), !c.IntoFolder);
    EXPECT_EQ(dialog.Overwrite->isEnabled(), c.IntoFolder);
    EXPECT_EQ(dialog.Overwrite->isChecked(), c.Remembered.Overwrite);
    EXPECT_EQ(dialog.Choice().OutFolder, c.Remembered.OutFolder);
    EXPECT_TRUE(ok->isEnabled());

    // Typing a folder chooses it; without a name OK cannot be pressed.
    dialog.Folder->clear();
    QTest::keyClicks(dialog.Folder, "  ");
    EXPECT_TRUE(dialog.IntoFolder->isChecked());
    EXPECT_TRUE(dialog.Overwrite->isEnabled());
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(dialog.Folder, "/tmp/marked ");
    EXPECT_TRUE(ok->isEnabled());
    dialog.Overwrite->setChecked(true);
    EXPECT_EQ(dialog.Choice().OutFolder, "/tmp/marked");
    EXPECT_TRUE(dialog.Choice().Overwrite);

    // Beside again: the folder is not used, and the answer about replacing is kept for it.
    dialog.Beside->setChecked(true);
    EXPECT_FALSE(dialog.Overwrite->isEnabled());
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(dialog.Choice().OutFolder.isEmpty());
    EXPECT_TRUE(dialog.Choice().Overwrite);
  }
}

QString SummaryOf(int files, int nameLength) {
  QStringList written;
  for (int i = 1; i <= files; ++i)
    written << QStringLiteral("/photos/%1/picture%2[1].jpg").arg(QString(nameLength, 'x')).arg(i);
  return QStringLiteral("%1 of %1 pictures written.\n\nWritten:\n").arg(files) + written.join('\n');
}

// However long the list, the box lies within the screen with OK on it, its first line (the
// counts) in sight and the rest a scroll away; a short list is shown whole.
TEST(BatchSummaryBox, StaysWithinTheScreenWithTheCountsFirstAndOkInReach) {
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    const char* Name;
    int Files;
    int NameLength;
    bool Scrolls;
  } cases[] = {{"three", 3, 5, false}, {"a hundred", 100, 5, true}, {"long names", 3, 400, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBatchSummaryBox box(SummaryOf(c.Files, c.NameLength), nullptr);
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_TRUE(free.contains(box.frameGeometry()))
        << box.frameGeometry().width() << "x" << box.frameGeometry().height();
    QPushButton* ok = box.Buttons->button(QDialogButtonBox::Ok);
    EXPECT_TRUE(ok->isVisible());
    EXPECT_TRUE(box.rect().contains(QRect(ok->mapTo(&box, QPoint()), ok->size())));
    EXPECT_EQ(box.Text->cursorForPosition(QPoint(0, 0)).block().text(),
              QStringLiteral("%1 of %1 pictures written.").arg(c.Files));
    const bool scrolls = box.Text->verticalScrollBar()->maximum() > 0 ||
                         box.Text->horizontalScrollBar()->maximum() > 0;
    EXPECT_EQ(scrolls, c.Scrolls);
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.result(), QDialog::Accepted);
  }
}

}  // namespace
