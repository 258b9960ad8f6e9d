// Event synthesis: the events of clicks, keys, text and scrolling with their fields, order,
// destinations and pauses on the platform clock; the user-quiet rule; held input.
#include "input/input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/helper_error.h"
#include "platform/forwarding_platform.h"
#include "server/cancel_flag.h"
#include "support/error_of.h"
#include "support/posted_events.h"
#include "support/sim_fixture.h"

namespace drivane {
namespace {

using Lines = std::vector<std::string>;
using testing::posted;

using testing::errorOf;

// Expected errors are compared whole, code and message alike, with what errorOf returns, so
// rewording a message in the input code fails these tests too.
const HelperError kCancelled = fail("cancelled", "Stopped by the user.");
const HelperError kSecureInput =
    fail("secure_input",
         "A password field has secure input on (macOS): typing is paused. Ask the user to type "
         "it.");

// Each test starts on a simulated desktop with one application, pid 7, and one window. Tests that
// must intercept the platform call load again with a wrapper. That replaces the desktop, so their
// counts of posted events start again from zero.
class InputTest : public testing::SimTest {
 protected:
  void SetUp() override { load(R"({"apps": [{"pid": 7, "windows": [{"id": 1}]}]})"); }
  double now() { return platform().clock().now(); }
  // The log's times of the posted events, in milliseconds since the desktop started.
  std::vector<long> times() {
    std::vector<long> out;
    for (const json::Value& event : events("event")) {
      // Event times are in seconds as floating point. Rounding rather than truncating keeps a
      // value such as 15.9999 from being read as 15.
      out.push_back(std::lround(event.find("t")->asDouble() * 1000));
    }
    return out;
  }
};

TEST_F(InputTest, AClickMovesThenPressesAndReleasesWithPausesOfEightMilliseconds) {
  const double start = now();
  Input::click({60, 40}, 0, 2);
  EXPECT_EQ(posted(sim()),
            (Lines{"session 5 button 0 state 0 at 60,40", "session 1 button 0 state 1 at 60,40",
                   "session 2 button 0 state 1 at 60,40", "session 1 button 0 state 2 at 60,40",
                   "session 2 button 0 state 2 at 60,40"}));
  // The last release is at 32 ms but the clock ends at 40, so a pause follows every event, the
  // final one included. The state field is 0 for the move, then the number of the click, which is
  // how the second press reads as part of a double click.
  EXPECT_EQ(times(), (std::vector<long>{0, 8, 16, 24, 32}));
  EXPECT_NEAR(now() - start, 0.040, 1e-9);  // 8 ms plus 16 ms a click
  EXPECT_EQ(platform().input().pointerLocation(), (platform::Point{60, 40}));
  // A press is recorded as held until its release. An entry left behind here would make a later
  // releaseAll post a second release for a button that is already up.
  EXPECT_TRUE(Input::held().current().buttons.empty());
}

TEST_F(InputTest, ButtonsPickTheirEventTypesAndCountsAreClampedToOneToThree) {
  struct Case {
    std::uint32_t button;
    std::int64_t count;
    Lines expected;
  };
  // Counts of 0 and -4 still give one click, while 5 and the largest 64-bit value give three. The
  // extreme value matters: narrowed to 32 bits before clamping it would become -1 and yield one
  // click instead of three.
  const Case kCases[] = {
      {0,
       0,
       {"session 5 button 0 state 0 at 1,2", "session 1 button 0 state 1 at 1,2",
        "session 2 button 0 state 1 at 1,2"}},
      {0,
       -4,
       {"session 5 button 0 state 0 at 1,2", "session 1 button 0 state 1 at 1,2",
        "session 2 button 0 state 1 at 1,2"}},
      {1,
       1,
       {"session 5 button 1 state 0 at 1,2", "session 3 button 1 state 1 at 1,2",
        "session 4 button 1 state 1 at 1,2"}},
      {2,
       1,
       {"session 5 button 2 state 0 at 1,2", "session 25 button 2 state 1 at 1,2",
        "session 26 button 2 state 1 at 1,2"}},
      // Another button number uses the left button's types with its own number.
      {7,
       1,
       {"session 5 button 7 state 0 at 1,2", "session 1 button 7 state 1 at 1,2",
        "session 2 button 7 state 1 at 1,2"}},
      {0,
       5,
       {"session 5 button 0 state 0 at 1,2", "session 1 button 0 state 1 at 1,2",
        "session 2 button 0 state 1 at 1,2", "session 1 button 0 state 2 at 1,2",
        "session 2 button 0 state 2 at 1,2", "session 1 button 0 state 3 at 1,2",
        "session 2 button 0 state 3 at 1,2"}},
      {0,
       std::numeric_limits<std::int64_t>::max(),
       {"session 5 button 0 state 0 at 1,2", "session 1 button 0 state 1 at 1,2",
        "session 2 button 0 state 1 at 1,2", "session 1 button 0 state 2 at 1,2",
        "session 2 button 0 state 2 at 1,2", "session 1 button 0 state 3 at 1,2",
        "session 2 button 0 state 3 at 1,2"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.button) + " x" + std::to_string(c.count));
    // All cases share one desktop, so the log is emptied before each one and the comparison sees
    // only that case's events.
    sim().clearEvents();
    Input::click({1, 2}, c.button, c.count);
    EXPECT_EQ(posted(sim()), c.expected);
  }
}

TEST_F(InputTest, AKeyIsADownAndAnUpWithTheFlagsToTheProcess) {
  const double start = now();
  Input::key(36, 0x120000, 7);
  // Keys are addressed to the process, whereas clicks go to the session. The flags travel on both
  // the down and the up; 0x120000 is the mask that Keys::flags gives for cmd with shift.
  EXPECT_EQ(posted(sim()),
            (Lines{"pid 7 10 key 36 flags 0x120000", "pid 7 11 key 36 flags 0x120000"}));
  EXPECT_EQ(times(), (std::vector<long>{0, 8}));
  EXPECT_NEAR(now() - start, 0.016, 1e-9);
  EXPECT_TRUE(Input::held().current().keys.empty());
}

TEST_F(InputTest, TextIsOneKeystrokePerUtf16Unit) {
  // A letter and an emoji outside the Basic Multilingual Plane: three keystrokes.
  Input::text("a\U0001F600", 7);
  // The key code stays 0 and the unit carries the character. U+1F600 needs a surrogate pair:
  // 0x1F600 - 0x10000 = 0xF600, which splits into 0xD83D (55357) and 0xDE00 (56832). Each half
  // gets its own down and up, so three units make six events.
  EXPECT_EQ(posted(sim()),
            (Lines{"pid 7 10 key 0 flags 0x0 unit 97", "pid 7 11 key 0 flags 0x0 unit 97",
                   "pid 7 10 key 0 flags 0x0 unit 55357", "pid 7 11 key 0 flags 0x0 unit 55357",
                   "pid 7 10 key 0 flags 0x0 unit 56832", "pid 7 11 key 0 flags 0x0 unit 56832"}));
  EXPECT_EQ(times(), (std::vector<long>{0, 8, 16, 24, 32, 40}));
  sim().clearEvents();
  Input::text("", 7);
  EXPECT_TRUE(posted(sim()).empty());
}

// Counts the secure-input queries and turns secure input on at the query numbered `onAt`.
class CountingKeyboard : public platform::ForwardingKeyboard {
 public:
  CountingKeyboard(platform::Keyboard& target, int onAt)
      : ForwardingKeyboard(target), onAt_(onAt) {}
  // The counter is raised before the comparison, so queries are numbered from 1 and an onAt of 0
  // never matches. The answer is true for that single query only, and the wrapped keyboard is not
  // consulted.
  bool secureInputEnabled() override { return ++queries == onAt_; }
  int queries = 0;

