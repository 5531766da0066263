#pragma once
// Which of the desktop's window systems the program runs on. Native Wayland tells a client
// nowhere where its windows are, while the mark is placed over the picture by screen
// position; so where an X display (XWayland) is at hand too, the X11 one is taken. It is
// chosen before the application object exists, and only when the user chose none.

#include <QByteArray>

// The QT_QPA_PLATFORM value to ask for, from the environment's QT_QPA_PLATFORM,
// WAYLAND_DISPLAY and DISPLAY and whether a "-platform" argument was given; empty to leave
// Qt's own choice.
QByteArray PreferredPlatform(const QByteArray& chosenPlatform, const QByteArray& waylandDisplay,
                             const QByteArray& x11Display, bool platformArgument);

// Sets QT_QPA_PLATFORM to the preferred platform, if there is one.
void ChooseWindowSystem(int argc, char** argv);
