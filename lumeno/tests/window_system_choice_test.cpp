#include "window_system_choice.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(PreferredPlatform, X11FirstOnlyWhenItsDisplayAnswersBesideWaylandAndNoneWasChosen) {
  const struct {
    const char* Chosen;
    const char* Wayland;
    bool Argument;
    bool X11Answers;
    const char* Expected;
  } cases[] = {
      {"", "wayland-0", false, true, "xcb;wayland"},
      // No X server there (a stale DISPLAY, or none): native Wayland, with xcb never tried.
      {"", "wayland-0", false, false, "wayland"},
      {"", "", false, true, ""},  // X11 alone: Qt takes it anyway
      {"", "", false, false, ""},
      {"wayland", "wayland-0", false, true, ""},
      {"offscreen", "wayland-0", false, true, ""},
      {"", "wayland-0", true, true, ""},  // -platform on the command line
  };
  for (const auto& c : cases) {
    bool asked = false;
    const QByteArray preferred = PreferredPlatform(c.Chosen, c.Wayland, c.Argument, [&] {
      asked = true;
      return c.X11Answers;
    });
    EXPECT_EQ(preferred, QByteArray(c.Expected))
        << c.Chosen << "|" << c.Wayland << "|" << c.Argument << "|" << c.X11Answers;
    // The X server is asked only when the answer decides.
    EXPECT_EQ(asked, *c.Wayland && !*c.Chosen && !c.Argument) << c.Chosen << "|" << c.Wayland;
  }
}

TEST(X11DisplayAnswers, NotWhereNoServerListens) {
  EXPECT_FALSE(X11DisplayAnswers(""));
  int free = 90;
  while (QDir(QStringLiteral("/tmp/.X11-unix")).exists(QStringLiteral("X%1").arg(free))) ++free;
  EXPECT_FALSE(X11DisplayAnswers(":" + QByteArray::number(free)));
  EXPECT_FALSE(X11DisplayAnswers("not a display"));
}

}  // namespace
