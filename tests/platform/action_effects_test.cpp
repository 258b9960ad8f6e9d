// Given a desktop, actions, attribute writes and posted events have their visible effects and
// are recorded in the event log.
#include <gtest/gtest.h>

#include "platform/platform_factory.h"
#include "support/sim_fixture.h"

namespace drivane::platform::sim {
namespace {

using drivane::testing::toJson;

// The tests here load a desktop written as JSON, act on it through the platform interfaces, then
// read back attributes, window order and logged events. This scene holds an element for each kind
// of effect, a label that refuses to be pressed and a button that fails. Patches address elements
// by position, so the order of the children counts: "name" is /apps/0/windows/0/children/5, and an
// element inserted before it would send those patches elsewhere.
constexpr const char* kSettings = R"({"apps": [
  {"pid": 1, "bundleId": "com.example.A", "active": true, "windows": [
    {"id": 10, "frame": [0, 0, 400, 300], "children": [
      {"id": "check", "role": "AXCheckBox", "value": 0},
      {"id": "switch", "role": "AXCheckBox", "subrole": "AXSwitch", "value": true},
      {"id": "tabs", "role": "AXTabGroup", "children": [
        {"id": "tab1", "role": "AXRadioButton", "subrole": "AXTabButton", "value": 1},
        {"id": "tab2", "role": "AXRadioButton", "subrole": "AXTabButton", "value": 0}]},
      {"id": "more", "role": "AXDisclosureTriangle", "expanded": false},
      {"id": "slider", "role": "AXSlider", "value": 50},
      {"id": "name", "role": "AXTextField", "value": "ab"},
      {"id": "notes", "role": "AXTextArea", "value": ""},
      {"id": "label", "role": "AXStaticText", "value": "x"},
      {"id": "broken", "role": "AXButton", "failingActions": {"AXPress": -25200}}]},
    {"id": 11, "frame": [50, 50, 200, 100]}]},
  {"pid": 2, "bundleId": "com.example.B", "windows": [{"id": 20}, {"id": 21, "minimized": true}]}]})";

// GoogleTest builds a new fixture for each test, so SetUp loads kSettings afresh and no test sees
// the presses or edits of another. Elements are looked up by their scene id at each call, not kept
// in the fixture.
class ActionEffects : public drivane::testing::SimTest {
 protected:
  void SetUp() override { load(kSettings); }
  Accessibility& ax() { return platform().accessibility(); }
  std::int32_t press(const char* id) { return ax().performAction(sim().element(id), "AXPress"); }
  // A failed read is reported here with the id and attribute, and an empty Value is returned,
  // since a helper with a result cannot use the ASSERT macros. The text and number helpers
  // dereference the typed value, so they must be asked only for an attribute that holds that type.
  Value value(const char* id, const char* attribute = "AXValue") {
    AXResult r = ax().copyAttributeValue(sim().element(id), attribute);
    EXPECT_EQ(r.error, kAXSuccess) << id << " " << attribute;
    return r.value.value_or(Value());
  }
  std::string text(const char* id) { return *value(id).get<std::string>(); }
  Number number(const char* id, const char* attribute = "AXValue") {
    return *value(id, attribute).get<Number>();
  }
};

// Each role has its own effect: a check box goes 0, 1, 0 over two presses, and a triangle changes
// AXExpanded instead of AXValue.
TEST_F(ActionEffects, PressingTogglesChecksSwitchesTabsAndTriangles) {
  EXPECT_EQ(press("check"), kAXSuccess);
  EXPECT_EQ(number("check"), Number::integer(1));
  press("check");
  EXPECT_EQ(number("check"), Number::integer(0));
  press("switch");
  EXPECT_EQ(number("switch"), Number::boolean(false));  // a boolean stays a boolean
  // Tabs of one group exclude each other: pressing tab2 sets it to 1 and also puts its sibling
  // tab1, which was 1, back to 0.
  press("tab2");
  EXPECT_EQ(number("tab2"), Number::integer(1));
  EXPECT_EQ(number("tab1"), Number::integer(0));
  press("more");
  EXPECT_EQ(number("more", "AXExpanded"), Number::boolean(true));
  // The slider moves by 10 for one increment, from 50 to 60.
  EXPECT_EQ(ax().performAction(sim().element("slider"), "AXIncrement"), kAXSuccess);
  EXPECT_EQ(number("slider"), Number::integer(60));
}

