/*
 * Settles QT_QPA_PLATFORM in the environment: X11 first when an X server answers beside a Wayland
 * display, Wayland alone when none does, and no change when a platform was already chosen or no
 * Wayland display is named.
 */
#include "window_system_choice.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <memory>

QByteArray PreferredPlatform(const QByteArray& chosenPlatform, const QByteArray& waylandDisplay,
                             bool platformArgument, const std::function<bool()>& x11Answers) {
  if (!chosenPlatform.isEmpty() || platformArgument) return {};
  if (waylandDisplay.isEmpty()) return {};
  // x11Answers is called last, so no connection is opened when an earlier test has settled the
  // matter. The list form lets Qt fall back to Wayland if xcb fails to start.
  return x11Answers() ? QByteArrayLiteral("xcb;wayland") : QByteArrayLiteral("wayland");
}

bool X11DisplayAnswers(const QByteArray& display) {
  if (display.isEmpty()) return false;
  // The connection stays open until the program ends: an X server whose only client it was
  // resets as it closes, and refuses the application's own connection meanwhile.
  static std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(nullptr,
                                                                                 xcb_disconnect);
  // xcb_connect returns an object even when it fails, so the error has to be asked of it rather
  // than tested as null.
  connection.reset(xcb_connect(display.constData(), nullptr));
  return xcb_connection_has_error(connection.get()) == 0;
}

void ChooseWindowSystem(int argc, char** argv) {
  const bool platformArgument = std::any_of(argv + 1, argv + argc, [](const char* argument) {
    return std::strcmp(argument, "-platform") == 0 || std::strcmp(argument, "--platform") == 0;
  });
  const QByteArray platform =
      PreferredPlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"), platformArgument,
                        [] { return X11DisplayAnswers(qgetenv("DISPLAY")); });
  if (!platform.isEmpty()) qputenv("QT_QPA_PLATFORM", platform);
}
