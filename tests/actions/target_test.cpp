// Target resolution: references and image points of a fresh snapshot, the target window when
// neither is given, and the order of the checks.
#include "actions/target.h"

#include <gtest/gtest.h>

#include "action_fixture.h"

namespace drivane {
namespace {

class TargetTest : public testing::ActionTest {
 protected:
  static Target resolve(const std::string& args, bool refOptional = false) {
    std::optional<json::Value> value = json::parse(args);
    json::Object object = value->asObject();
    object.emplace_back("app", json::Object{{"mac", "com.example.Form"}});
    return Target::resolve(Args(std::move(object)), refOptional);
  }
  static std::optional<HelperError> resolveError(const std::string& args,
                                                 bool refOptional = false) {
    try {
      resolve(args, refOptional);
      return std::nullopt;
    } catch (const HelperError& e) {
      return e;
    }
  }
};

const HelperError kOutside = fail("bad_request", "x and y are outside the window.");
const HelperError kGiveARef =
    fail("bad_request", "Give a ref or x and y from the last app_snapshot.");
const HelperError kUnknownSnapshot =
    fail("stale_snapshot", "Unknown or expired snapshot: call app_snapshot again.");

TEST_F(TargetTest, AReferenceAimsAtTheCentreOfItsElementAsItIsNow) {
  std::string id = snapshot();
  Target target = resolve(at(id, "OK"));
  EXPECT_EQ(target.pid, 10);
  EXPECT_EQ(target.window.id, 100u);
  ASSERT_TRUE(target.element);
  EXPECT_EQ(*target.element, sim().element("ok"));
  EXPECT_EQ(target.screenPoint, (platform::Point{440, 315}));

  // Moved, not resized: the snapshot holds and the point follows the window.
  patch(R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [0, 0, 400, 300]}])");
  target = resolve(at(id, "OK"));
  EXPECT_EQ(target.screenPoint, (platform::Point{340, 265}));
  EXPECT_EQ(target.window.frame.origin, (platform::Point{0, 0}));

  // An element without a frame is aimed at through its window.
  EXPECT_EQ(resolve(at(id, "Frameless")).screenPoint, (platform::Point{200, 150}));
}

TEST_F(TargetTest, AnImagePointBecomesAScreenPointThroughTheSnapshotScale) {
  std::string id = snapshot();  // scale 2, window at (100, 50), 400 x 300
  struct Case {
    double x, y;
    std::optional<platform::Point> screen;  // none: outside
  };
  const Case kCases[] = {
      {40, 20, platform::Point{120, 60}},
      {0, 0, platform::Point{100, 50}},  // the top-left corner is inside
      {799.5, 599.5, platform::Point{499.75, 349.75}},
      {800, 100, std::nullopt},  // the right edge is outside
      {100, 600, std::nullopt},  // the bottom edge too
      {-1, 10, std::nullopt},
      {1e300, 1e300, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    std::string args = R"({"snapshotId": ")" + id + R"(", "x": )" + std::to_string(c.x) +
                       R"(, "y": )" + std::to_string(c.y) + "}";
    if (c.screen) {
      Target target = resolve(args);
      EXPECT_EQ(target.screenPoint, *c.screen);
      EXPECT_FALSE(target.element);
      EXPECT_EQ(target.window.id, 100u);
    } else {
      EXPECT_EQ(resolveError(args), kOutside);
    }
  }
}

TEST_F(TargetTest, AReferenceWinsOverAPointWhichIsThenNotChecked) {
  std::string id = snapshot();
  Target target = resolve(at(id, "OK", R"("x": 5000, "y": 5000)"));
  EXPECT_EQ(target.screenPoint, (platform::Point{440, 315}));
}

TEST_F(TargetTest, WithoutReferenceOrFullPointOnlyOptionalTargetsAimAtTheWindow) {
  for (const char* args : {"{}", R"({"x": 10})", R"({"y": 10, "snapshotId": "s9"})"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(resolveError(args, false), kGiveARef);
    // No snapshot id is read: even an unknown one does not matter.
    Target target = resolve(args, true);
    EXPECT_EQ(target.screenPoint, (platform::Point{300, 200}));
    EXPECT_EQ(target.window.id, 100u);
    EXPECT_FALSE(target.element);
  }
}

TEST_F(TargetTest, UnknownReferencesAndSnapshotsAreRefused) {
  std::string id = snapshot();
  EXPECT_EQ(resolveError(R"({"snapshotId": ")" + id + R"(", "ref": "e99"})"),
            fail("unknown_ref", "Unknown ref e99: call app_snapshot again."));
  // Without a snapshot id, the store refuses before the reference is looked up.
  EXPECT_EQ(resolveError(R"({"ref": "e99"})"), kUnknownSnapshot);
  EXPECT_EQ(resolveError(R"({"ref": "e1", "snapshotId": ""})"), kUnknownSnapshot);
  EXPECT_EQ(resolveError(R"({"ref": "e1", "snapshotId": "s7"})"), kUnknownSnapshot);
  // A snapshot of another application.
  std::string panel = snapshot("com.example.Panel");
  EXPECT_EQ(resolveError(R"({"ref": "e1", "snapshotId": ")" + panel + "\"}"), kUnknownSnapshot);
  // A stale snapshot is reported before an unknown reference.
  patch(R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [100, 50, 402, 300]}])");
  EXPECT_EQ(resolveError(R"({"snapshotId": ")" + id + R"(", "ref": "e99"})"),
            fail("stale_snapshot",
                 "The window was resized since the snapshot: call app_snapshot again."));
}

TEST_F(TargetTest, TheSessionIsCheckedBeforeTheApplication) {
  patch(
      R"([{"op": "replace", "path": "/system/session/CGSSessionScreenIsLocked", "value": true}])");
  try {
    Target::resolve(Args(json::Object{{"app", json::Object{{"mac", "com.example.Nothing"}}}}),
                    true);
    ADD_FAILURE() << "resolved";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code(), "locked");
  }
  patch(
      R"([{"op": "replace", "path": "/system/session/CGSSessionScreenIsLocked", "value": false}])");
  try {
    Target::resolve(Args(json::Object{{"app", json::Object{{"mac", "com.example.Nothing"}}}}),
                    true);
    ADD_FAILURE() << "resolved";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code(), "not_running");
  }
}

}  // namespace
}  // namespace drivane
