// With both an X display and a Wayland display at hand, and no platform chosen, the
// program runs on X11 even in a Wayland session, where Qt by itself takes Wayland; with a
// DISPLAY that no server answers, it runs on Wayland without trying X11 first. Each case
// builds its own application object, so CTest runs each in a process of its own.

#include "window_system_choice.h"

#include <QDir>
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

// Qt's own report of an X display it could not reach reads like a broken installation.
QStringList gMessages;
void KeepMessage(QtMsgType /*type*/, const QMessageLogContext& /*context*/, const QString& text) {
  gMessages << text;
}

TEST(WindowSystemChoice, AStaleX11DisplayIsPassedOverQuietly) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
  int free = 90;
  while (QDir(QStringLiteral("/tmp/.X11-unix")).exists(QStringLiteral("X%1").arg(free))) ++free;
  qputenv("DISPLAY", ":" + QByteArray::number(free));
  qputenv("XDG_SESSION_TYPE", "wayland");
  qunsetenv("QT_QPA_PLATFORM");
  ChooseWindowSystem(gArgc, gArgv);
  qInstallMessageHandler(KeepMessage);
  QGuiApplication app(gArgc, gArgv);
  qInstallMessageHandler(nullptr);
  EXPECT_EQ(QGuiApplication::platformName().toStdString(), "wayland");
  EXPECT_TRUE(gMessages.isEmpty()) << gMessages.join(QLatin1Char('\n')).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  gArgc = argc;
  gArgv = argv;
  return RUN_ALL_TESTS();
}