// Two refusals differ in kind: the label and the application element do not offer AXPress, while
// "broken" offers it but answers with the code its scene entry lists under failingActions.
TEST_F(ActionEffects, ActionsNotOfferedOrFailingAreRefused) {
  EXPECT_EQ(press("label"), kAXErrorActionUnsupported);
  EXPECT_EQ(press("broken"), kAXErrorFailure);
  EXPECT_EQ(ax().performAction(ax().applicationElement(1), "AXPress"), kAXErrorActionUnsupported);
  // Refused actions are logged too, so three attempts leave three entries. Index 1 is the press of
  // "broken", whose result is the scene's -25200.
  auto actions = events("action");
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(
      toJson(actions[1]),
      R"({"kind":"action","pid":1,"element":"broken","role":"AXButton","action":"AXPress","result":-25200,"t":0.0})");
}

TEST_F(ActionEffects, FocusingAndSettingSelectedTextEditTheField) {
  Element app = ax().applicationElement(1);
  EXPECT_EQ(ax().setAttributeValue(sim().element("name"), "AXFocused", Number::boolean(true)),
            kAXSuccess);
  // The focus is visible from both sides: the application names the field as its focused element,
  // and the field itself reports AXFocused.
  EXPECT_EQ(*ax().copyAttributeValue(app, "AXFocusedUIElement").value->get<Element>(),
            sim().element("name"));
  EXPECT_EQ(number("name", "AXFocused"), Number::boolean(true));
  // With no selection given in the scene, the text goes in at the end: "ab" becomes "abc" and is
  // not replaced by "c".
  EXPECT_EQ(ax().setAttributeValue(sim().element("name"), "AXSelectedText", Value("c")),
            kAXSuccess);
  EXPECT_EQ(text("name"), "abc");
  // Not settable on a label: refused, nothing changes.
  EXPECT_EQ(ax().setAttributeValue(sim().element("label"), "AXValue", Value("y")),
            kAXErrorAttributeUnsupported);
  EXPECT_EQ(text("label"), "x");
  // The refused write to the label counts as well, which makes three entries. Index 1 is the
  // AXSelectedText write.
  auto sets = events("set");
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(
      toJson(sets[1]),
      R"({"kind":"set","pid":1,"element":"name","role":"AXTextField","attribute":"AXSelectedText","value":"c","result":0,"t":0.0})");
}

// Follows one text area through nine keystrokes. A keystroke with unicode types that text; one
// without it goes by key code and flags, through the keyboard layout.
TEST_F(ActionEffects, KeystrokesToAProcessTypeIntoItsFocusedField) {
  // Keystrokes posted to a process name no element, so the focus set here decides which field
  // receives them.
  ax().setAttributeValue(sim().element("notes"), "AXFocused", Number::boolean(true));
  auto key = [&](std::u16string unicode, std::uint16_t code = 0, std::uint64_t flags = 0) {
    InputEvent down;
    down.type = EventType::KeyDown;
    down.keyCode = code;
    down.flags = flags;
    down.unicode = unicode;
    platform().input().postToProcess(1, down);
    // The key up copies the key down, unicode included, yet each character appears once in the
    // result: only the key down types.
    InputEvent up = down;
    up.type = EventType::KeyUp;
    platform().input().postToProcess(1, up);
  };
  key(u"H");
  key(u"i");
  key(u"\xd83d");  // an emoji arrives as two surrogate halves
  key(u"\xde00");
  key(u"", 36);           // Return: a line break in a text area
  key(u"", 0, 0x20000);   // the layout's "a" with Shift
  key(u"", 0, 0x100000);  // Command-A types nothing
  key(u"", 51);           // backspace
  // Code 11 is "b" in the default layout. Before it, the backspace took away the "A" typed with
  // Shift, so the text ends in a line break and "b".
  key(u"", 11);
  EXPECT_EQ(text("notes"), "Hi\U0001F600\nb");
  auto posted = events("event");
  // Nine keystrokes give eighteen entries, a down and an up each, including Command-A, which types
  // nothing.
  ASSERT_EQ(posted.size(), 18u);
  EXPECT_EQ(
      toJson(posted[0]),
      R"({"kind":"event","to":"process","pid":1,"type":"keyDown","typeCode":10,"location":[0.0,0.0],"button":0,"clickState":0,"keyCode":0,"flags":0,"unicode":[72],"scrollUnits":1,"wheel1":0,"wheel2":0,"wheel3":0,"t":0.0})");
}

