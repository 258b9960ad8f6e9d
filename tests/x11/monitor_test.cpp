// The screens the real desktops make of their monitors: the primary first, in the bottom-left
// coordinates of the primary display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/atspi/monitor.h"

namespace drivane::platform::atspi {
namespace {

struct ScreensCase {
  std::string name;
  std::vector<Monitor> monitors;
  std::vector<Screen> screens;
};

TEST(MonitorScreens, ThePrimaryComesFirstAndYGrowsUpwardFromItsBottom) {
  const std::vector<ScreensCase> cases = {
      {"none", {}, {}},
      {"one", {{{{0, 0}, {1920, 1080}}, 1.0, false}}, {{{{0, 0}, {1920, 1080}}, 1.0}}},
      // A taller display to the left of the primary, its top above the primary's.
      {"primary second",
       {{{{0, -200}, {1280, 1400}}, 1.0, false}, {{{1280, 0}, {1920, 1080}}, 2.0, true}},
       {{{{1280, 0}, {1920, 1080}}, 2.0}, {{{0, -120}, {1280, 1400}}, 1.0}}},
      // Below the primary: negative y; the others keep their order behind it.
      {"others in order",
       {{{{0, 1080}, {800, 600}}, 1.0, false},
        {{{0, 0}, {1920, 1080}}, 1.0, true},
        {{{800, 1080}, {1024, 768}}, 1.5, false}},
       {{{{0, 0}, {1920, 1080}}, 1.0},
        {{{0, -600}, {800, 600}}, 1.0},
        {{{800, -768}, {1024, 768}}, 1.5}}},
  };
  for (const ScreensCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Screen> screens = screensOf(c.monitors);
    ASSERT_EQ(screens.size(), c.screens.size());
    for (std::size_t i = 0; i < screens.size(); ++i) {
      EXPECT_EQ(screens[i].frame, c.screens[i].frame) << "screen " << i;
      EXPECT_EQ(screens[i].backingScale, c.screens[i].backingScale) << "screen " << i;
    }
  }
}

}  // namespace
}  // namespace drivane::platform::atspi
