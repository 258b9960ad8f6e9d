// Permissions, session lock and secure input as the host and the guards see them.
#include "system/system_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/helper_error.h"
#include "platform/forwarding_platform.h"
#include "support/sim_fixture.h"

namespace drivane {
namespace {

using testing::toJson;

// The guard cases build their expected errors from these texts, so a change of wording in the
// server has to be made here too.
constexpr const char* kLocked =
    "The session is locked or the screen is asleep: nothing can be driven.";
constexpr const char* kNoAccessibility =
    "macOS has not granted Accessibility to « Velmora Drivane ». The user can grant it in "
    "Velmora > Settings > Computer use.";
constexpr const char* kNoScreen =
    "macOS has not granted Screen Recording to « Velmora Drivane ». The user can grant it in "
    "Velmora > Settings > Computer use.";
constexpr const char* kSecureInput =
    "A password field has secure input on (macOS): typing is paused. Ask the user to type it.";

// The error a guard throws, or none.
template <typename Guard>
std::optional<HelperError> thrownBy(Guard guard) {
  // Only HelperError is caught. Another exception type escapes to gtest and fails the test instead
  // of passing for "no error".
  try {
    guard();
  } catch (const HelperError& e) {
    return e;
  }
  return std::nullopt;
}

// No scene is loaded by default: fixture_ is null until a test calls load(), so that call comes
// before events() or a SystemState call. SystemState takes no platform argument and reads the
// runtime that load() made current.
class SystemStateTest : public testing::SimTest {};

TEST_F(SystemStateTest, HelloReportsEverythingInItsFixedShape) {
  load(R"({"system": {"accessibility": true, "screenRecording": false, "secureInput": true}})");
  // Compares serialised text, so the order of the keys is checked along with their values. The
  // scene gives no session, which reads as unlocked.
  EXPECT_EQ(toJson(SystemState::hello()),
            R"({"os":"mac","version":"1.0.0","display":"mac",)"
            R"("permissions":{"accessibility":true,"screenRecording":false},)"
            R"("locked":false,"secureInput":true})");

  // The opposite values, partly through defaults: screenRecording is left out and reads true,
  // secureInput is left out and reads false, and the null session makes locked true.
  load(R"({"system": {"accessibility": false, "session": null}})");
  EXPECT_EQ(toJson(SystemState::hello()),
            R"({"os":"mac","version":"1.0.0","display":"mac",)"
            R"("permissions":{"accessibility":false,"screenRecording":true},)"
            R"("locked":true,"secureInput":false})");
}

TEST_F(SystemStateTest, LockedFollowsTheSessionThenTheDisplay) {
  // The rows fix three rules. A session that is not a JSON object counts as locked, whatever it
  // holds. Inside an object only real booleans count: a lock flag of true or a console flag of
  // false locks. Otherwise the display decides, so the integers 1 and 0 give unlocked with the
  // display awake and locked with displayAsleep true.
  struct Case {
    const char* label;
    const char* system;
    bool locked;
  } cases[] = {
      {"default session", R"({})", false},
      {"no session information", R"({"session": null})", true},
      {"screen locked", R"({"session": {"CGSSessionScreenIsLocked": true}})", true},
      {"not on the console", R"({"session": {"kCGSSessionOnConsoleKey": false}})", true},
      {"unlocked on the console",
       R"({"session": {"CGSSessionScreenIsLocked": false, "kCGSSessionOnConsoleKey": true}})",
       false},
      {"lock flag as the integer 1 does not count",
       R"({"session": {"CGSSessionScreenIsLocked": 1}})", false},
      {"console flag as the integer 0 does not count",
       R"({"session": {"kCGSSessionOnConsoleKey": 0}})", false},
      {"lock flag as a string does not count",
       R"({"session": {"CGSSessionScreenIsLocked": "true"}})", false},
      {"empty session, display awake", R"({"session": {}})", false},
      {"session information that is a string", R"({"session": "unlocked"})", true},
      {"session information that is a list of dictionaries",
       R"({"session": [{"dictionary": {"CGSSessionScreenIsLocked": false}}]})", true},
      {"session information that is a number", R"({"session": 0})", true},
      {"empty session, display asleep", R"({"session": {}, "displayAsleep": true})", true},
      {"unlocked session, display asleep",
       R"({"session": {"CGSSessionScreenIsLocked": false, "kCGSSessionOnConsoleKey": true},
           "displayAsleep": true})",
       true},
      {"integer flags fall through to the display",
       R"({"session": {"CGSSessionScreenIsLocked": 1, "kCGSSessionOnConsoleKey": 0},
           "displayAsleep": true})",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row holds only the inner object; {"session": null} becomes {"system": {"session":
    // null}}. Loading inside the loop gives every row its own desktop.
    load(std::string(R"({"system": )") + c.system + "}");
    EXPECT_EQ(SystemState::locked(), c.locked);
  }
}