TEST_F(ActionEffects, MouseEventsToTheSessionMoveThePointer) {
  InputEvent move;
  move.type = EventType::MouseMoved;
  move.location = {12.5, 40};
  platform().input().postToSession(move);
  EXPECT_EQ(platform().input().pointerLocation(), (Point{12.5, 40}));
  // The scene itself carries the new position, so code that reads the scene and code that asks the
  // input interface agree.
  EXPECT_EQ(toJson(*sim().scene().find("system")->find("pointer")), "[12.5,40.0]");
}

TEST_F(ActionEffects, RaisingAndActivatingReorderTheWindows) {
  // The stack runs from front to back and includes window 21 although it is minimized.
  EXPECT_EQ(sim().windowStack(), (std::vector<std::uint32_t>{10, 11, 20, 21}));
  // Raising moves one window: 11 passes 10 and becomes its application's focused window, while the
  // windows of application 2 stay where they are.
  EXPECT_EQ(ax().performAction(sim().window(11), "AXRaise"), kAXSuccess);
  EXPECT_EQ(sim().windowStack(), (std::vector<std::uint32_t>{11, 10, 20, 21}));
  EXPECT_EQ(
      *ax().copyAttributeValue(ax().applicationElement(1), "AXFocusedWindow").value->get<Element>(),
      sim().window(11));

  EXPECT_EQ(
      ax().setAttributeValue(ax().applicationElement(2), "AXFrontmost", Number::boolean(true)),
      kAXSuccess);
  // Making an application frontmost moves its windows as a block. 20 and 21 go ahead and keep
  // their order, and 11 stays before 10 from the earlier raise.
  EXPECT_EQ(sim().windowStack(), (std::vector<std::uint32_t>{20, 21, 11, 10}));
  auto apps = platform().workspace().runningApplications();
  EXPECT_FALSE(apps[0].active);
  EXPECT_TRUE(apps[1].active);
}

TEST_F(ActionEffects, UnminimizingRestoresAWindowToTheList) {
  // Asks the window server each time, so the two calls show the list before and after the change.
  // A minimized window is absent from this list, though windowStack() still holds it.
  auto listed = [&] {
    std::vector<std::uint32_t> ids;
    auto windows = platform().windowServer().onScreenWindows();
    for (const auto& info : *windows) ids.push_back(*info.number);
    return ids;
  };
  EXPECT_EQ(listed(), (std::vector<std::uint32_t>{10, 11, 20}));
  EXPECT_EQ(ax().setAttributeValue(sim().window(21), "AXMinimized", Number::boolean(false)),
            kAXSuccess);
  // A window can also be looked up as an element, under its number written as text.
  EXPECT_EQ(number("21", "AXMinimized"), Number::boolean(false));
  EXPECT_EQ(listed(), (std::vector<std::uint32_t>{10, 11, 20, 21}));
}

// Press and typing change the live desktop, and a later patch must build on that state. If patches
// started again from the loaded text, "check" would be back at 0 and "name" at "ab".
TEST_F(ActionEffects, ChangesMadeByTheDesktopSurviveALaterPatch) {
  press("check");
  ax().setAttributeValue(sim().element("name"), "AXSelectedText", Value("!"));
  Element check = sim().element("check");
  patch(R"([{"op": "replace", "path": "/system/idleSeconds", "value": 1}])");
  EXPECT_EQ(number("check"), Number::integer(1));
  EXPECT_EQ(text("name"), "ab!");
  EXPECT_EQ(check, sim().element("check"));  // the same element, still alive
  EXPECT_EQ(ax().copyAttributeValue(check, "AXValue").error, kAXSuccess);
}

