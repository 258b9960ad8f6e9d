// The four actions: their accessibility paths, their input fallbacks, their arguments and
// their own errors.
#include "actions/actions.h"

#include <gtest/gtest.h>

#include "action_fixture.h"

namespace drivane {
namespace {

using Lines = std::vector<std::string>;

class ClickTest : public testing::ActionTest {};

TEST_F(ClickTest, ASingleLeftClickOnAnElementThatOffersPressIsAPress) {
  std::string id = snapshot();
  EXPECT_EQ(methodOf(run("click", at(id, "Agree"))), "ax");
  EXPECT_EQ(value("agree"), "1");
  EXPECT_EQ(requests(), (Lines{"agree AXPress"}));
  EXPECT_TRUE(posted().empty());  // the pointer did not move
  // "button" written as the empty string is the left button.
  EXPECT_EQ(methodOf(run("click", at(id, "Agree", R"("button": "", "count": 1.7)"))), "ax");
  EXPECT_EQ(value("agree"), "0");
}

TEST_F(ClickTest, AClickThroughAccessibilityGoesAheadWhileTheUserIsActive) {
  // Only the pointer fights the user: a press or a menu request moves nothing.
  std::string id = snapshot();
  patch(R"([{"op": "replace", "path": "/system/idleSeconds", "value": 0}])");
  EXPECT_EQ(methodOf(run("click", at(id, "Agree"))), "ax");
  EXPECT_EQ(methodOf(run("click", at(id, "More", R"("button": "right")"))), "ax");
  EXPECT_EQ(requests(), (Lines{"agree AXPress", "menu AXShowMenu"}));
  EXPECT_EQ(value("agree"), "1");
  EXPECT_EQ(errorOf("click", at(id, "Agree", R"("count": 2)"))->code(), "user_active");
}

TEST_F(ClickTest, OtherCountsAndTheMiddleButtonUseThePointer) {
  std::string id = snapshot();
  EXPECT_EQ(methodOf(run("click", at(id, "Agree", R"("count": 2)"))), "pointer");
  EXPECT_EQ(posted(),
            (Lines{"session 5 button 0 state 0 at 180,210", "session 1 button 0 state 1 at 180,210",
                   "session 2 button 0 state 1 at 180,210", "session 1 button 0 state 2 at 180,210",
                   "session 2 button 0 state 2 at 180,210"}));
  // The window was brought forward first; no accessibility press.
  EXPECT_EQ(requests().front(), "app AXFrontmost=true");
  sim().clearEvents();
  EXPECT_EQ(methodOf(run("click", at(id, "Agree", R"("button": "middle")"))), "pointer");
  EXPECT_EQ(posted(), (Lines{"session 5 button 2 state 0 at 180,210",
                             "session 25 button 2 state 1 at 180,210",
                             "session 26 button 2 state 1 at 180,210"}));
}

TEST_F(ClickTest, ARightClickOpensTheMenuThroughAccessibilityWhateverTheCount) {
  std::string id = snapshot();
  EXPECT_EQ(methodOf(run("click", at(id, "More", R"("button": "right", "count": 3)"))), "ax");
  EXPECT_EQ(requests(), (Lines{"menu AXShowMenu"}));
  EXPECT_TRUE(posted().empty());
  // Without the action (a check box has only AXPress), the right click is synthesised.
  sim().clearEvents();
  EXPECT_EQ(methodOf(run("click", at(id, "Agree", R"("button": "right")"))), "pointer");
  EXPECT_EQ(posted(),
            (Lines{"session 5 button 1 state 0 at 180,210", "session 3 button 1 state 1 at 180,210",
                   "session 4 button 1 state 1 at 180,210"}));
}

TEST_F(ClickTest, AnElementWithoutTheActionAndAPointAreClickedWithThePointer) {
  std::string id = snapshot();
  EXPECT_EQ(methodOf(run("click", at(id, "Hello"))), "pointer");
  EXPECT_EQ(posted().back(), "session 2 button 0 state 1 at 170,180");
  sim().clearEvents();
  // Image point (140, 260) at scale 2 is 70, 130 points into the window at (100, 50).
  EXPECT_EQ(methodOf(run("click", R"({"snapshotId": ")" + id + R"(", "x": 140, "y": 260})")),
            "pointer");
  EXPECT_EQ(posted().back(), "session 2 button 0 state 1 at 170,180");
}

TEST_F(ClickTest, FailedAccessibilityActionsAreReportedWithTheirCode) {
  std::string id = snapshot();
  EXPECT_EQ(errorOf("click", at(id, "Broken")),
            fail("internal", "Accessibility press failed (-25204)."));
  EXPECT_EQ(errorOf("click", at(id, "Broken", R"("button": "right")")),
            fail("internal", "Accessibility show menu failed (-25200)."));
  EXPECT_TRUE(posted().empty());
}

TEST_F(ClickTest, ArgumentsAreCheckedAfterTheTarget) {
  std::string id = snapshot();
  const HelperError badButton = fail("bad_request", "button must be left, right or middle.");
  for (const char* button : {R"("Left")", R"("LEFT")", R"("center")", R"(" left")"}) {
    SCOPED_TRACE(button);
    EXPECT_EQ(errorOf("click", at(id, "Agree", std::string(R"("button": )") + button)), badButton);
  }
  // A non-string button reads as absent: the left button.
  EXPECT_EQ(methodOf(run("click", at(id, "Agree", R"("button": 1)"))), "ax");
  // The target comes first: no reference, no point.
  EXPECT_EQ(errorOf("click", R"({"button": "Left"})"),
            fail("bad_request", "Give a ref or x and y from the last app_snapshot."));
  // A point outside the window fails before any event.
  sim().clearEvents();
  EXPECT_EQ(errorOf("click", R"({"snapshotId": ")" + id + R"(", "x": 800, "y": 10})"),
            fail("bad_request", "x and y are outside the window."));
  EXPECT_TRUE(changes().empty());
}

TEST_F(ClickTest, IgnoredPidsMustBeAListOfNumbers) {
  std::string id = snapshot();
  // The OK button lies under the Panel's window (pid 20). Count 2: the pointer path.
  struct Case {
    const char* ignorePids;
    bool clicked;
  };
  const Case kCases[] = {
      {"[20]", true},    {"[20.0, 3]", true},     {"[3, 20]", true},       {"[]", false},
      {"20", false},     {R"(["20"])", false},    {R"([20, "x"])", false}, {"[20, true]", false},
      {"[20.5]", false}, {"[4294967316]", false}, {"null", false},         {"{}", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ignorePids);
    sim().clearEvents();
    auto error =
        errorOf("click", at(id, "OK", std::string(R"("count": 2, "ignorePids": )") + c.ignorePids));
    if (c.clicked) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(posted().size(), 5u);
    } else {
      EXPECT_EQ(error,
                fail("covered", "Another window covers this point: the click was not made."));
      EXPECT_TRUE(posted().empty());
    }
  }
}

class TypeTest : public testing::ActionTest {};

TEST_F(TypeTest, SelectedTextIsSetWhenTheElementTakesIt) {
  std::string id = snapshot();
  EXPECT_EQ(methodOf(run("type", at(id, "Ann", R"("text": " Lee")"))), "ax");
  EXPECT_EQ(value("name"), "Ann Lee");
  EXPECT_EQ(requests(), (Lines{"name AXFocused=true", "name AXSelectedText=\" Lee\""}));
  EXPECT_TRUE(posted().empty());
}

TEST_F(TypeTest, WithoutAReferenceTheFocusedElementTakesTheText) {
  // A point only validates the target: the focused field gets the text, nothing is clicked.
  std::string id = snapshot();
  EXPECT_EQ(methodOf(run("type", R"({"snapshotId": ")" + id + R"(", "x": 140, "y": 260,
                                      "text": "!"})")),
            "ax");
  EXPECT_EQ(value("name"), "Ann!");
  EXPECT_EQ(methodOf(run("type", R"({"text": "?"})")), "ax");
  EXPECT_EQ(value("name"), "Ann!?");
  EXPECT_TRUE(posted().empty());
}

TEST_F(TypeTest, OtherwiseTheTextIsTypedAsKeystrokes) {
  std::string id = snapshot();
  // Nothing settable: keystrokes to the process, after focusing the element.
  EXPECT_EQ(methodOf(run("type", at(id, "Notes", R"("text": "hi")"))), "ax");
  EXPECT_EQ(requests().front(), "notes AXFocused=true");
  EXPECT_EQ(posted(),
            (Lines{"pid 10 10 key 0 flags 0x0 unit 104", "pid 10 11 key 0 flags 0x0 unit 104",
                   "pid 10 10 key 0 flags 0x0 unit 105", "pid 10 11 key 0 flags 0x0 unit 105"}));
  EXPECT_EQ(value("notes"), "hi");  // the desktop typed them into the focused area

  // Setting the selected text fails: keystrokes too.
  patch(R"([{"op": "add", "path": "/apps/0/windows/0/children/2/failingSets",
             "value": {"AXSelectedText": -25200}}])");
  sim().clearEvents();
  EXPECT_EQ(methodOf(run("type", at(id, "Ann", R"("text": "x")"))), "ax");
  EXPECT_EQ(posted().size(), 2u);

  // Focusing fails (a button takes no focus) and the outcome is not examined: the keystrokes
  // go to the field that has the focus.
  sim().clearEvents();
  EXPECT_EQ(methodOf(run("type", at(id, "OK", R"("text": "z")"))), "ax");
  EXPECT_EQ(requests().front(), "ok AXFocused=true");
  EXPECT_EQ(posted().size(), 2u);
  EXPECT_EQ(value("name"), "Annxz");

  // No focused element at all: keystrokes to the process.
  patch(R"([{"op": "add", "path": "/apps/0/focusedElement", "value": null}])");
  sim().clearEvents();
  EXPECT_EQ(methodOf(run("type", R"({"text": "y"})")), "ax");
  EXPECT_EQ(posted(),
            (Lines{"pid 10 10 key 0 flags 0x0 unit 121", "pid 10 11 key 0 flags 0x0 unit 121"}));
}

