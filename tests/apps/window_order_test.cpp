// The two queries over the on-screen window list.
#include "apps/window_order.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace drivane {
namespace {

using testing::SimTest;

// Front to back: a window of pid 4 without bounds, a menu-bar item of pid 9 (layer 25), a
// nearly invisible overlay of pid 8, a window of pid 2 at 100..300 x 100..200, a window of pid 1
// behind it at 0..400 x 0..300, a second window of pid 2 off screen, and at the back a window of
// pid 5 without alpha at 3000..3010 x 0..10.
constexpr const char* kScene = R"({
  "apps": [
    {"pid": 1, "bundleId": "one", "windows": [{"id": 10, "frame": [0, 0, 400, 300]}]},
    {"pid": 2, "bundleId": "two", "windows": [{"id": 20, "frame": [100, 100, 200, 100]},
                                             {"id": 21, "frame": [0, 0, 50, 50],
                                              "onScreen": false}]}
  ],
  "otherWindows": [
    {"number": 90, "ownerPid": 9, "layer": 25, "bounds": [350, 0, 50, 20]},
    {"number": 80, "ownerPid": 8, "layer": 0, "alpha": 0.01, "bounds": [0, 0, 400, 300]},
    {"number": 70, "ownerPid": 7, "layer": 0, "alpha": 0.5, "bounds": [1000, 0, 10, 10]},
    {"number": 60, "layer": 0, "bounds": [0, 0, 2000, 2000]},
    {"number": 40, "ownerPid": 4, "layer": 0},
    {"number": 50, "ownerPid": 5, "layer": 0, "alpha": null, "bounds": [3000, 0, 10, 10]}
  ],
  "windowStack": [40, 90, 80, 20, 10, 70, 60, 50]
})";

class WindowOrderTest : public SimTest {
 protected:
  void SetUp() override { load(kScene); }
};

TEST_F(WindowOrderTest, OwnersOfNormalWindowsFrontToBack) {
  // The menu-bar item and the window without owner are left out; pids repeat per window.
  EXPECT_EQ(WindowOrder::ownerPidsFrontToBack(), (std::vector<std::int32_t>{4, 8, 2, 1, 7, 5}));
}

TEST_F(WindowOrderTest, OwnerOfTheTopmostWindowUnderAPoint) {
  struct Case {
    const char* name;
    platform::Point point;
    std::set<std::int32_t> ignoring;
    std::optional<std::int32_t> expected;
  };
  const Case cases[] = {
      {"through the 0.01 overlay to pid 2", {150, 150}, {}, 2},
      {"pid 2 ignored", {150, 150}, {2}, 1},
      {"left and top edges are inside", {100, 100}, {}, 2},
      {"right edge is outside", {300, 150}, {}, 1},
      {"bottom edge is outside", {150, 200}, {}, 1},
      {"menu-bar item of any layer covers", {360, 10}, {}, 9},
      {"menu-bar item ignored", {360, 10}, {9}, 1},
      {"half-transparent window counts", {1005, 5}, {}, 7},
      {"nothing with an owner there", {1500, 1500}, {}, std::nullopt},
      {"off-screen window does not count", {10, 10}, {1}, std::nullopt},
      // A window without alpha counts as covering; one without bounds covers nothing.
      {"a window without alpha counts", {3005, 5}, {}, 5},
      {"a window without bounds covers nothing", {3005, 5}, {5}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowOrder::ownerPid(c.point, c.ignoring), c.expected);
  }
}

// Layer and alpha as the window list may give them: only an integer 0 is the normal layer, and
// only a number (not a boolean) at most 0.01 lets a point through.
TEST_F(WindowOrderTest, LayerAndAlphaOfEveryKind) {
  struct Case {
    const char* name;
    const char* layer;
    const char* alpha;
    bool normal;      // listed by ownerPidsFrontToBack
    bool seeThrough;  // passed over by ownerPid(at:)
  };
  const Case cases[] = {
      {"integer layer 0, real alpha 1", "0", "1.0", true, false},
      {"real layer 0.0", "0.0", "1", false, false},
      {"string layer", "\"0\"", "1", false, false},
      {"boolean layer", "false", "1", false, false},
      {"array layer", "[0]", "1", false, false},
      {"missing layer", "null", "1", false, false},
      {"integer alpha 0", "0", "0", true, true},
      {"real alpha 0.01", "0", "0.01", true, true},
      {"real alpha 0.011", "0", "0.011", true, false},
      {"string alpha", "0", "\"0\"", true, false},
      {"boolean alpha", "0", "false", true, false},
      {"opaque alpha", "0", "{\"opaque\": \"a date\"}", true, false},
      {"missing alpha", "0", "null", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(std::string(R"({"apps": [{"pid": 1, "bundleId": "one", "windows": [{"id": 10,
                          "frame": [0, 0, 100, 100], "layer": )") +
         c.layer + R"(, "alpha": )" + c.alpha + R"(}]}]})");
    EXPECT_EQ(WindowOrder::ownerPidsFrontToBack(),
              c.normal ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{});
    EXPECT_EQ(WindowOrder::ownerPid({50, 50}, {}),
              c.seeThrough ? std::nullopt : std::optional<std::int32_t>(1));
  }
}

TEST_F(WindowOrderTest, AFailingWindowListIsEmpty) {
  load(R"({"system": {"windowListFails": true},
           "apps": [{"pid": 1, "bundleId": "one", "windows": [{"id": 10}]}]})");
  EXPECT_TRUE(WindowOrder::ownerPidsFrontToBack().empty());
  EXPECT_EQ(WindowOrder::ownerPid({150, 150}, {}), std::nullopt);
}

}  // namespace
}  // namespace drivane
