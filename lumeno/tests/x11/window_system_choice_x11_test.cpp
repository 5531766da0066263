// With both an X display and a Wayland display at hand, and no platform chosen, the
// program runs on X11 even in a Wayland session, where Qt by itself takes Wayland.

#include "window_system_choice.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

char** gArgv = nullptr;
int gArgc = 0;

TEST(WindowSystemChoice, BothDisplaysAndNoChoiceRunOnX11) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
  qputenv("XDG_SESSION_TYPE", "wayland");
  qunsetenv("QT_QPA_PLATFORM");
  qunsetenv("XDG_CURRENT_DESKTOP");  // Qt ignores a Wayland session on GNOME
  qunsetenv("XDG_SESSION_DESKTOP");
  ChooseWindowSystem(gArgc, gArgv);
  QGuiApplication app(gArgc, gArgv);
  EXPECT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  gArgc = argc;
  gArgv = argv;
  return RUN_ALL_TESTS();
}
