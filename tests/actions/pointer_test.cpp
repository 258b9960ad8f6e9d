// Pointer preparation: the user-quiet rule, bringing the application forward, the settling
// pause, the cancel check and the covered-point test.
#include "actions/pointer.h"

#include <gtest/gtest.h>

#include "action_fixture.h"
#include "ax/ax_windows.h"
#include "platform/forwarding_platform.h"
#include "server/cancel_flag.h"

namespace drivane {
namespace {

using Lines = std::vector<std::string>;

// These tests call Pointer::prepare directly with a hand-built target, so no snapshot or operation
// argument is involved and each rule shows on its own.
class PointerTest : public testing::ActionTest {
 protected:
  // The form's window with the given screen point.
  Target at(platform::Point point) {
    // Pid 10 is the form's process, which the covered test compares with the owner of the window
    // at the point. The window is looked up again on each call, after whatever the test has
    // patched.
    Target target;
    target.pid = 10;
    target.window = AXWindows::target(10, std::nullopt);
    target.screenPoint = point;
    return target;
  }
  // Turns the outcome into a value: nullopt when prepare returns, the error when it throws, so
  // that both can be compared with EXPECT_EQ.
  std::optional<HelperError> prepareError(platform::Point point,
                                          const std::set<std::int32_t>& ignoring = {}) {
    try {
      Pointer::prepare(at(point), ignoring);
      return std::nullopt;
    } catch (const HelperError& e) {
      return e;
    }
  }
};

const HelperError kCovered =
    fail("covered", "Another window covers this point: the click was not made.");

TEST_F(PointerTest, BringsTheAppForwardWaitsAndChecksThePoint) {
  // The Panel app is in front first.
  patch(R"([{"op": "replace", "path": "/apps/0/active", "value": false},
            {"op": "replace", "path": "/apps/1/active", "value": true}])");
  const double start = platform().clock().now();
  EXPECT_EQ(prepareError({170, 180}), std::nullopt);
  // The tolerance leaves room for nothing but the 0.15 s pause, so the test needs a clock that
  // moves only when something sleeps on it.
  EXPECT_NEAR(platform().clock().now() - start, 0.15, 1e-9);
  EXPECT_EQ(requests(), (Lines{"app AXFrontmost=true", "100 AXRaise"}));
  // Entry 0 is the form, made inactive by the patch above. The logged request shows that
  // activation was asked for, this shows that it took effect.
  EXPECT_TRUE(platform().workspace().runningApplications()[0].active);
  EXPECT_TRUE(posted().empty());
}

TEST_F(PointerTest, AnotherProcessWindowOverThePointCoversItUnlessIgnored) {
  // The Panel's floating window lies over (440, 315), above every normal window.
  EXPECT_EQ(prepareError({440, 315}), kCovered);
  EXPECT_EQ(prepareError({440, 315}, {20}), std::nullopt);
  // The exemption goes by the covering window's own pid: a list that names other processes changes
  // nothing.
  EXPECT_EQ(prepareError({440, 315}, {21, 99}), kCovered);
  // The desktop, outside every window, counts as covered too.
  EXPECT_EQ(prepareError({1300, 800}), kCovered);
  EXPECT_TRUE(posted().empty());
}

TEST_F(PointerTest, TheAppsOwnPanelOverTheWindowDoesNotCover) {
  // Appending under /apps/0 gives the panel the form's own pid. It spans 150 to 250 on both axes,
  // so it contains (170, 180).
  patch(R"([{"op": "add", "path": "/apps/0/windows/-", "value":
              {"id": 101, "title": "Inspector", "subrole": "AXFloatingWindow", "layer": 3,
               "frame": [150, 150, 100, 100]}}])");
  EXPECT_EQ(prepareError({170, 180}), std::nullopt);
  // The panel, not the form's window, is what lies in front at the point.
  const auto windows = platform().windowServer().onScreenWindows();
  ASSERT_TRUE(windows);
  for (const platform::WindowInfo& info : *windows) {
    // The first window containing the point is taken as the front one, hence the break. Left and
    // top edges count as inside, right and bottom edges do not.
    if (info.bounds && info.bounds->minX() <= 170 && 170 < info.bounds->maxX() &&
        info.bounds->minY() <= 180 && 180 < info.bounds->maxY()) {
      EXPECT_EQ(info.number, std::optional<std::uint32_t>(101));
      break;
    }
  }
}