 private:
  int onAt_;
};

TEST_F(InputTest, TextChecksSecureInputBeforeEveryTwentiethUnit) {
  // Non-owning: the counting keyboard belongs to the forwarding platform handed to load. Each call
  // of wrap installs a new one and redirects this pointer, so it must be read before the next wrap
  // to learn about the current run.
  CountingKeyboard* keyboard = nullptr;
  auto wrap = [&](int onAt) {
    load(R"({"apps": [{"pid": 7, "windows": [{"id": 1}]}]})",
         [&, onAt](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
           auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
           keyboard = &forwarding->replaceKeyboard<CountingKeyboard>(onAt);
           return std::unique_ptr<platform::Platform>(std::move(forwarding));
         });
  };
  // 45 units: checks before units 0, 20 and 40.
  wrap(0);
  Input::text(std::string(45, 'x'), 7);
  EXPECT_EQ(keyboard->queries, 3);
  EXPECT_EQ(posted(sim()).size(), 90u);

  // Secure input comes on before unit 20: the first 20 units stay typed, nothing after.
  wrap(2);
  EXPECT_EQ(errorOf([] { Input::text(std::string(45, 'x'), 7); }), kSecureInput);
  // The first query, before unit 0, passes and the second, before unit 20, refuses. Twenty units
  // at a down and an up each give 40 events.
  EXPECT_EQ(posted(sim()).size(), 40u);

  // On from the start: nothing is posted.
  wrap(1);
  EXPECT_EQ(errorOf([] { Input::text("x", 7); }), kSecureInput);
  EXPECT_TRUE(posted(sim()).empty());
}

// Records where the desktop hears a text begin and end, counted in posted keystroke events,
// and sets the cancel flag after the event numbered `cancelAfter` (0: never).
class TextBrackets : public platform::ForwardingInputEvents {
 public:
  TextBrackets(platform::InputEvents& target, int cancelAfter)
      : ForwardingInputEvents(target), cancelAfter_(cancelAfter) {}
  // The event is forwarded before it is counted and before the flag is raised, so the event
  // numbered cancelAfter is already delivered when the cancel arrives. With 4 that is the up of
  // the second unit, and typing stops before the third.
  void postToProcess(std::int32_t pid, const platform::InputEvent& event) override {
    ForwardingInputEvents::postToProcess(pid, event);
    if (++posts_ == cancelAfter_) cancelFlag().set();
  }
  // The size is in UTF-16 units, not characters. The call is logged before it is forwarded, with
  // the number of events posted so far, which shows whether the announcement came ahead of the
  // first keystroke.
  void beginText(const std::u16string& units) override {
    calls.push_back("begin " + std::to_string(units.size()) + " units after " +
                    std::to_string(posts_));
    ForwardingInputEvents::beginText(units);
  }
  void endText() override {
    calls.push_back("end after " + std::to_string(posts_));
    ForwardingInputEvents::endText();
  }
  Lines calls;

