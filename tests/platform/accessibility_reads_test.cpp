// Given elements described in a scene, reads answer with exactly the kinds and failures the
// scene gives.
#include <gtest/gtest.h>

#include "support/sim_fixture.h"

namespace drivane::platform::sim {
namespace {

// Elements are named by their scene id and read through the platform's accessibility interface, so
// a test compares the JSON it loaded with what a caller of that interface gets.
class AccessibilityReads : public drivane::testing::SimTest {
 protected:
  Accessibility& ax() { return platform().accessibility(); }
  // Hands back the whole result, error and value, because the tests check both. Dereference the
  // value only where the scene surely supplies one.
  AXResult read(const std::string& id, const std::string& attribute) {
    return ax().copyAttributeValue(sim().element(id), attribute);
  }
};

TEST_F(AccessibilityReads, TypedValuesKeepTheirKind) {
  // Plain JSON strings, booleans, numbers and arrays map straight to value kinds. An object with
  // one key names a kind that JSON lacks, such as {"point": [1, 2]}. {"real": 1} is needed because
  // a bare 1 becomes an integer, as "i" shows.
  load(R"({"apps": [{"pid": 1, "windows": [{"id": 2, "children": [{"id": "e", "attributes": {
    "s": "text", "b": true, "i": 1, "r": 1.5, "forcedReal": {"real": 1},
    "p": {"point": [1, 2]}, "z": {"size": [3, 4]}, "rect": {"rect": [1, 2, 3, 4]},
    "range": {"range": [5, 6]}, "err": {"axError": -25212}, "o": {"opaque": "a date"},
    "list": ["a", 1], "d": {"dictionary": {"k": false}}, "ref": {"element": "e"},
    "win": {"window": 2}, "app": {"app": 1}}}]}]}]})");
  EXPECT_EQ(*read("e", "s").value->get<std::string>(), "text");
  EXPECT_EQ(*read("e", "b").value->get<Number>(), Number::boolean(true));
  EXPECT_EQ(*read("e", "i").value->get<Number>(), Number::integer(1));
  EXPECT_EQ(*read("e", "r").value->get<Number>(), Number::real(1.5));
  EXPECT_EQ(*read("e", "forcedReal").value->get<Number>(), Number::real(1));
  EXPECT_EQ(*read("e", "p").value->get<Point>(), (Point{1, 2}));
  EXPECT_EQ(*read("e", "z").value->get<Size>(), (Size{3, 4}));
  EXPECT_EQ(*read("e", "rect").value->get<Rect>(), (Rect{{1, 2}, {3, 4}}));
  EXPECT_EQ(*read("e", "range").value->get<Range>(), (Range{5, 6}));
  // The read succeeds here and the error code is the value itself. A read that fails is described
  // under "failing" instead, as in the next test.
  EXPECT_EQ(*read("e", "err").value->get<AXErrorValue>(), AXErrorValue{-25212});
  EXPECT_EQ(read("e", "o").value->get<OpaqueValue>()->description, "a date");
  EXPECT_EQ(read("e", "list").value->get<ValueArray>()->size(), 2u);
  EXPECT_EQ(*read("e", "d").value->get<Dictionary>()->at("k").get<Number>(),
            Number::boolean(false));
  // A reference may point back at the element that holds it, so following references can run in a
  // circle.
  EXPECT_EQ(*read("e", "ref").value->get<Element>(), sim().element("e"));
  EXPECT_EQ(*read("e", "win").value->get<Element>(), sim().window(2));
  EXPECT_EQ(*read("e", "app").value->get<Element>(), ax().applicationElement(1));
}

