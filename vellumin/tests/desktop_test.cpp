/*
 * Opens the error box of the default handler for real and records its owner, its stay-on-top flag
 * and its text. ShowError blocks while the box is open, so a timer started beforehand inspects and
 * accepts it from inside the box's event loop. The previous handlers are put back afterwards, so
 * that other tests find them unchanged.
 */
#include "desktop.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

// What the box that the default handler opens looked like; the box is closed at once.
struct Box {
  QWidget* owner = nullptr;
  bool staysOnTop = false;
  QString text;
};

Box ShowAndInspectError(const QString& text) {
  const DesktopHandlers previous = SetDesktopHandlers({});
  std::optional<Box> seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A tick can come before the box is open or after it was recorded; both are passed over.
    if (!box || seen) return;
    seen = Box{box->parentWidget(), box->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
               box->text()};
    box->accept();
  });
  poll.start(10);
  ShowError(text);
  SetDesktopHandlers(previous);
  return seen.value_or(Box{});
}

TEST(ShowError, TheBoxStandsAboveTheWindowShownAlsoWhenThatStaysOnTop) {
  for (const bool onTop : {true, false}) {
    QWidget window(nullptr, onTop ? Qt::Window | Qt::WindowStaysOnTopHint : Qt::Window);
    window.show();
    const Box box = ShowAndInspectError(QStringLiteral("what went wrong"));
    EXPECT_EQ(box.owner, &window) << onTop;
    EXPECT_EQ(box.staysOnTop, onTop);
    EXPECT_EQ(box.text, "what went wrong");
  }
  // Before any window is shown, the box stands alone.
  QWidget hidden(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  const Box box = ShowAndInspectError(QStringLiteral("at start-up"));
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.text, "at start-up");
}

}  // namespace
