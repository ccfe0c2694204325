#include <gtest/gtest.h>

#include "platform/display/VideoDriver.h"

using namespace tavrin;

TEST(VideoDriver, OnlyRealDisplaysUnlessAskedOtherwise) {
  using List = std::vector<std::string>;
  const struct {
    DisplayEnvironment env;
    List drivers;
  } cases[] = {
      {{"", "", ":0", ""}, {"x11"}},
      // An X11 desktop never tries Wayland (which complains on stderr).
      {{"", "", ":0", "x11"}, {"x11"}},
      {{"", "wayland-0", ":0", "wayland"}, {"wayland", "x11"}},
      {{"", "wayland-0", "", ""}, {"wayland"}},
      // Nothing to show a window on: nothing, not SDL's off-screen driver.
      {{"", "", "", ""}, {}},
      {{"", "", "", "tty"}, {}},
      // Asked for by name (tests), taken as it stands.
      {{"offscreen", "", "", ""}, {"offscreen"}},
      {{"dummy", "", ":0", ""}, {"dummy"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(videoDriverCandidates(c.env), c.drivers)
        << "SDL_VIDEODRIVER=" << c.env.sdlVideoDriver << " WAYLAND_DISPLAY=" << c.env.waylandDisplay
        << " DISPLAY=" << c.env.x11Display << " XDG_SESSION_TYPE=" << c.env.sessionType;
}
