#include "window_system_choice.h"

#include <gtest/gtest.h>

namespace {

TEST(PreferredPlatform, X11FirstOnlyWhenBothDisplaysExistAndNoneWasChosen) {
  const struct {
    const char* Chosen;
    const char* Wayland;
    const char* X11;
    bool Argument;
    const char* Expected;
  } cases[] = {
      {"", "wayland-0", ":0", false, "xcb;wayland"},
      {"", "wayland-0", "", false, ""},  // Wayland alone: native Wayland
      {"", "", ":0", false, ""},         // X11 alone: Qt takes it anyway
      {"wayland", "wayland-0", ":0", false, ""},
      {"offscreen", "wayland-0", ":0", false, ""},
      {"", "wayland-0", ":0", true, ""},  // -platform on the command line
  };
  for (const auto& c : cases)
    EXPECT_EQ(PreferredPlatform(c.Chosen, c.Wayland, c.X11, c.Argument), QByteArray(c.Expected))
        << c.Chosen << "|" << c.Wayland << "|" << c.X11 << "|" << c.Argument;
}

}  // namespace