TEST_F(AccessibilityReads, MissingNullFailingAndEmptyAttributesAreTold) {
  load(R"({"apps": [{"pid": 1, "windows": [{"id": 2, "children": [{"id": "e", "title": null,
    "attributes": {"AXHelp": {"none": true}}, "failing": {"AXDescription": -25204}}]}]}]})");
  // Three ways to fail: AXValue is not in the scene at all, the title is there but null, and
  // AXDescription has a failure code of its own.
  EXPECT_EQ(read("e", "AXValue").error, kAXErrorAttributeUnsupported);
  EXPECT_EQ(read("e", "AXTitle").error, kAXErrorNoValue);
  EXPECT_EQ(read("e", "AXDescription").error, kAXErrorCannotComplete);
  // {"none": true} gives success without a value, so a caller has to check the value as well as
  // the error.
  AXResult empty = read("e", "AXHelp");
  EXPECT_EQ(empty.error, kAXSuccess);
  EXPECT_FALSE(empty.value);

  // The batch read puts placeholders where single reads would fail.
  AXResult batch = ax().copyMultipleAttributeValues(
      sim().element("e"), {"AXValue", "AXTitle", "AXDescription", "AXHelp", "AXChildren"});
  // The next line dereferences the value, so the test must stop here if the batch failed.
  ASSERT_EQ(batch.error, kAXSuccess);
  const ValueArray& values = *batch.value->get<ValueArray>();
  ASSERT_EQ(values.size(), 5u);
  // Answers stand in the order of the requested names, one for each, which is why failures fill a
  // slot instead of being left out.
  EXPECT_EQ(*values[0].get<AXErrorValue>(), AXErrorValue{kAXErrorAttributeUnsupported});
  EXPECT_EQ(*values[1].get<AXErrorValue>(), AXErrorValue{kAXErrorNoValue});
  EXPECT_EQ(*values[2].get<AXErrorValue>(), AXErrorValue{kAXErrorCannotComplete});
  // A single read of AXHelp succeeds without a value. In the array that case becomes a no-value
  // error, the same placeholder as for the null title.
  EXPECT_EQ(*values[3].get<AXErrorValue>(), AXErrorValue{kAXErrorNoValue});
  // The scene gives this element no children, yet AXChildren is an empty array and not an error.
  EXPECT_TRUE(values[4].get<ValueArray>()->empty());
}

TEST_F(AccessibilityReads, FramesAreRelativeToTheWindowAndFollowIt) {
  load(R"({"apps": [{"pid": 1, "windows": [{"id": 2, "frame": [100, 50, 400, 300],
    "children": [{"id": "b", "role": "AXButton", "frame": [10.25, 10.75, 20.5, 10]},
                 {"id": "exact", "attributes": {"AXPosition": {"point": [1, 1]}},
                  "frame": [5, 5, 5, 5]}]}]}]})");
  // The frame's origin is added to the window's: 100 + 10.25 = 110.25 and 50 + 10.75 = 60.75. The
  // size is passed on unchanged.
  EXPECT_EQ(*read("b", "AXPosition").value->get<Point>(), (Point{110.25, 60.75}));
  EXPECT_EQ(*read("b", "AXSize").value->get<Size>(), (Size{20.5, 10}));
  // An explicit AXPosition wins over the frame and is returned as written. The window's origin is
  // not added, which would give (101, 51).
  EXPECT_EQ(*read("exact", "AXPosition").value->get<Point>(), (Point{1, 1}));
  patch(R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [0, 0, 400, 300]}])");
  // Only the window's frame was patched. The child's position follows because it depends on the
  // window's present origin, now (0, 0).
  EXPECT_EQ(*read("b", "AXPosition").value->get<Point>(), (Point{10.25, 10.75}));
}

TEST_F(AccessibilityReads, BatchFailuresDeadElementsAndFailingActionNames) {
  load(R"({"apps": [{"pid": 1, "windows": [{"id": 2, "children": [
    {"id": "batch", "title": "x", "batchFails": true},
    {"id": "dead", "title": "x", "dead": true},
    {"id": "noActions", "actions": null},
    {"id": "button", "role": "AXButton"}]}]}]})");
  // The flag breaks the batch call alone; the single read of the same title below still succeeds,
  // so a caller can fall back to single reads.
  EXPECT_EQ(ax().copyMultipleAttributeValues(sim().element("batch"), {"AXTitle"}).error,
            kAXErrorCannotComplete);
  EXPECT_EQ(read("batch", "AXTitle").error, kAXSuccess);
  EXPECT_EQ(read("dead", "AXTitle").error, kAXErrorInvalidUIElement);
  EXPECT_EQ(ax().copyActionNames(sim().element("dead")).error, kAXErrorInvalidUIElement);
  // Null actions make the call fail, which differs from the invalid-element error of a dead
  // element.
  EXPECT_EQ(ax().copyActionNames(sim().element("noActions")).error, kAXErrorFailure);
  // The scene lists no actions for this button, so AXPress comes from its role.
  AXResult actions = ax().copyActionNames(sim().element("button"));
  ASSERT_EQ(actions.error, kAXSuccess);
  ASSERT_EQ(actions.value->get<ValueArray>()->size(), 1u);
  EXPECT_EQ(*actions.value->get<ValueArray>()->at(0).get<std::string>(), "AXPress");
}

