// Every refusal of the actions, proven by the event log: the error, and nothing posted,
// performed or written (beyond what the rules allow before the refusal).
#include <gtest/gtest.h>

#include "action_fixture.h"
#include "platform/sim/demo_scene.h"

namespace drivane {
namespace {

using Lines = std::vector<std::string>;

const HelperError kSecureField =
    fail("secure_field",
         "This is a password field: Velmora never types credentials. Ask the user to type it.");
const HelperError kSecureInput =
    fail("secure_input",
         "A password field has secure input on (macOS): typing is paused. Ask the user to type "
         "it.");
const HelperError kLeaves = fail(
    "bad_request", "This shortcut leaves the app (switch app, quit, lock, screenshot): refused.");
const HelperError kUserActive =
    fail("user_active", "The user is using the mouse or keyboard: try again in a few seconds.");
const HelperError kCovered =
    fail("covered", "Another window covers this point: the click was not made.");
const HelperError kLocked =
    fail("locked", "The session is locked or the screen is asleep: nothing can be driven.");
const HelperError kExpired =
    fail("stale_snapshot", "Unknown or expired snapshot: call app_snapshot again.");
const HelperError kResized =
    fail("stale_snapshot", "The window was resized since the snapshot: call app_snapshot again.");
const HelperError kWindowGone =
    fail("stale_snapshot", "The window of this snapshot is gone: call app_snapshot again.");
HelperError notInWindow(const std::string& ref) {
  return fail("stale_snapshot", "The element of ref " + ref +
                                    " is no longer in the window: call app_snapshot again.");
}
const HelperError kNoFrame =
    fail("bad_request",
         "This element has no frame on the screen (hidden, or in a closed menu): the pointer "
         "cannot reach it.");

// One row of the refusal table: how the desktop is altered, the call to make and the error it must
// give.
struct Refusal {
  const char* label;
  // The order matters for rows such as the resized window: the snapshot must record 400 points of
  // width before the patch makes it 420.
  const char* patch;  // applied after the snapshots ("" for none)
  const char* op;
  // Arguments; "{form}" is the form's snapshot "s1", "{panel}" the Panel's "s2".
  std::string args;
  HelperError error;
};

class SafetyTest : public testing::ActionTest {
 protected:
  // A fresh desktop with both snapshots taken and the log emptied.
  void prepare(const Refusal& r) {
    // Loading again for each row keeps one row's patch out of the next and starts the snapshot ids
    // at s1 again, which the placeholders rely on.
    load(testing::kFormScene);
    EXPECT_EQ(snapshot(), "s1");
    // This second snapshot replaces the nodes that ref() searches, so the rows write the form's
    // references literally: e1 is the OK button, e4 the password field.
    EXPECT_EQ(snapshot("com.example.Panel"), "s2");
    if (*r.patch != '\0') patch(r.patch);
    // Emptied last, so that the log holds only what the call under test does.
    sim().clearEvents();
  }
  std::string args(std::string text) {
    for (auto [key, id] : {std::pair{"{form}", "s1"}, std::pair{"{panel}", "s2"}}) {
      // Searches from the start after each replacement and ends because neither id contains a
      // placeholder. For example, {"snapshotId": "{form}"} becomes {"snapshotId": "s1"}.
      for (std::size_t at; (at = text.find(key)) != std::string::npos;) {
        text.replace(at, std::string(key).size(), id);
      }
    }
    return text;
  }
};

TEST_F(SafetyTest, EachRefusalLeavesTheDesktopUntouched) {
  const char* kLock =
      R"([{"op": "replace", "path": "/system/session/CGSSessionScreenIsLocked", "value": true}])";
  const char* kSecure = R"([{"op": "replace", "path": "/system/secureInput", "value": true}])";
  std::vector<Refusal> refusals = {
      {"password field by ref", "", "type",
       R"({"snapshotId": "{form}", "ref": "e4", "text": "secret"})", kSecureField},
      {"password field focused",
       R"([{"op": "add", "path": "/apps/0/focusedElement", "value": "pw"}])", "type",
       R"({"text": "secret"})", kSecureField},
      {"secure input, type", kSecure, "type", R"({"text": "secret"})", kSecureInput},
      {"secure input, key", kSecure, "key", R"({"key": "a"})", kSecureInput},
      {"meta", "", "key", R"({"key": "a", "modifiers": ["meta"]})",
       fail("bad_request", "The meta key leaves the app: refused.")},
      {"user active at 2.99 s",
       R"([{"op": "replace", "path": "/system/idleSeconds", "value": 2.99}])", "click",
       R"({"snapshotId": "{form}", "ref": "e2", "count": 2})", kUserActive},
      {"locked, click", kLock, "click", R"({"snapshotId": "{form}", "ref": "e2"})", kLocked},
      {"locked, type", kLock, "type", R"({"text": "a"})", kLocked},
      {"locked, key", kLock, "key", R"({"key": "a"})", kLocked},
      {"locked, scroll", kLock, "scroll", R"({"dy": 1})", kLocked},
      {"asleep", R"([{"op": "replace", "path": "/system/displayAsleep", "value": true}])", "click",
       R"({"snapshotId": "{form}", "ref": "e2"})", kLocked},
      {"stale: resized",
       R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [100, 50, 420, 300]}])",
       "click", R"({"snapshotId": "{form}", "ref": "e2"})", kResized},
      {"stale: evicted id", "", "type", R"({"snapshotId": "s9", "ref": "e3", "text": "a"})",
       kExpired},
      {"foreign snapshot", "", "click", R"({"snapshotId": "{panel}", "ref": "e2"})", kExpired},
      {"foreign snapshot, point", "", "scroll", R"({"snapshotId": "{panel}", "x": 1, "y": 1})",
       kExpired},
      // A reference is acted on only while its element is in the snapshot's window, and
      // through the pointer only while it has a frame: never at the window's centre instead.
      {"frameless, double click", "", "click",
       R"({"snapshotId": "{form}", "ref": "e8", "count": 2})", kNoFrame},
      {"frameless, middle click", "", "click",
       R"({"snapshotId": "{form}", "ref": "e8", "button": "middle"})", kNoFrame},
      {"frameless, wheel", "", "scroll", R"({"snapshotId": "{form}", "ref": "e8", "dy": 3})",
       kNoFrame},
      {"empty frame, pointer",
       R"([{"op": "replace", "path": "/apps/0/windows/0/children/1/frame",
            "value": [20, 150, 0, 20]}])",
       "click", R"({"snapshotId": "{form}", "ref": "e2", "count": 2})", kNoFrame},
      {"dialog closed", R"([{"op": "remove", "path": "/apps/0/windows/0"}])", "click",
       R"({"snapshotId": "{form}", "ref": "e2"})", kWindowGone},
  };
  // An element removed after the snapshot, or moved into another window of the application,
  // refuses every action, by any path (it used to be aimed at through the window's centre).
  const char* kRemoved = R"([{"op": "remove", "path": "/apps/0/windows/0/children/1"}])";
  const char* kMoved = R"([
      {"op": "add", "path": "/apps/0/windows/-",
       "value": {"id": 101, "title": "Sheet", "frame": [120, 60, 200, 100], "children": []}},
      {"op": "move", "from": "/apps/0/windows/0/children/1",
       "path": "/apps/0/windows/1/children/-"}])";
  const char* kDead = R"([{"op": "add", "path": "/apps/0/windows/0/children/1/dead",
                           "value": true}])";
  for (const char* change : {kRemoved, kMoved, kDead}) {
    for (const auto& [op, extra] : std::initializer_list<std::pair<const char*, const char*>>{
             {"click", ""},
             {"click", R"(, "count": 2)"},
             {"type", R"(, "text": "hunter2")"},
             {"key", R"(, "key": "a")"},
             {"scroll", ""},
             {"scroll", R"(, "dy": 2)"}}) {
      refusals.push_back({"gone element", change, op,
                          std::string(R"({"snapshotId": "{form}", "ref": "e2")") + extra + "}",
                          notInWindow("e2")});
    }
  }
  // Every refused shortcut, one per row of the lists.
  const std::pair<const char*, const char*> kShortcuts[] = {
      {"tab", R"(["cmd"])"},        {"space", R"(["cmd"])"},
      {"q", R"(["cmd"])"},          {"h", R"(["cmd"])"},
      {"m", R"(["cmd"])"},          {"`", R"(["cmd"])"},
      {"escape", R"(["cmd"])"},     {"q", R"(["cmd", "ctrl"])"},
      {"f", R"(["ctrl", "cmd"])"},  {"escape", R"(["cmd", "alt"])"},
      {"3", R"(["cmd", "shift"])"}, {"4", R"(["shift", "cmd"])"},
      {"5", R"(["cmd", "shift"])"}, {"Q", R"(["CMD", "SHIFT"])"},
  };
  for (const auto& [key, modifiers] : kShortcuts) {
    refusals.push_back({"shortcut", "", "key",
                        std::string(R"({"key": ")") + key + R"(", "modifiers": )" + modifiers + "}",
                        kLeaves});
  }

  for (const Refusal& r : refusals) {
    SCOPED_TRACE(std::string(r.label) + " " + r.args);
    prepare(r);
    EXPECT_EQ(errorOf(r.op, args(r.args)), r.error);
    const std::vector<json::Value> changed = changes();
    EXPECT_TRUE(changed.empty()) << testing::toJson(json::Value(json::Array(changed)));
  }
}

