// A message box is wide enough for its title bar to show the whole title, however short its
// text: a compositor that draws the title by the window's width cut it otherwise.

#include "dialogs.h"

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