TEST_F(AccessibilityReads, AReferenceListsTheSameElementTwice) {
  load(R"({"apps": [{"pid": 1, "windows": [{"id": 2, "children": [
    {"id": "shared", "title": "x"}, {"role": "AXGroup", "children": [{"ref": "shared"}]}]}]}]})");
  // Returns a copy of the array, since the result it is read from is a temporary that ends with
  // the statement.
  auto children = [&](const Element& e) {
    return *ax().copyAttributeValue(e, "AXChildren").value->get<ValueArray>();
  };
  auto top = children(sim().window(2));
  ASSERT_EQ(top.size(), 2u);
  auto inner = children(*top[1].get<Element>());
  ASSERT_EQ(inner.size(), 1u);
  // Both places give equal handles, so a walk over the children meets this element twice and
  // cannot treat each find as a new element.
  EXPECT_EQ(*inner[0].get<Element>(), *top[0].get<Element>());
  EXPECT_EQ(*inner[0].get<Element>(), sim().element("shared"));
}

TEST_F(AccessibilityReads, ImplicitIdsNameElementsByPosition) {
  load(R"({"apps": [{"pid": 1, "windows": [{"id": 7, "children": [
    {"role": "AXGroup", "children": [{"title": "first"}, {"title": "second"}]}]}]}]})");
  // The id is a path of positions counted from zero: window 7, its child 0, and that child's child
  // 1.
  EXPECT_EQ(*read("7/0/1", "AXTitle").value->get<std::string>(), "second");
  // A window's number written as text is the id of the window itself.
  EXPECT_EQ(sim().element("7"), sim().window(7));
}

TEST_F(AccessibilityReads, TheApplicationElementAnswersFromItsState) {
  load(R"({"apps": [
    {"pid": 1, "name": "One", "active": true, "windows": [
      {"id": 2, "minimized": true}, {"id": 3, "children": [{"id": "f", "focused": true}]}]},
    {"pid": 4, "focusedWindow": null, "windows": [{"id": 5}]},
    {"pid": 6, "terminated": true},
    {"pid": 8, "axError": -25204}]})");
  Element one = ax().applicationElement(1);
  EXPECT_EQ(*ax().copyAttributeValue(one, "AXRole").value->get<std::string>(), "AXApplication");
  EXPECT_EQ(*ax().copyAttributeValue(one, "AXTitle").value->get<std::string>(), "One");
  // The minimized window 2 still counts among the application's windows; it is only passed over
  // for the focus.
  EXPECT_EQ(ax().copyAttributeValue(one, "AXWindows").value->get<ValueArray>()->size(), 2u);
  // The first window that is not minimized is focused unless the scene says otherwise.
  EXPECT_EQ(*ax().copyAttributeValue(one, "AXFocusedWindow").value->get<Element>(),
            sim().window(3));
  EXPECT_EQ(*ax().copyAttributeValue(one, "AXFocusedUIElement").value->get<Element>(),
            sim().element("f"));
  EXPECT_EQ(*ax().copyAttributeValue(one, "AXFrontmost").value->get<Number>(),
            Number::boolean(true));
  // The null in the scene overrides the default, which would have picked window 5, as it is not
  // minimized.
  EXPECT_EQ(ax().copyAttributeValue(ax().applicationElement(4), "AXFocusedWindow").error,
            kAXErrorNoValue);
  EXPECT_EQ(ax().copyAttributeValue(ax().applicationElement(4), "AXFocusedUIElement").error,
            kAXErrorNoValue);
  // A terminated application, a pid that the scene does not have and an application with this
  // axError all give one code, so the code alone does not tell them apart.
  EXPECT_EQ(ax().copyAttributeValue(ax().applicationElement(6), "AXWindows").error,
            kAXErrorCannotComplete);
  EXPECT_EQ(ax().copyAttributeValue(ax().applicationElement(99), "AXWindows").error,
            kAXErrorCannotComplete);
  EXPECT_EQ(ax().copyAttributeValue(ax().applicationElement(8), "AXWindows").error,
            kAXErrorCannotComplete);
  // Handles from separate calls are equal when they stand for the same application, so they can be
  // compared without keeping the first one.
  EXPECT_EQ(ax().applicationElement(1), ax().applicationElement(1));
  EXPECT_FALSE(ax().applicationElement(1) == ax().applicationElement(4));
}