TEST_F(ActionEffects, SelectedTextAndKeystrokesReplaceTheSelection) {
  // "name" reads "ab": select "b" (UTF-16 range 1, 1), then replace it.
  patch(R"([{"op": "add", "path": "/apps/0/windows/0/children/5/attributes",
             "value": {"AXSelectedTextRange": {"range": [1, 1]}}}])");
  // Replacing "b" at offset 1 with two characters gives "aXY" and leaves the caret at 1 + 2 = 3
  // with length 0.
  EXPECT_EQ(ax().setAttributeValue(sim().element("name"), "AXSelectedText", Value("XY")),
            kAXSuccess);
  EXPECT_EQ(text("name"), "aXY");
  // The selection is now the caret after the inserted text.
  EXPECT_EQ(*value("name", "AXSelectedTextRange").get<Range>(), (Range{3, 0}));

  // Keystrokes go in at the caret, and backspace takes the character before it, both halves
  // of an emoji at once.
  patch(R"([{"op": "replace", "path": "/apps/0/windows/0/children/5/attributes/AXSelectedTextRange",
             "value": {"range": [1, 0]}}])");
  // Setting AXSelectedText needed no focus, but the keystrokes below do.
  ax().setAttributeValue(sim().element("name"), "AXFocused", Number::boolean(true));
  // Posts the key down alone, which is enough to type.
  auto key = [&](std::u16string unicode, std::uint16_t code = 0) {
    InputEvent down;
    down.type = EventType::KeyDown;
    down.keyCode = code;
    down.unicode = unicode;
    platform().input().postToProcess(1, down);
  };
  key(u"\xd83d");
  key(u"\xde00");
  EXPECT_EQ(text("name"), "a\U0001F600XY");
  // The two halves went in at offsets 1 and 2, so the caret stands at 3. Removing a single UTF-16
  // unit would leave half an emoji behind; backspace removes both and gives "aXY" again.
  key(u"", 51);
  EXPECT_EQ(text("name"), "aXY");
  // A selection is deleted whole.
  patch(R"([{"op": "replace", "path": "/apps/0/windows/0/children/5/attributes/AXSelectedTextRange",
             "value": {"range": [0, 2]}}])");
  // With a selection, backspace deletes just that: units 0 and 1 of "aXY" go, and "Y" remains.
  key(u"", 51);
  EXPECT_EQ(text("name"), "Y");
  // Out-of-range selections are clamped to the text.
  patch(R"([{"op": "replace", "path": "/apps/0/windows/0/children/5/attributes/AXSelectedTextRange",
             "value": {"range": [7, 9]}}])");
  // "Y" has length 1, so the range (7, 9) shrinks to the caret at its end and the character is
  // appended.
  key(u"!");
  EXPECT_EQ(text("name"), "Y!");
}

// Child frames are relative to the window, even inside the sheet: with window 10 at (100, 100),
// "close" covers x 260 to 340 and y 260 to 284 on screen, so its centre is (300, 272). Click
// points in the tests are worked out this way and must follow any change of a frame. Pressing
// "close" removes the sheet that contains it; the patch of "bad" names an application that does
// not exist.
constexpr const char* kDialog = R"({"apps": [
  {"pid": 1, "bundleId": "com.example.A", "active": true, "windows": [
    {"id": 10, "frame": [100, 100, 400, 300], "children": [
      {"id": "agree", "role": "AXCheckBox", "value": 0, "frame": [10, 10, 100, 20]},
      {"id": "field", "role": "AXTextField", "value": "", "frame": [10, 40, 100, 20]},
      {"id": "off", "role": "AXButton", "enabled": false, "frame": [10, 70, 100, 20]},
      {"id": "sheet", "role": "AXSheet", "frame": [150, 0, 250, 200], "children": [
        {"id": "close", "role": "AXButton", "title": "Close", "frame": [160, 160, 80, 24],
         "onPress": [{"op": "remove", "path": "/apps/0/windows/0/children/3"}]},
        {"id": "bad", "role": "AXButton", "title": "Bad", "frame": [160, 120, 80, 24],
         "onPress": [{"op": "remove", "path": "/apps/7"}]}]}]}]},
  {"pid": 2, "bundleId": "com.example.B", "windows": [
    {"id": 20, "frame": [0, 0, 300, 200], "children": [
      {"id": "other", "role": "AXCheckBox", "value": 0, "frame": [10, 10, 100, 20]}]}]}],
  "otherWindows": [{"number": 1, "ownerPid": 88, "layer": 24, "bounds": [0, 0, 1440, 24]}]})";