// Keystrokes go to the focused element, not to the one the request names: they are checked
// where they land, after the named element was (or failed to be) focused.
TEST_F(SafetyTest, KeystrokesNeverReachAFocusedPasswordField) {
  const char* kPasswordFocused =
      R"([{"op": "add", "path": "/apps/0/focusedElement", "value": "pw"}])";
  struct Case {
    const char* label;
    const char* args;
    std::optional<HelperError> error;  // none: typed
  };
  const Case kCases[] = {
      // Focusing the OK button fails: the password field keeps the focus.
      {"button", R"({"snapshotId": "{form}", "ref": "e1", "text": "pw"})", kSecureField},
      {"static text", R"({"snapshotId": "{form}", "ref": "e5", "text": "pw"})", kSecureField},
      // The Notes area takes the focus: the keystrokes land there.
      {"focusable area", R"({"snapshotId": "{form}", "ref": "e9", "text": "pw"})", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    prepare({"", kPasswordFocused, "", "", kSecureField});
    EXPECT_EQ(errorOf("type", args(c.args)), c.error);
    if (c.error) {
      EXPECT_EQ(posted(), Lines{});
      EXPECT_EQ(value("pw"), "hunter2");
    } else {
      EXPECT_EQ(posted().size(), 4u);
      EXPECT_EQ(value("notes"), "pw");
      EXPECT_EQ(value("pw"), "hunter2");
    }
  }
  // A ref whose element was removed types nothing either.
  prepare({"", kPasswordFocused, "", "", kSecureField});
  patch(R"([{"op": "remove", "path": "/apps/0/windows/0/children/0"}])");
  EXPECT_EQ(errorOf("type", args(R"({"snapshotId": "{form}", "ref": "e1", "text": "hunter2"})")),
            notInWindow("e1"));
  EXPECT_EQ(posted(), Lines{});
}

TEST_F(SafetyTest, TheDemoSignInButtonPassesNoKeystrokesToThePasswordField) {
  // The demo's Settings window has its password field focused; its Sign In button takes no
  // focus and no text.
  load(platform::sim::demoScene());
  ASSERT_EQ(snapshot("com.example.Settings"), "s1");
  ASSERT_EQ(ref("Sign In"), "e17");
  sim().clearEvents();
  EXPECT_EQ(errorOf("type", R"({"app": {"mac": "com.example.Settings"}, "snapshotId": "s1",
                                "ref": "e17", "text": "pw"})"),
            kSecureField);
  EXPECT_EQ(posted(), Lines{});
  EXPECT_EQ(value("password"), "hunter2");
}

