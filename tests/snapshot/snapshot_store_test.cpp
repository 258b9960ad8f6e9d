// The snapshot store: ids, eviction, and the freshness checks that actions rely on.
#include "snapshot/snapshot_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/helper_error.h"
#include "snapshot/snapshot_op.h"
#include "support/sim_fixture.h"

namespace drivane {
namespace {

using testing::SimTest;

// kUnknown, kGone and kResized share the same first argument, so only the message text tells these
// three refusals apart.
const HelperError kUnknown =
    fail("stale_snapshot", "Unknown or expired snapshot: call app_snapshot again.");
const HelperError kGone =
    fail("stale_snapshot", "The window of this snapshot is gone: call app_snapshot again.");
const HelperError kResized =
    fail("stale_snapshot", "The window was resized since the snapshot: call app_snapshot again.");
const HelperError kMinimized =
    fail("minimized", "This window is minimized: use app_launch to bring it back.");

// App 1 has windows 10 (400 x 300 at 100, 100) and 11; app 2 has window 20.
constexpr const char* kScene = R"({
  "apps": [
    {"pid": 1, "bundleId": "com.example.one", "active": true,
     "windows": [{"id": 10, "title": "One", "frame": [100, 100, 400, 300]}, {"id": 11}]},
    {"pid": 2, "bundleId": "com.example.two", "windows": [{"id": 20, "frame": [0, 0, 300, 200]}]}
  ]
})";

// Several tests spell ids out as s1, s2 and so on, so they need the id count to start afresh for
// each test.
class SnapshotStoreTest : public SimTest {
 protected:
  void SetUp() override { load(kScene); }

  // Stores a snapshot of window 10 of pid 1 as it is now and returns its id.
  std::string storeWindow10(std::int32_t pid = 1) {
    // The sizes below are the frames of kScene written out, not read from the live window. A
    // snapshot stored after a resize would therefore still carry the old size.
    Snap snap;
    snap.id = Snapshots::nextId();
    snap.pid = pid;
    // Any pid other than 1 is taken to mean app 2, whose only window is 20.
    snap.windowId = pid == 1 ? 10 : 20;
    snap.window = sim().window(snap.windowId);
    snap.size = pid == 1 ? platform::Size{400, 300} : platform::Size{300, 200};
    snap.scale = 2;
    Snapshots::store(snap);
    return snap.id;
  }

  // The error `fresh` throws, or none when it passes.
  static std::optional<HelperError> freshError(const std::optional<std::string>& id,
                                               std::int32_t pid) {
    // Only HelperError is turned into a result. Any other exception passes through and fails the
    // test.
    try {
      Snapshots::fresh(id, pid);
      return std::nullopt;
    } catch (const HelperError& e) {
      return e;
    }
  }
};

TEST_F(SnapshotStoreTest, IdsCountUpWithoutLeadingZerosAndAreNeverReused) {
  std::vector<std::string> ids;
  // Ten snapshots are two more than the store holds, so s1 and s2 have already been evicted by the
  // time the next id is asked for.
  for (int i = 0; i < 10; ++i) ids.push_back(storeWindow10());
  EXPECT_EQ(ids.front(), "s1");
  EXPECT_EQ(ids[1], "s2");
  EXPECT_EQ(ids.back(), "s10");
  // Evictions do not give ids back.
  EXPECT_EQ(Snapshots::nextId(), "s11");
}

// The apps alternate so that a limit kept per app would show: app 1 stores five snapshots and app
// 2 four, which would all fit under eight each, yet s1 must be gone.
TEST_F(SnapshotStoreTest, KeepsTheLastEightOfAllAppsTogether) {
  // Given nine snapshots, alternating between the two apps, then a tenth.
  for (int i = 1; i <= 9; ++i) storeWindow10(i % 2 == 1 ? 1 : 2);
  // Has to mirror the pid choice of the loop above, since asking with the wrong pid gives kUnknown
  // too and would look like an eviction.
  auto pidOf = [](int n) { return n % 2 == 1 ? 1 : 2; };

  EXPECT_EQ(freshError("s1", 1), kUnknown);
  for (int n = 2; n <= 9; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(freshError("s" + std::to_string(n), pidOf(n)), std::nullopt);
  }

  // The tenth snapshot pushes out s2, the oldest one left, so that s3 to s10 remain.
  storeWindow10(2);
  EXPECT_EQ(freshError("s2", 2), kUnknown);
  EXPECT_EQ(freshError("s3", 1), std::nullopt);
  EXPECT_EQ(freshError("s10", 2), std::nullopt);
}

TEST_F(SnapshotStoreTest, RefusesIdsItDoesNotHoldForThisProcess) {
  const std::string id = storeWindow10();
  // A missing id, an id not yet handed out, an empty one and one held for another process all give
  // the same error.
  EXPECT_EQ(freshError(std::nullopt, 1), kUnknown);
  EXPECT_EQ(freshError("s2", 1), kUnknown);  // never handed out
  EXPECT_EQ(freshError("", 1), kUnknown);
  EXPECT_EQ(freshError(id, 2), kUnknown);  // a snapshot of another app
  // The refusals before this have not removed the snapshot.
  EXPECT_EQ(freshError(id, 1), std::nullopt);
}