class PressEffects : public drivane::testing::SimTest {
 protected:
  void SetUp() override { load(kDialog); }
  Accessibility& ax() { return platform().accessibility(); }
  // Unlike the value helper above, this one reports no failure itself: an error comes back as its
  // code in angle brackets, so that the caller's comparison fails and shows it. Numbers and
  // booleans come back as text, with true as "1".
  std::string valueOf(const char* id, const char* attribute = "AXValue") {
    AXResult r = ax().copyAttributeValue(sim().element(id), attribute);
    if (r.error != kAXSuccess || !r.value) return "<" + std::to_string(r.error) + ">";
    if (const auto* n = r.value->get<Number>()) return n->stringValue();
    if (const auto* t = r.value->get<std::string>()) return *t;
    return "<other>";
  }
  // Posts a press and a release with the same click state. Both are at `at` unless downAt moves
  // the press elsewhere, which makes the gesture a drag and not a click.
  void click(Point at, std::int64_t state = 1, std::optional<Point> downAt = std::nullopt) {
    InputEvent down;
    down.type = EventType::LeftMouseDown;
    down.location = downAt.value_or(at);
    down.clickState = state;
    platform().input().postToSession(down);
    InputEvent up = down;
    up.type = EventType::LeftMouseUp;
    up.location = at;
    platform().input().postToSession(up);
  }
};

TEST_F(PressEffects, AButtonRunsItsSceneChangeWhenPressed) {
  // Taken before the press, because the test needs a handle to an element that is about to
  // disappear.
  Element sheet = sim().element("sheet");
  EXPECT_EQ(ax().performAction(sim().element("close"), "AXPress"), kAXSuccess);
  // The sheet is gone: its handle is dead, and the window lists the three other elements.
  EXPECT_EQ(ax().copyAttributeValue(sheet, "AXRole").error, kAXErrorInvalidUIElement);
  EXPECT_EQ(
      ax().copyAttributeValue(sim().window(10), "AXChildren").value->get<ValueArray>()->size(), 3u);
  // Collects entries of all kinds, since their order matters: the action is logged first, then the
  // patch it caused.
  std::vector<std::string> log;
  for (const auto& entry : sim().events()) log.push_back(toJson(entry));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(
      log[0],
      R"({"kind":"action","pid":1,"element":"close","role":"AXButton","action":"AXPress","result":0,"t":0.0})");
  EXPECT_EQ(log[1], R"({"kind":"patch","source":"onPress","element":"close","t":0.0})");
}

TEST_F(PressEffects, AChangeThatDoesNotApplyIsLoggedAndChangesNothing) {
  // The press itself succeeds; the failure of its scene change is reported only in the log.
  EXPECT_EQ(ax().performAction(sim().element("bad"), "AXPress"), kAXSuccess);
  auto errors = events("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(
      toJson(errors[0]),
      R"({"kind":"error","source":"onPress","element":"bad","message":"<test scene>: onPress of bad: operation 0 (remove): no value at /apps/7","t":0.0})");
  EXPECT_TRUE(sim().element("sheet"));
}

