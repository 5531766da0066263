#pragma once
// Which of the desktop's window systems the program runs on. Native Wayland tells a client
// nowhere where its windows are, while the mark is placed over the picture by screen
// position; so where an X display (XWayland) answers too, the X11 one is taken. A DISPLAY
// that no server answers (left over from another session) is passed over, so that Qt does
// not try it first and report it. It is chosen before the application object exists, and only
// when the user chose none.

#include <QByteArray>

#include <functional>

// The QT_QPA_PLATFORM value to ask for, from the environment's QT_QPA_PLATFORM and
// WAYLAND_DISPLAY, whether a "-platform" argument was given, and whether the X display answers
// (asked only beside a Wayland display); empty to leave Qt's own choice.
QByteArray PreferredPlatform(const QByteArray& chosenPlatform, const QByteArray& waylandDisplay,
                             bool platformArgument, const std::function<bool()>& x11Answers);

// Whether an X server accepts a connection to the display (DISPLAY's form); false for none.
// The connection it asks through stays open until the program ends.
bool X11DisplayAnswers(const QByteArray& display);

// Sets QT_QPA_PLATFORM to the preferred platform, if there is one.
void ChooseWindowSystem(int argc, char** argv);