TEST_F(SystemStateTest, GuardsThrowTheirErrorsAndTheLockComesFirst) {
  // One expected result per guard, in the order they are called below; nullopt means the guard
  // returns without throwing. In the second row requireActionable reports the lock, while
  // requireAccessibility still reports the missing permission, since it does not look at the lock.
  // Missing screen recording and secure input each stop only their own guard, so requireActionable
  // passes in both rows.
  struct Case {
    const char* label;
    const char* system;
    std::optional<HelperError> actionable, accessibility, screen, secure;
  } cases[] = {
      {"all clear", R"({})", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"locked and not trusted: locked wins",
       R"({"accessibility": false, "session": {"CGSSessionScreenIsLocked": true}})",
       fail("locked", kLocked), fail("permission_accessibility", kNoAccessibility), std::nullopt,
       std::nullopt},
      {"display asleep", R"({"displayAsleep": true})", fail("locked", kLocked), std::nullopt,
       std::nullopt, std::nullopt},
      {"not trusted", R"({"accessibility": false})",
       fail("permission_accessibility", kNoAccessibility),
       fail("permission_accessibility", kNoAccessibility), std::nullopt, std::nullopt},
      {"no screen recording", R"({"screenRecording": false})", std::nullopt, std::nullopt,
       fail("permission_screen", kNoScreen), std::nullopt},
      {"secure input", R"({"secureInput": true})", std::nullopt, std::nullopt, std::nullopt,
       fail("secure_input", kSecureInput)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    load(std::string(R"({"system": )") + c.system + "}");
    // Comparing optionals covers both outcomes: an unexpected error differs from nullopt, and so
    // does a missing one from the expected error.
    EXPECT_EQ(thrownBy(SystemState::requireActionable), c.actionable);
    EXPECT_EQ(thrownBy(SystemState::requireAccessibility), c.accessibility);
    EXPECT_EQ(thrownBy(SystemState::requireScreenRecording), c.screen);
    EXPECT_EQ(thrownBy(SystemState::requireNoSecureInput), c.secure);
  }
}

// A desktop whose user enables something else than macOS's settings says what, in its own words;
// the refusal keeps its code, and the core's own text stays for a desktop that says nothing.
TEST_F(SystemStateTest, TheDesktopsAdviceReplacesTheRefusalText) {
  class Advising : public platform::ForwardingAccessibility {
   public:
    Advising(platform::Accessibility& target, std::string advice)
        : ForwardingAccessibility(target), advice_(std::move(advice)) {}
    std::string trustAdvice() override { return advice_; }

   private:
    std::string advice_;
  };
  for (const std::string advice : {"Enable the window list extension.", ""}) {
    SCOPED_TRACE(advice);
    load(R"({"system": {"accessibility": false}})",
         [&](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
           auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
           forwarding->replaceAccessibility<Advising>(advice);
           return forwarding;
         });
    const char* text = advice.empty() ? kNoAccessibility : advice.c_str();
    EXPECT_EQ(thrownBy(SystemState::requireAccessibility), fail("permission_accessibility", text));
    EXPECT_EQ(thrownBy(SystemState::requireActionable), fail("permission_accessibility", text));
  }
}

TEST_F(SystemStateTest, RequestPermissionsPromptsForWhatIsMissingAndRereads) {
  // Given prompts that grant: the answer shows both granted.
  load(R"({"system": {"accessibility": {"trusted": false, "promptGrants": true},
                      "screenRecording": {"allowed": false, "promptGrants": true}}})");
  // Both permissions start out denied, so true here can only come from reading them again after
  // the prompts; an answer built from the first reading would show false.
  EXPECT_EQ(toJson(SystemState::requestPermissions()),
            R"({"accessibility":true,"screenRecording":true})");
  auto prompts = events("prompt");
  // Stops the test on a wrong count, since the next lines index both entries. Accessibility is
  // expected first.
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].find("permission")->asString(), "accessibility");
  EXPECT_EQ(prompts[1].find("permission")->asString(), "screenRecording");

  // Given prompts the user has not answered yet: still missing.
  load(R"({"system": {"accessibility": false, "screenRecording": false}})");
  // A plain false has no promptGrants, so the second reading finds the same denial.
  EXPECT_EQ(toJson(SystemState::requestPermissions()),
            R"({"accessibility":false,"screenRecording":false})");

  // Given both granted: no prompt is shown, and screen capture is not even asked for.
  load(R"({})");
  EXPECT_EQ(toJson(SystemState::requestPermissions()),
            R"({"accessibility":true,"screenRecording":true})");
  // An empty log passes too. An accessibility entry is allowed as long as it says that nothing was
  // shown, while a screenRecording entry fails the first check.
  for (const json::Value& prompt : events("prompt")) {
    SCOPED_TRACE(toJson(prompt));
    EXPECT_EQ(prompt.find("permission")->asString(), "accessibility");
    EXPECT_FALSE(prompt.find("shown")->asBool());
  }
}

}  // namespace
}  // namespace drivane