// Bringing the application forward is attempted, whatever its window's state, and the two
// results are not looked at: the cover test alone decides.
class RefusingFrontmost : public platform::ForwardingAccessibility {
 public:
  using ForwardingAccessibility::ForwardingAccessibility;
  std::int32_t setAttributeValue(const platform::Element& element, const std::string& attribute,
                                 const platform::Value& value) override {
    if (attribute == platform::kAXFrontmostAttribute) return platform::kAXErrorCannotComplete;
    return ForwardingAccessibility::setAttributeValue(element, attribute, value);
  }
};

TEST_F(PointerTest, FailuresToBringTheAppForwardAreNotExamined) {
  load(testing::kFormScene, [](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> p) {
    auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(p));
    forwarding->replaceAccessibility<RefusingFrontmost>();
    return std::unique_ptr<platform::Platform>(std::move(forwarding));
  });
  patch(R"([{"op": "add", "path": "/apps/0/windows/0/failingActions",
             "value": {"AXRaise": -25200}}])");
  EXPECT_EQ(prepareError({170, 180}), std::nullopt);
  EXPECT_EQ(requests(), (Lines{"100 AXRaise"}));  // the refused write never reached the desktop
}

TEST_F(PointerTest, AnActiveUserStopsItBeforeAnythingChanges) {
  patch(R"([{"op": "replace", "path": "/system/idleSeconds", "value": 1}])");
  EXPECT_EQ(
      prepareError({170, 180}),
      fail("user_active", "The user is using the mouse or keyboard: try again in a few seconds."));
  // An empty list shows that the idle check comes before the activation and the raise, so a
  // refused action does not take the focus from the user.
  EXPECT_TRUE(requests().empty());
}

// With no list there is no telling what lies at the point, so prepare refuses although (170, 180)
// is clear in this scene.
TEST_F(PointerTest, AnUnreadableWindowListMeansCovered) {
  patch(R"([{"op": "replace", "path": "/system/windowListFails", "value": true}])");
  EXPECT_EQ(prepareError({170, 180}), kCovered);
}

// A clock that raises the cancel flag while the pause runs.
class CancellingClock : public platform::Clock {
 public:
  explicit CancellingClock(platform::Clock& target) : target_(target) {}
  double now() override { return target_.now(); }
  void sleepFor(double seconds) override {
    // The flag goes up before the wait is passed on, so it is already set when prepare resumes and
    // makes its check after the pause.
    cancelFlag().set();
    target_.sleepFor(seconds);
  }
  std::shared_ptr<platform::Signal> makeSignal() override { return target_.makeSignal(); }

 private:
  platform::Clock& target_;
};

class CancellingPlatform : public platform::ForwardingPlatform {
 public:
  // The base is built first and takes the platform, so its clock can then be wrapped. The
  // qualified call matters: a plain clock() would pick the override below and hand clock_ a
  // reference to itself.
  explicit CancellingPlatform(std::unique_ptr<platform::Platform> target)
      : ForwardingPlatform(std::move(target)), clock_(ForwardingPlatform::clock()) {}
  platform::Clock& clock() override { return clock_; }

 private:
  CancellingClock clock_;
};

TEST_F(PointerTest, ACancelDuringThePauseStopsItAfterTheAppWasRaised) {
  // The pause happens inside prepare, out of the test's reach, so the scene is loaded again with a
  // platform whose clock raises the flag from within.
  load(testing::kFormScene, [](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> p) {
    return std::unique_ptr<platform::Platform>(std::make_unique<CancellingPlatform>(std::move(p)));
  });
  EXPECT_EQ(prepareError({170, 180}), fail("cancelled", "Stopped by the user."));
  // The raise stays in the log: a cancel stops what would follow and does not undo what was done.
  EXPECT_EQ(requests(), (Lines{"app AXFrontmost=true", "100 AXRaise"}));
}

}  // namespace
}  // namespace drivane