// Pins the size tolerance from both sides: a difference of exactly 1 point passes (400 to 401, 300
// to 299), one of 1.5 is refused (401.5, 298.5). Position does not count, as the "moved" case
// shows.
TEST_F(SnapshotStoreTest, FreshnessAfterTheWindowChanged) {
  struct Case {
    const char* name;
    const char* patch;
    std::optional<HelperError> expected;
  };
  // Patch paths go by index, not by window id: /apps/0/windows/0 is window 10 and
  // /apps/0/windows/1 is window 11. A frame is x, y, width, height.
  const Case cases[] = {
      {"unchanged", "[]", std::nullopt},
      {"closed", R"([{"op": "remove", "path": "/apps/0/windows/0"}])", kGone},
      {"another window closed", R"([{"op": "remove", "path": "/apps/0/windows/1"}])", std::nullopt},
      {"minimized", R"([{"op": "replace", "path": "/apps/0/windows/0/minimized", "value": true}])",
       kMinimized},
      {"wider by exactly one point",
       R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [100, 100, 401, 300]}])",
       std::nullopt},
      {"shorter by exactly one point",
       R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [100, 100, 400, 299]}])",
       std::nullopt},
      {"wider by 1.5 points",
       R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [100, 100, 401.5, 300]}])",
       kResized},
      {"shorter by 1.5 points",
       R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [100, 100, 400, 298.5]}])",
       kResized},
      {"moved",
       R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [700, 50, 400, 300]}])",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Patches stay in the scene, so each case starts from a reloaded one. After "closed", for
    // instance, window 10 would be missing for the cases that follow.
    load(kScene);
    const std::string id = storeWindow10();
    patch(c.patch);
    EXPECT_EQ(freshError(id, 1), c.expected);
  }
}

TEST_F(SnapshotStoreTest, AMovedWindowComesBackWithItsNewFrame) {
  // The width becomes 400.5, half a point off and so within the tolerance. The check passes while
  // the stored and the live size differ, which lets the test tell the two apart.
  const std::string id = storeWindow10();
  patch(
      R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [700, 50, 400.5, 300]}])");

  FreshSnap fresh = Snapshots::fresh(id, 1);
  EXPECT_EQ(fresh.snap->id, id);
  EXPECT_EQ(fresh.snap->scale, 2);
  EXPECT_EQ(fresh.snap->size, (platform::Size{400, 300}));  // as stored, not as now
  EXPECT_EQ(fresh.window.id, 10u);
  EXPECT_EQ(fresh.window.frame, (platform::Rect{{700, 50}, {400.5, 300}}));
  EXPECT_EQ(fresh.window.element, sim().window(10));
}

TEST_F(SnapshotStoreTest, AFailedCheckLeavesTheSnapshotInPlace) {
  const std::string id = storeWindow10();
  // Seven more snapshots fill the store to eight, with `id` as the oldest, so the next one stored
  // must evict it.
  for (int i = 0; i < 7; ++i) storeWindow10(2);

  patch(R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [100, 100, 500, 300]}])");
  EXPECT_EQ(freshError(id, 1), kResized);
  // The window is still resized here, yet a wrong pid gives kUnknown, so the process mismatch wins
  // over the size.
  EXPECT_EQ(freshError(id, 2), kUnknown);
  patch(R"([{"op": "replace", "path": "/apps/0/windows/0/minimized", "value": true}])");
  // The frame is still 500 wide, so being minimized takes precedence over being resized.
  EXPECT_EQ(freshError(id, 1), kMinimized);

  // Undoes both changes in one patch. The same snapshot must then pass again, which shows that no
  // refusal was remembered.
  patch(R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [100, 100, 400, 300]},
            {"op": "replace", "path": "/apps/0/windows/0/minimized", "value": false}])");
  EXPECT_EQ(freshError(id, 1), std::nullopt);

  // Passing does not renew its place either: it is still the oldest and goes next.
  storeWindow10(2);
  EXPECT_EQ(freshError(id, 1), kUnknown);
}

// The sequence a host goes through: snapshot one app, then another, the first window is
// resized, then an action on the first snapshot is refused while the second still holds.
TEST_F(SnapshotStoreTest, SessionOfSnapshotsAndAResize) {
  // Goes through the real operation instead of storeWindow10, so the stored pid, window and size
  // come from SnapshotOp. The id is read as the first member of the reply, which makes the member
  // order matter here.
  auto snapshot = [](const char* bundleId) {
    json::Object app{{"mac", bundleId}};
    json::Object reply = SnapshotOp::run(Args(json::Object{{"app", app}, {"image", false}}));
    return reply.front().second.asString();
  };
  const std::string first = snapshot("com.example.one");
  const std::string second = snapshot("com.example.two");
  EXPECT_EQ(first, "s1");
  EXPECT_EQ(second, "s2");

  patch(R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [100, 100, 640, 480]}])");
  // The window went from 400 x 300 to 640 x 480, far beyond the tolerance, while the snapshot of
  // the other app is untouched.
  EXPECT_EQ(freshError(first, 1), kResized);
  EXPECT_EQ(freshError(second, 2), std::nullopt);
  EXPECT_EQ(freshError(second, 1), kUnknown);

  EXPECT_EQ(snapshot("com.example.one"), "s3");
  EXPECT_EQ(freshError("s3", 1), std::nullopt);
  // A new snapshot records the size at the time it is taken, so it is fresh where the first one is
  // not.
  EXPECT_EQ(Snapshots::fresh("s3", 1).snap->size, (platform::Size{640, 480}));
}

}  // namespace
}  // namespace drivane