TEST_F(AccessibilityReads, WithoutAFocusedElementGivenTheFirstFlaggedOneInSceneOrderIsFocused) {
  // Not a window, not a flag that is no boolean, not a reference to another application's.
  load(R"({"apps": [
    {"pid": 1, "windows": [
      {"id": 2, "focused": true, "children": [
        {"id": "a", "focused": 1},
        {"id": "b", "children": [{"id": "c", "focused": false},
                                 {"id": "d", "attributes": {"AXFocused": true}}]},
        {"id": "e", "focused": true}]},
      {"id": 3, "children": [{"id": "f", "focused": true}]}]},
    {"pid": 4, "windows": [{"id": 5, "children": [{"ref": "f"}, {"id": "g", "focused": true}]}]},
    {"pid": 6, "windows": [{"id": 7, "focused": true, "children": [{"id": "h"}]}]}]})");
  auto focused = [&](std::int32_t pid) {
    return ax().copyAttributeValue(ax().applicationElement(pid), "AXFocusedUIElement");
  };
  // Window 2 is skipped as a window, "a" because its flag is the number 1, and "c" because its
  // flag is false. The search goes down into "b" before it goes on to "e", so "d" comes first. Its
  // flag counts although it is given as an attribute.
  EXPECT_EQ(*focused(1).value->get<Element>(), sim().element("d"));
  // The reference to "f" comes first but leads to an element of application 1, so "g" is taken.
  EXPECT_EQ(*focused(4).value->get<Element>(), sim().element("g"));
  // Only the window is flagged here, and the plain child "h" is not chosen in its place.
  EXPECT_EQ(focused(6).error, kAXErrorNoValue);
}

TEST_F(AccessibilityReads, WindowNumbersCanBeMissingZeroOrShared) {
  load(R"({"apps": [{"pid": 1, "windows": [
    {"id": 2}, {"id": 3, "axWindowId": 0}, {"id": 4, "axWindowId": null},
    {"id": 5, "axWindowId": 2}]}]})");
  // Without axWindowId the scene id is the window's number.
  EXPECT_EQ(ax().windowId(sim().window(2)).windowId, 2u);
  // Zero is reported as a success, so checking the error alone does not catch it; null is the case
  // that fails.
  EXPECT_EQ(ax().windowId(sim().window(3)).error, kAXSuccess);
  EXPECT_EQ(ax().windowId(sim().window(3)).windowId, 0u);
  EXPECT_EQ(ax().windowId(sim().window(4)).error, kAXErrorFailure);
  // Windows 2 and 5 both report 2, so this number need not single out one window.
  EXPECT_EQ(ax().windowId(sim().window(5)).windowId, 2u);
}

TEST_F(AccessibilityReads, WithoutTrustEveryCallIsRefused) {
  load(R"({"system": {"accessibility": false},
           "apps": [{"pid": 1, "windows": [{"id": 2, "title": "x"}]}]})");
  EXPECT_FALSE(ax().isProcessTrusted());
  // The scene has this application and its windows, so the refusal comes from the missing trust
  // alone. It has its own code, unlike that of an unknown application.
  EXPECT_EQ(ax().copyAttributeValue(ax().applicationElement(1), "AXWindows").error,
            kAXErrorAPIDisabled);
  EXPECT_EQ(ax().copyAttributeValue(sim().window(2), "AXTitle").error, kAXErrorAPIDisabled);
}

TEST_F(AccessibilityReads, SettableFollowsTheSceneAndTheRole) {
  load(R"({"apps": [{"pid": 1, "windows": [{"id": 2, "children": [
    {"id": "field", "role": "AXTextField"},
    {"id": "secure", "role": "AXTextField", "subrole": "AXSecureTextField"},
    {"id": "label", "role": "AXStaticText", "value": "x"},
    {"id": "custom", "role": "AXStaticText", "settable": ["AXValue"]}]}]}]})");
  auto settable = [&](const char* id, const char* attribute) {
    return ax().isAttributeSettable(sim().element(id), attribute);
  };
  // No "settable" list is given, so the role decides that selected text can be written.
  EXPECT_TRUE(settable("field", "AXSelectedText").flag);
  // The subrole narrows what the role allows: the selected text is closed, while the focus can
  // still be set.
  EXPECT_FALSE(settable("secure", "AXSelectedText").flag);
  EXPECT_TRUE(settable("secure", "AXFocused").flag);
  // The label has a value that cannot be written, so the call succeeds with a false flag. An
  // attribute it lacks, such as AXSelectedText, gives an error instead.
  AXFlagResult label = settable("label", "AXValue");
  EXPECT_EQ(label.error, kAXSuccess);
  EXPECT_FALSE(label.flag);
  EXPECT_EQ(settable("label", "AXSelectedText").error, kAXErrorAttributeUnsupported);
  // Same role as the label, but the scene's list opens the attribute.
  EXPECT_TRUE(settable("custom", "AXValue").flag);
  EXPECT_TRUE(ax().isAttributeSettable(ax().applicationElement(1), "AXFrontmost").flag);
}

}  // namespace
}  // namespace drivane::platform::sim