TEST_F(PressEffects, ASingleLeftClickActsOnWhatLiesUnderThePointer) {
  // Window 10 is at (100, 100): the check box's centre is at (160, 120).
  click({160, 120});
  EXPECT_EQ(valueOf("agree"), "1");
  // A text field takes the focus.
  click({160, 150});
  EXPECT_EQ(valueOf("field", "AXFocused"), "1");
  // A disabled button and a double click's second click do nothing more.
  click({160, 180});
  // Had the second click of a double click acted too, the check box would have gone back to 0.
  click({160, 120}, 2);
  EXPECT_EQ(valueOf("agree"), "1");
  // Down and up at different places are no click.
  click({160, 120}, 1, Point{300, 300});
  EXPECT_EQ(valueOf("agree"), "1");
  // A button in the sheet runs its change.
  click({300, 272});
  EXPECT_FALSE(sim().element("sheet"));
  std::vector<std::string> clicks;
  for (const auto& entry : events("click")) clicks.push_back(toJson(entry));
  // Six gestures leave four entries: the double click's second click and the drag log no click,
  // while the click on the disabled button is logged with the effect "none".
  ASSERT_EQ(clicks.size(), 4u);
  EXPECT_EQ(
      clicks[0],
      R"({"kind":"click","location":[160.0,120.0],"pid":1,"window":10,"element":"agree","effect":"press","t":0.0})");
  EXPECT_EQ(
      clicks[2],
      R"({"kind":"click","location":[160.0,180.0],"pid":1,"window":10,"element":"off","effect":"none","t":0.0})");
}

// Clicking empty space in a window still raises it and activates its application, but only up to
// its own layer: the menu bar's layer 24 keeps it in front.
TEST_F(PressEffects, AClickBringsItsWindowAndApplicationForward) {
  // Window 20 of app 2 is behind window 10; at (50, 50) only window 20 lies.
  click({50, 50});
  EXPECT_EQ(sim().windowStack().front(), 1u);  // the menu bar stays above
  EXPECT_EQ(sim().windowStack()[1], 20u);
  EXPECT_TRUE(platform().workspace().runningApplications()[1].active);
  EXPECT_EQ(valueOf("other"), "0");  // (50, 50) is not on the check box
  // The menu bar takes a click without effect.
  click({700, 10});
  // The entry names the window but has no pid or element, as window 1 comes from otherWindows and
  // belongs to no application of the scene.
  EXPECT_EQ(toJson(events("click").back()),
            R"({"kind":"click","location":[700.0,10.0],"window":1,"effect":"none","t":0.0})");
}

}  // namespace
}  // namespace drivane::platform::sim

