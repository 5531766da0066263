#include "window_system_choice.h"

#include <algorithm>
#include <cstring>

QByteArray PreferredPlatform(const QByteArray& chosenPlatform, const QByteArray& waylandDisplay,
                             const QByteArray& x11Display, bool platformArgument) {
  if (!chosenPlatform.isEmpty() || platformArgument) return {};
  if (waylandDisplay.isEmpty() || x11Display.isEmpty()) return {};
  return QByteArrayLiteral("xcb;wayland");
}

void ChooseWindowSystem(int argc, char** argv) {
  const bool platformArgument = std::any_of(argv + 1, argv + argc, [](const char* argument) {
    return std::strcmp(argument, "-platform") == 0 || std::strcmp(argument, "--platform") == 0;
  });
  const QByteArray platform = PreferredPlatform(
      qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"), platformArgument);
  if (!platform.isEmpty()) qputenv("QT_QPA_PLATFORM", platform);
}
