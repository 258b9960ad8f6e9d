// Given a terse scene, the desktop fills in a believable default Mac.
#include <gtest/gtest.h>

#include "platform/platform_factory.h"
#include "support/sim_fixture.h"

namespace drivane::platform::sim {
namespace {

using drivane::testing::SimTest;

// Loads scenes that leave most facts out and checks the answers the simulated Mac gives in their
// place. One test loads an empty object and reads the system-wide defaults; the other gives an app
// with one window and one button and reads them back through accessibility calls. Both load first,
// since platform() and sim() answer for the loaded scene.
class SceneDefaults : public SimTest {};

TEST_F(SceneDefaults, AnEmptySceneIsAnIdleUnlockedMac) {
  load("{}");
  Platform& p = platform();
  EXPECT_TRUE(p.accessibility().isProcessTrusted());
  EXPECT_TRUE(p.windowServer().screenCaptureAllowed());
  auto value = p.windowServer().sessionDictionary();
  ASSERT_TRUE(value && value->is<Dictionary>());
  // session points into value, which must outlive the checks below.
  const Dictionary* session = value->get<Dictionary>();
  // The flag must be a real boolean and not merely the number 0, so its kind is checked apart from
  // its value.
  EXPECT_EQ(session->at("CGSSessionScreenIsLocked").get<Number>()->isBoolean, true);
  EXPECT_FALSE(session->at("CGSSessionScreenIsLocked").get<Number>()->boolValue());
  EXPECT_TRUE(session->at("kCGSSessionOnConsoleKey").get<Number>()->boolValue());
  EXPECT_FALSE(p.windowServer().mainDisplayAsleep());
  auto screens = p.windowServer().screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].frame, (Rect{{0, 0}, {1440, 900}}));
  EXPECT_EQ(screens[0].backingScale, 2.0);
  SystemVersion v = p.windowServer().systemVersion();
  EXPECT_EQ(v.major, 14);
  EXPECT_EQ(v.minor, 4);
  EXPECT_EQ(v.patch, 0);
  EXPECT_EQ(p.input().secondsSinceLastInput(), 60.0);
  EXPECT_FALSE(p.keyboard().secureInputEnabled());
  ASSERT_TRUE(p.keyboard().currentLayout());
  EXPECT_EQ(p.keyboard().currentLayout()->translate(0).text, u"a");
  EXPECT_TRUE(p.workspace().runningApplications().empty());
}

TEST_F(SceneDefaults, AWindowReadsBackThroughAccessibility) {
  load(R"({"apps": [{"pid": 7, "bundleId": "com.example.A", "windows": [
            {"id": 3, "title": "Doc", "frame": [10, 20, 300, 200], "children": [
              {"id": "ok", "role": "AXButton", "title": "OK", "frame": [5, 6, 50, 20]}]}]}]})");
  Accessibility& ax = platform().accessibility();
  Element app = ax.applicationElement(7);
  AXResult windows = ax.copyAttributeValue(app, "AXWindows");
  ASSERT_EQ(windows.error, kAXSuccess);
  const auto& list = *windows.value->get<ValueArray>();
  ASSERT_EQ(list.size(), 1u);
  Element window = *list[0].get<Element>();
  EXPECT_EQ(ax.windowId(window).windowId, 3u);
  EXPECT_EQ(*ax.copyAttributeValue(window, "AXTitle").value->get<std::string>(), "Doc");
  EXPECT_EQ(*ax.copyAttributeValue(window, "AXSubrole").value->get<std::string>(),
            "AXStandardWindow");
  Element ok = sim().element("ok");
  // A child's frame is given relative to its window and reported in screen coordinates: 10 + 5 and
  // 20 + 6 make (15, 26).
  EXPECT_EQ(*ax.copyAttributeValue(ok, "AXPosition").value->get<Point>(), (Point{15, 26}));
  // The scene gives the button no value, so the attribute is reported as unsupported rather than
  // as an empty success.
  EXPECT_EQ(ax.copyAttributeValue(ok, "AXValue").error, kAXErrorAttributeUnsupported);
}

}  // namespace
}  // namespace drivane::platform::sim