namespace drivane::platform::sim {
namespace {

// What docs/sim-scene.md says of raising among interleaved layers, of closing a window that
// holds the focused element, and of the reach of `answerDelay`.
class DesktopAnswers : public drivane::testing::SimTest {
 protected:
  // There is no SetUp here: each test loads a scene of its own before it uses this.
  Accessibility& ax() { return platform().accessibility(); }
};

TEST_F(DesktopAnswers, RaisingGoesBeforeTheFirstWindowOfTheSameOrALowerLayer) {
  // The stack interleaves layers: a normal window above a floating one, another below it.
  load(R"({"apps": [{"pid": 1, "windows": [{"id": 10}, {"id": 11}, {"id": 12, "layer": 3}]}],
           "otherWindows": [{"number": 30, "layer": 3}],
           "windowStack": [10, 30, 11, 12]})");
  // The first window at or below the layer of 11 is 10, at the very front, so 11 goes ahead of it.
  EXPECT_EQ(ax().performAction(sim().window(11), "AXRaise"), kAXSuccess);
  EXPECT_EQ(sim().windowStack(), (std::vector<std::uint32_t>{11, 10, 30, 12}));
  // Window 12 has layer 3, and 11 at the front is already lower, so 12 goes to the front. Looking
  // for the same layer only would have put it just before 30.
  EXPECT_EQ(ax().performAction(sim().window(12), "AXRaise"), kAXSuccess);
  EXPECT_EQ(sim().windowStack(), (std::vector<std::uint32_t>{12, 11, 10, 30}));
}

TEST_F(DesktopAnswers, ClosingAWindowMovesNeitherTheFocusedElementNorTheFocusedWindow) {
  load(R"({"apps": [{"pid": 1, "focusedElement": "field", "windows": [
             {"id": 10, "children": [{"id": "other", "role": "AXTextField"}]},
             {"id": 11, "children": [{"id": "field", "role": "AXTextField"}]}]}]})");
  const Element app = ax().applicationElement(1);
  // Raising makes 11 the focused window, and puts the order in the scene.
  EXPECT_EQ(ax().performAction(sim().window(11), "AXRaise"), kAXSuccess);
  // Reads the first application's entry in the scene, not the accessibility answer, because the
  // patches below are checked against what the scene names.
  const auto focusOf = [&](const char* key) {
    return testing::toJson(*sim().scene().find("apps")->asArray()[0].find(key));
  };
  EXPECT_EQ(focusOf("focusedWindow"), "11");
  EXPECT_EQ(testing::toJson(*sim().scene().find("windowStack")), "[11,10]");
  // Closing the window alone leaves the order and the focus naming what is gone: the change
  // is refused whole.
  for (const char* close : {
           R"([{"op": "remove", "path": "/apps/0/windows/1"}])",
           R"([{"op": "remove", "path": "/apps/0/windows/1"},
               {"op": "replace", "path": "/windowStack", "value": [10]}])",
           R"([{"op": "remove", "path": "/apps/0/windows/1"},
               {"op": "replace", "path": "/windowStack", "value": [10]},
               {"op": "replace", "path": "/apps/0/focusedWindow", "value": 10}])",
       }) {
    SCOPED_TRACE(close);
    // Each patch mends one more reference than the one before, and the last still leaves
    // focusedElement on the removed field. The unchanged stack shows that the operations before
    // the failure were not kept either.
    EXPECT_THROW(sim().applyPatch(close), SceneError);
    EXPECT_EQ(sim().windowStack(), (std::vector<std::uint32_t>{11, 10}));
  }
  // The change that closes it says where the focus goes: here nowhere, and the other window.
  sim().applyPatch(R"([{"op": "remove", "path": "/apps/0/windows/1"},
                       {"op": "replace", "path": "/windowStack", "value": [10]},
                       {"op": "replace", "path": "/apps/0/focusedElement", "value": null},
                       {"op": "replace", "path": "/apps/0/focusedWindow", "value": 10}])");
  EXPECT_EQ(ax().copyAttributeValue(app, "AXFocusedUIElement").error, kAXErrorNoValue);
  EXPECT_EQ(*ax().copyAttributeValue(app, "AXFocusedWindow").value->get<Element>(),
            sim().window(10));
}

// The delay shows as time passing on the platform's clock, so it is measured by comparing clock
// readings around the calls.
TEST_F(DesktopAnswers, AnAnswerDelayHoldsAttributeReadsOnly) {
  load(R"({"apps": [{"pid": 1, "windows": [{"id": 10, "children": [
             {"id": "slow", "role": "AXTextField", "value": "", "answerDelay": 2}]}]}]})");
  const Element slow = sim().element("slow");
  const double start = platform().clock().now();
  EXPECT_EQ(ax().copyActionNames(slow).error, kAXSuccess);
  EXPECT_EQ(ax().isAttributeSettable(slow, "AXValue").error, kAXSuccess);
  EXPECT_EQ(ax().setAttributeValue(slow, "AXFocused", Number::boolean(true)), kAXSuccess);
  // The result is ignored on purpose: only the time taken matters, whether or not a text field
  // offers the press.
  ax().performAction(slow, "AXPress");
  EXPECT_EQ(platform().clock().now(), start);
  ax().copyAttributeValue(slow, "AXValue");
  EXPECT_EQ(platform().clock().now(), start + 2);
  // Reading two attributes in one call waits once, not once for each: the clock goes from start +
  // 2 to start + 4.
  ax().copyMultipleAttributeValues(slow, {"AXRole", "AXValue"});
  EXPECT_EQ(platform().clock().now(), start + 4);
}

}  // namespace
}  // namespace drivane::platform::sim