 private:
  int cancelAfter_;
  int posts_ = 0;
};

TEST_F(InputTest, TheDesktopHearsTheWholeTextFirstAndItsEndHoweverItEnds) {
  struct Case {
    const char* what;
    std::string text;
    int cancelAfter;
    int secureAt;
    std::optional<HelperError> error;
    Lines calls;
  };
  // The text "a", emoji, "b" counts 1 + 2 + 1 = 4 units and therefore 8 events. In the two failing
  // cases the end is still expected exactly once: every begin must be paired with an end, even
  // when an error leaves Input::text, and even when secure input refuses before anything is typed.
  const Case kCases[] = {
      {"typed whole", "a\U0001F600b", 0, 0, std::nullopt, {"begin 4 units after 0", "end after 8"}},
      {"cancelled after the second unit",
       "abcdef",
       4,
       0,
       kCancelled,
       {"begin 6 units after 0", "end after 4"}},
      {"refused before the first unit",
       "abc",
       0,
       1,
       kSecureInput,
       {"begin 3 units after 0", "end after 0"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TextBrackets* input = nullptr;
    load(R"({"apps": [{"pid": 7, "windows": [{"id": 1}]}]})",
         [&](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
           auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
           // The wrapper is owned by the forwarding platform, so this pointer is good only until
           // the next load replaces that platform.
           input = &forwarding->replaceInput<TextBrackets>(c.cancelAfter);
           forwarding->replaceKeyboard<CountingKeyboard>(c.secureAt);
           return std::unique_ptr<platform::Platform>(std::move(forwarding));
         });
    EXPECT_EQ(errorOf([&] { Input::text(c.text, 7); }), c.error);
    EXPECT_EQ(input->calls, c.calls);
    // The flag is reached through a free function rather than through the desktop, so it is
    // cleared by hand before the next case.
    cancelFlag().clear();
  }
}

TEST_F(InputTest, AScrollIsOneWheelEventWithNegatedAmountsAndNoPause) {
  const double start = now();
  Input::scroll({60, 40}, 3, -2, 7);
  // The amounts change sign and also places: the second argument, -2, becomes the first wheel
  // value 2, and the first argument, 3, becomes the second wheel value -3.
  EXPECT_EQ(posted(sim()), (Lines{"pid 7 22 wheels 2,-3,0 units 1 at 60,40"}));
  // Exact equality of doubles is right here, because without a pause the simulated clock does not
  // advance at all.
  EXPECT_EQ(now(), start);
}

// A desktop where events stop reaching the process after `reachable` of them (the focus or
// the pointer moved to another application), and which cannot type `untypable` characters.
class ElsewhereInput : public platform::ForwardingInputEvents {
 public:
  ElsewhereInput(platform::InputEvents& target, int reachable, char16_t untypable)
      : ForwardingInputEvents(target), reachable_(reachable), untypable_(untypable) {}
  // This counts questions, not posted events. A keystroke asks once and then posts both its down
  // and its up, so a reachable of 1 lets a whole key through as two events, and 2 lets two text
  // units through as four.
  bool reaches(std::int32_t, const platform::InputEvent&) override { return asked_++ < reachable_; }
  // Gives the index of the first occurrence in the UTF-16 text, or nothing when the character is
  // absent.
  std::optional<std::size_t> untypable(const std::u16string& units) override {
    std::size_t at = units.find(untypable_);
    if (at == std::u16string::npos) return std::nullopt;
    return at;
  }

 private:
  int reachable_;
  char16_t untypable_;
  int asked_ = 0;
};

TEST_F(InputTest, KeysTextAndWheelsArePostedOnlyWhileTheyReachTheProcess) {
  const HelperError keysElsewhere =
      fail("covered",
           "Another app has the keyboard focus: nothing was typed. Use app_launch to bring this "
           "app to the front.");
  const HelperError wheelElsewhere =
      fail("covered", "Another window covers this point: the scroll was not made.");
  struct Case {
    const char* what;
    int reachable;
    std::function<void()> act;
    std::optional<HelperError> error;
    std::size_t posted;
  };
  // Losing the focus never splits a keystroke: the posted counts for keys and text are even, and
  // text that stops midway keeps the units already typed. A wheel is a single event, so it is
  // either posted or not.
  const Case kCases[] = {
      {"a key while the focus is elsewhere", 0, [] { Input::key(0, 0, 7); }, keysElsewhere, 0},
      {"a key with the focus", 1, [] { Input::key(0, 0, 7); }, std::nullopt, 2},
      {"text whose focus leaves after two units", 2, [] { Input::text("abcd", 7); }, keysElsewhere,
       4},
      {"a wheel over another window", 0,
       [] {
         Input::scroll({60, 40}, 0, 1, 7);
       },
       wheelElsewhere, 0},
      {"a wheel over the process's window", 1,
       [] {
         Input::scroll({60, 40}, 0, 1, 7);
       },
       std::nullopt, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    load(R"({"apps": [{"pid": 7, "windows": [{"id": 1}]}]})",
         [&](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
           auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
           // The null character stands in none of the texts typed here, so only the reach can
           // cause a failure.
           forwarding->replaceInput<ElsewhereInput>(c.reachable, u'\0');
           return std::unique_ptr<platform::Platform>(std::move(forwarding));
         });
    EXPECT_EQ(errorOf(c.act), c.error);
    EXPECT_EQ(posted(sim()).size(), c.posted);
    EXPECT_TRUE(Input::held().current().keys.empty());
  }
}

TEST_F(InputTest, TextWithACharacterTheKeyboardCannotTypeFailsBeforeAnyKeystroke) {
  load(R"({"apps": [{"pid": 7, "windows": [{"id": 1}]}]})",
       [&](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
         auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
         // A reach of 1000 is far above the few keystrokes typed, which leaves the character as
         // the only possible cause of failure.
         forwarding->replaceInput<ElsewhereInput>(1000, u'\u00e9');
         return std::unique_ptr<platform::Platform>(std::move(forwarding));
       });
  // The refused character is at index 3, yet "abc" is not typed either: the whole text is examined
  // before the first keystroke. Checking unit by unit would leave a partial text behind.
  EXPECT_EQ(
      errorOf([] { Input::text("abc\u00e9d", 7); }),
      fail("bad_request", "This keyboard cannot type the character U+00E9: nothing was typed."));
  EXPECT_TRUE(posted(sim()).empty());
  // The same desktop accepts the text without that character, four units as eight events, so the
  // refusal leaves no state that blocks later typing.
  EXPECT_EQ(errorOf([] { Input::text("abcd", 7); }), std::nullopt);
  EXPECT_EQ(posted(sim()).size(), 8u);
}

TEST_F(InputTest, TheUserIsActiveForLessThanThreeSecondsOfIdleness) {
  const HelperError active =
      fail("user_active", "The user is using the mouse or keyboard: try again in a few seconds.");
  // The limit is strict: 2.99 seconds still counts as active, and exactly 3.0, in the next loop,
  // is quiet.
  for (double idle : {0.0, 1.0, 2.99}) {
    SCOPED_TRACE(idle);
    patch(R"([{"op": "replace", "path": "/system/idleSeconds", "value": )" + std::to_string(idle) +
          "}]");
    EXPECT_EQ(errorOf([] { Input::requireUserQuiet(); }), active);
  }
  for (double idle : {3.0, 3.01, 600.0}) {
    SCOPED_TRACE(idle);
    patch(R"([{"op": "replace", "path": "/system/idleSeconds", "value": )" + std::to_string(idle) +
          "}]");
    EXPECT_EQ(errorOf([] { Input::requireUserQuiet(); }), std::nullopt);
  }
  EXPECT_EQ(Input::secondsSinceUserInput(), 600.0);
}

class NotANumberIdle : public platform::ForwardingInputEvents {
 public:
  using ForwardingInputEvents::ForwardingInputEvents;
  // Every ordered comparison with NaN is false, so a rule written as "idle less than 3" lets it
  // pass. Rewriting the rule as "not at least 3" looks equivalent but would refuse it.
  double secondsSinceLastInput() override { return std::nan(""); }
};

TEST_F(InputTest, AnIdleTimeThatIsNotANumberPasses) {
  load("{}", [](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
    auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
    forwarding->replaceInput<NotANumberIdle>();
    return std::unique_ptr<platform::Platform>(std::move(forwarding));
  });
  EXPECT_EQ(errorOf([] { Input::requireUserQuiet(); }), std::nullopt);
}

TEST_F(InputTest, ACancelStopsAClickOnlyBeforeTheFirstClickAndBetweenClicks) {
  // The flag is set once for all three calls below. Each of them is refused, so reporting a cancel
  // does not clear the flag.
  cancelFlag().set();
  EXPECT_EQ(errorOf([] { Input::click({1, 2}, 0, 3); }), kCancelled);
  // The move is made; no button goes down.
  EXPECT_EQ(posted(sim()), (Lines{"session 5 button 0 state 0 at 1,2"}));
  sim().clearEvents();
  EXPECT_EQ(errorOf([] { Input::key(36, 0, 7); }), kCancelled);
  EXPECT_EQ(errorOf([] { Input::text("abc", 7); }), kCancelled);
  EXPECT_TRUE(posted(sim()).empty());
}

// Raises the cancel flag as the session hears the button's up of the click numbered `after`.
class CancelAtClick : public platform::ForwardingInputEvents {
 public:
  CancelAtClick(platform::InputEvents& target, std::int64_t after)
      : ForwardingInputEvents(target), after_(after) {}
  // Forwarding first means the release has been delivered when the flag goes up, so the cancel
  // falls between two clicks and never between a press and its release. Only the left button is
  // watched, which is the one the test uses.
  void postToSession(const platform::InputEvent& event) override {
    ForwardingInputEvents::postToSession(event);
    if (event.type == platform::EventType::LeftMouseUp && event.clickState == after_) {
      cancelFlag().set();
    }
  }

 private:
  std::int64_t after_;
};

TEST_F(InputTest, ACancelDuringAClickStopsTheNextOneButNotTheLast) {
  struct Case {
    std::int64_t count;
    std::int64_t cancelAt;  // the click during which the cancel arrives
    std::optional<HelperError> error;
    std::size_t events;
  };
  // The expected totals are one move plus two events for each click made: 3 for one click, 5 for
  // two, 7 for three. Three clicks cancelled during the second thus give 1 + 2 * 2 = 5.
  const Case kCases[] = {
      {1, 1, std::nullopt, 3},  // nothing is left to stop: the click was made
      {3, 3, std::nullopt, 7},
      {2, 1, kCancelled, 3},  // the second click is not made
      {3, 2, kCancelled, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.count) + " clicks, cancel in click " +
                 std::to_string(c.cancelAt));
    load(R"({"apps": [{"pid": 7, "windows": [{"id": 1}]}]})",
         [&](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
           auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
           forwarding->replaceInput<CancelAtClick>(c.cancelAt);
           return std::unique_ptr<platform::Platform>(std::move(forwarding));
         });
    EXPECT_EQ(errorOf([&] { Input::click({60, 40}, 0, c.count); }), c.error);
    EXPECT_EQ(posted(sim()).size(), c.events);
    // Holds for the cancelled cases as well: a click that has begun is completed, so no button
    // stays down.
    EXPECT_TRUE(Input::held().current().buttons.empty());
    cancelFlag().clear();
  }
}

TEST_F(InputTest, ReleasingWithNothingHeldPostsNothing) {
  const double start = now();
  Input::releaseAll();
  EXPECT_TRUE(posted(sim()).empty());
  EXPECT_EQ(now(), start);
}

TEST_F(InputTest, ReleasingPostsButtonsThenKeysToTheSessionAtThePointer) {
  patch(R"([{"op": "replace", "path": "/system/pointer", "value": [300, 200]}])");
  // The presses are recorded out of order, key first and then buttons 1, 0, 2, so the sequence
  // expected below can only come from releaseAll: buttons by rising number, then keys.
  Input::held().pressKey(36);
  Input::held().pressButton(1);
  Input::held().pressButton(0);
  Input::held().pressButton(2);
  Input::releaseAll();
  EXPECT_EQ(posted(sim()),
            (Lines{"session 2 button 0 state 0 at 300,200", "session 4 button 1 state 0 at 300,200",
                   "session 26 button 2 state 0 at 300,200", "session 11 key 36 flags 0x0"}));
  EXPECT_EQ(times(), (std::vector<long>{0, 8, 16, 24}));
  // Releasing also empties the record. The second releaseAll below depends on it: it posts button
  // 0 alone, without repeating the earlier buttons or key 36.
  EXPECT_TRUE(Input::held().current().buttons.empty());
  EXPECT_TRUE(Input::held().current().keys.empty());

  // A pointer that cannot be read: the releases go to (0, 0).
  patch(R"([{"op": "replace", "path": "/system/pointer", "value": null}])");
  sim().clearEvents();
  Input::held().pressButton(0);
  Input::releaseAll();
  EXPECT_EQ(posted(sim()), (Lines{"session 2 button 0 state 0 at 0,0"}));
}

}  // namespace
}  // namespace drivane