TEST_F(TypeTest, TheTextIsOneToTwoThousandCharactersCheckedFirst) {
  const HelperError badText = fail("bad_request", "text must be 1 to 2000 characters.");
  std::string thumbs;  // a thumb with a skin tone: one character, two code points
  for (int i = 0; i < 2000; ++i) thumbs += "\U0001F44D\U0001F3FD";
  EXPECT_EQ(methodOf(run("type", R"({"text": ")" + thumbs + "\"}")), "ax");
  EXPECT_EQ(methodOf(run("type", R"({"text": ")" + std::string(2000, 'a') + "\"}")), "ax");
  EXPECT_EQ(errorOf("type", R"({"text": ")" + std::string(2001, 'a') + "\"}"), badText);
  EXPECT_EQ(errorOf("type", R"({"text": ")" + thumbs + "a\"}"), badText);
  // Before anything else: even without an application.
  for (const char* args : {R"({"app": null})", R"({"app": null, "text": ""})",
                           R"({"app": null, "text": 5})", R"({"app": null, "text": ["a"]})"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(errorOf("type", args), badText);
  }
}

TEST_F(TypeTest, TheTextIsAtMostTenThousandUtf16Units) {
  // Each character is typed unit by unit: characters of many combining marks are bounded by
  // their units, before the characters are counted or anything is done.
  const HelperError tooLong = fail("bad_request", "text must be at most 10000 UTF-16 code units.");
  const auto marked = [](int marks) {
    std::string character = "a";
    for (int i = 0; i < marks; ++i) character += "\u0301";  // 2 bytes, 1 unit each
    return character;
  };
  const auto times = [](const std::string& part, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += part;
    return text;
  };
  struct Case {
    const char* label;
    std::string text;
    std::optional<HelperError> error;
  };
  const Case kCases[] = {
      {"2000 characters of 5 units", times(marked(4), 2000), std::nullopt},
      {"10000 units, in fewer characters", times(marked(99), 100), std::nullopt},
      {"10001 units", times(marked(4), 1999) + marked(5), tooLong},
      {"10001 units in one character", marked(10000), tooLong},
      {"2000 characters of 1000 units", times(marked(999), 2000), tooLong},
      {"2001 characters of 5 units", times(marked(4), 2000) + "b", tooLong},
      {"2001 characters of 4 units", times(marked(3), 2000) + "b",
       fail("bad_request", "text must be 1 to 2000 characters.")},
      {"5000 emoji, 10000 units", times("\U0001F600", 5000),
       fail("bad_request", "text must be 1 to 2000 characters.")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    json::Object request{{"app", json::Object{{"mac", "com.example.Form"}}}, {"text", c.text}};
    std::optional<HelperError> error;
    try {
      Ops::dispatch("type", Args(std::move(request)));
    } catch (const HelperError& e) {
      error = e;
    }
    EXPECT_EQ(error, c.error);
    if (c.error) {
      EXPECT_EQ(value("name"), "Ann");
      // Refused before the application is looked at.
      json::Object elsewhere{{"app", json::Object{{"mac", "com.example.Nothing"}}},
                             {"text", c.text}};
      try {
        Ops::dispatch("type", Args(std::move(elsewhere)));
      } catch (const HelperError& e) {
        EXPECT_EQ(e, *c.error);
      }
    }
    load(testing::kFormScene);
  }
}

class KeyTest : public testing::ActionTest {};

TEST_F(KeyTest, OneKeystrokeWithTheModifiersGoesToTheProcess) {
  std::string id = snapshot();
  EXPECT_EQ(methodOf(run("key", R"({"key": "k", "modifiers": ["CMD", "Shift"]})")), "ax");
  EXPECT_EQ(posted(),
            (Lines{"pid 10 10 key 40 flags 0x120000", "pid 10 11 key 40 flags 0x120000"}));
  // A reference only validates the target: the element is not focused.
  sim().clearEvents();
  EXPECT_EQ(methodOf(run("key", at(id, "Notes", R"("key": "Return")"))), "ax");
  EXPECT_EQ(posted(), (Lines{"pid 10 10 key 36 flags 0x0", "pid 10 11 key 36 flags 0x0"}));
  EXPECT_TRUE(requests().empty());
  // Modifiers given as one string instead of a list: none.
  sim().clearEvents();
  EXPECT_EQ(methodOf(run("key", R"({"key": "a", "modifiers": "cmd"})")), "ax");
  EXPECT_EQ(posted().front(), "pid 10 10 key 0 flags 0x0");
}

TEST_F(KeyTest, KeyAndModifierChecksComeBeforeTheTarget) {
  // The application is not running, yet the key's own errors are reported.
  const std::string gone = R"("app": {"mac": "com.example.Gone"})";
  EXPECT_EQ(errorOf("key", "{" + gone + "}"), fail("bad_request", "Missing key."));
  EXPECT_EQ(errorOf("key", "{" + gone + R"(, "key": ""})"), fail("bad_request", "Missing key."));
  EXPECT_EQ(errorOf("key", "{" + gone + R"(, "key": "q", "modifiers": ["CMD"]})"),
            fail("bad_request",
                 "This shortcut leaves the app (switch app, quit, lock, screenshot): refused."));
  EXPECT_EQ(errorOf("key", "{" + gone + R"(, "key": "a", "modifiers": ["Meta"]})"),
            fail("bad_request", "The meta key leaves the app: refused."));
  EXPECT_EQ(errorOf("key", "{" + gone + R"(, "key": "a", "modifiers": ["hyper"]})"),
            fail("bad_request", "Unknown modifier « hyper »."));
  EXPECT_EQ(errorOf("key", "{" + gone + R"(, "key": "ab"})"),
            fail("bad_request",
                 "Unknown key « ab »: use a name (enter, tab, escape…) or one character."));
  EXPECT_EQ(errorOf("key", "{" + gone + R"(, "key": "a"})"),
            fail("not_running", "The app is not running: use app_launch first."));
}

class ScrollTest : public testing::ActionTest {};

TEST_F(ScrollTest, OneWheelEventClampedToFiftyLines) {
  EXPECT_EQ(methodOf(run("scroll", R"({"dx": 500, "dy": -2.9})")), "ax");
  EXPECT_EQ(posted(), (Lines{"pid 10 22 wheels 2,-50,0 units 1 at 300,200"}));
  sim().clearEvents();
  run("scroll", R"({"dx": -1e30, "dy": 51})");
  EXPECT_EQ(posted(), (Lines{"pid 10 22 wheels -50,50,0 units 1 at 300,200"}));
}

TEST_F(ScrollTest, AReferenceWithNoAmountsIsScrolledIntoView) {
  std::string id = snapshot();
  EXPECT_EQ(methodOf(run("scroll", at(id, "Notes"))), "ax");
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(requests(), (Lines{"notes AXScrollToVisible"}));
  // With amounts, the wheel at the element's centre; a point with none, a wheel of 0, 0.
  sim().clearEvents();
  run("scroll", at(id, "Notes", R"("dy": 1)"));
  EXPECT_EQ(posted(), (Lines{"pid 10 22 wheels -1,0,0 units 1 at 220,250"}));
  sim().clearEvents();
  run("scroll", R"({"snapshotId": ")" + id + R"(", "x": 140, "y": 260})");
  EXPECT_EQ(posted(), (Lines{"pid 10 22 wheels 0,0,0 units 1 at 170,180"}));
}

TEST_F(ScrollTest, NeitherUserActivityNorSecureInputStopsIt) {
  patch(R"([{"op": "replace", "path": "/system/idleSeconds", "value": 0},
            {"op": "replace", "path": "/system/secureInput", "value": true}])");
  EXPECT_EQ(methodOf(run("scroll", R"({"dy": 1})")), "ax");
  EXPECT_EQ(posted().size(), 1u);
}

}  // namespace
}  // namespace drivane
