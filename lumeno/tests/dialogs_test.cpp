// The window's dialogs: a message box is wide enough for its title bar to show the whole
// title, however short its text (a compositor that draws the title by the window's width cut
// it otherwise), and an open dialog starts in a folder that is there.

#include "dialogs.h"
#include "desktop_pictures_folder.h"

#include <QDir>
#include <QFontMetrics>
#include <QMessageBox>
#include <QStyle>

#include <gtest/gtest.h>

namespace {

TEST(FitTitle, AMessageBoxWithAShortTextHasRoomForItsTitleAndTheTitleBarsButtons) {
  for (const QString& title : {QStringLiteral("Tavrin lumeno+"),
                               QStringLiteral("A title far longer than any text of the box")}) {
    QMessageBox box(QMessageBox::Information, title, QStringLiteral("x"), QMessageBox::Ok);
    FitTitle(box);
    box.show();
    QFont bold = box.font();
    bold.setBold(true);
    const int button = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    EXPECT_GE(box.width(), QFontMetrics(bold).horizontalAdvance(title) + 6 * button)
        << title.toStdString();
    box.hide();
  }
}

}  // namespace

// The pictures folder the desktop names, while it is there; the home folder otherwise, since
// a dialog given a folder that is not there shows its name as the file to open.
TEST(OpenStartFolder, IsThePicturesFolderWhileItIsThereElseHome) {
  TDesktopPicturesFolder desktop;
  EXPECT_EQ(TOpenStartFolder().Folder(), desktop.Path());
  ASSERT_TRUE(QDir(desktop.Path()).removeRecursively());
  EXPECT_EQ(TOpenStartFolder().Folder(), QDir::homePath());
}