// The boundary belongs to the quiet side: 2.99 s is refused in the table above, 3.0 s passes here.
TEST_F(SafetyTest, TheUserCountsAsQuietFromThreeSeconds) {
  Refusal r{"", R"([{"op": "replace", "path": "/system/idleSeconds", "value": 3.0}])", "", "",
            kUserActive};
  // Only the patch of this row is used; the operation, arguments and error are fillers.
  prepare(r);
  EXPECT_EQ(methodOf(run("click", args(R"({"snapshotId": "{form}", "ref": "e2", "count": 2})"))),
            "pointer");
  // A double click is five events: one move, then a press and a release for each of the two
  // clicks.
  EXPECT_EQ(posted().size(), 5u);
}

// Kept out of the table because the raise comes before this refusal, so the log is not empty as
// the table demands.
TEST_F(SafetyTest, ACoveredPointIsRefusedUnlessItsOwnerIsIgnored) {
  prepare({"", "", "", "", kCovered});
  // The OK button lies under the Panel's floating window. The application is brought forward
  // before the point is tested, so the raise is all that happens.
  EXPECT_EQ(errorOf("click", args(R"({"snapshotId": "{form}", "ref": "e1", "count": 2})")),
            kCovered);
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(requests(), (Lines{"app AXFrontmost=true", "100 AXRaise"}));

  sim().clearEvents();
  EXPECT_EQ(methodOf(run("click", args(R"({"snapshotId": "{form}", "ref": "e1", "count": 2,
                                           "ignorePids": [20]})"))),
            "pointer");
  EXPECT_EQ(posted().size(), 5u);
  // The centre of OK is the window's origin (100, 50) plus the button's offset (300, 250) plus
  // half its size (40, 15), which gives (440, 315). State 2 marks the second click of the pair.
  EXPECT_EQ(posted().back(), "session 2 button 0 state 2 at 440,315");
}

}  // namespace
}  // namespace drivane
