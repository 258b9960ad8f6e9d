// Typed attribute readers: what each accepts, and the empty result for everything else.
#include "ax/ax.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "recording_platform.h"

namespace drivane {
namespace {

using platform::Point;
using platform::Size;
using testing::elementName;

// One element whose attributes hold one value of every kind.
constexpr const char* kScene = R"({"apps": [{"pid": 7, "windows": [{"id": 11, "children": [
  {"id": "probe", "role": "AXGroup", "frame": [0, 0, 10, 10],
   "actions": ["AXPress", "AXShowMenu"], "settable": ["AXValue"],
   "attributes": {
     "integer": 1, "zero": 0, "yes": true, "no": false, "real": 2.5, "forcedReal": {"real": 3},
     "large": 1000000000000000000, "beyond53": 9007199254740993, "negative": -9223372036854775808,
     "largeReal": 1e18, "tenth": 0.1, "tiny": 1e-7, "third": 0.3333333333333333,
     "text": "  Save\n", "empty": "",
     "missing": null, "noValue": {"none": true}, "placeholder": {"axError": -25212},
     "one": {"element": "other"}, "list": [{"element": "other"}, "stray", {"element": "probe"}],
     "emptyList": [],
     "point": {"point": [1.5, -2]}, "size": {"size": [30, 40]}, "rect": {"rect": [1, 2, 3, 4]},
     "opaque": {"opaque": "a date"}, "unreadable": "hidden"},
   "failing": {"unreadable": -25204}},
  {"id": "other", "role": "AXButton", "actions": []},
  {"id": "silent", "actions": null},
  {"id": "gone", "role": "AXButton", "dead": true, "title": "Gone"}
]}]}]})";

// Loads the same scene anew for each test. Nearly all checks read "probe", whose attributes cover
// the value kinds; the other elements stand for no actions, unreadable actions and a dead element.
class AXReadersTest : public testing::SimTest {
 protected:
  void SetUp() override { load(kScene); }
  platform::Element probe() { return sim().element("probe"); }
};

// Both readers run on the same attributes. The string reader turns numbers and booleans into text,
// and the boolean reader takes any number other than zero as true, even 1e-07. Text gives no
// boolean, not even an empty one.
TEST_F(AXReadersTest, ScalarReadersTestTheValueKindLiterally) {
  struct Case {
    const char* attribute;
    // An empty string is also the answer for a missing, failing or unsuitable value, so a caller
    // cannot tell it from real empty text. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, so its last digit shows that integers are not passed through one.
    std::string string;
    std::optional<bool> boolean;
  } cases[] = {
      {"integer", "1", true},
      {"zero", "0", false},
      {"yes", "1", true},
      {"no", "0", false},
      {"real", "2.5", true},
      {"forcedReal", "3", true},
      // Integers keep every digit; reals take their shortest text that reads back the same.
      {"large", "1000000000000000000", true},
      {"beyond53", "9007199254740993", true},
      {"negative", "-9223372036854775808", true},
      {"largeReal", "1e+18", true},
      {"tenth", "0.1", true},
      {"tiny", "1e-07", true},
      {"third", "0.3333333333333333", true},
      {"text", "  Save\n", std::nullopt},  // strings are never trimmed here
      {"empty", "", std::nullopt},
      {"missing", "", std::nullopt},
      {"noValue", "", std::nullopt},
      {"placeholder", "", std::nullopt},
      {"one", "", std::nullopt},
      {"list", "", std::nullopt},
      {"point", "", std::nullopt},
      {"opaque", "", std::nullopt},
      {"unreadable", "", std::nullopt},
      {"AXNotThere", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(AX::string(probe(), c.attribute), c.string);
    EXPECT_EQ(AX::boolean(probe(), c.attribute), c.boolean);
  }
}

TEST_F(AXReadersTest, ElementReadersTakeOnlyElementsAndArrays) {
  std::optional<platform::Element> one = AX::element(probe(), "one");
  // Stops the test here, since the next line dereferences the optional.
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(elementName(*one), "other");
  // A list is refused even though its first member is an element: the reader does not pick one
  // out.
  for (const char* attribute : {"list", "text", "missing", "noValue", "integer", "AXNotThere"}) {
    SCOPED_TRACE(attribute);
    EXPECT_FALSE(AX::element(probe(), attribute).has_value());
  }

  // Array members in order; a member that is not an element is left out.
  std::vector<platform::Element> list = AX::elements(probe(), "list");
  // Three members in the scene, two in the result: "stray" is dropped without making the whole
  // read fail.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(elementName(list[0]), "other");
  EXPECT_EQ(elementName(list[1]), "probe");
  // The reverse of the check above: a single element is not wrapped into a list of one. An empty
  // result may mean an empty list, a wrong kind or a failed read.
  for (const char* attribute : {"one", "emptyList", "text", "missing", "unreadable"}) {
    SCOPED_TRACE(attribute);
    EXPECT_TRUE(AX::elements(probe(), attribute).empty());
  }
  // A dead element gives an empty list here, not an error.
  EXPECT_TRUE(AX::elements(sim().element("gone"), "AXChildren").empty());
}

TEST_F(AXReadersTest, PointAndSizeNeverStandInForEachOther) {
  EXPECT_EQ(AX::point(probe(), "point"), (Point{1.5, -2}));
  EXPECT_EQ(AX::size(probe(), "size"), (Size{30, 40}));
  // A rect contains both a point and a size, yet neither reader takes its part out of it.
  for (const char* attribute : {"size", "rect", "placeholder", "integer", "missing"}) {
    SCOPED_TRACE(attribute);
    EXPECT_FALSE(AX::point(probe(), attribute).has_value());
  }
  for (const char* attribute : {"point", "rect", "placeholder", "integer", "missing"}) {
    SCOPED_TRACE(attribute);
    EXPECT_FALSE(AX::size(probe(), attribute).has_value());
  }
  // Element frames: the window origin (scene default 100, 100) plus the element's offset.
  EXPECT_EQ(AX::point(probe(), "AXPosition"), (Point{100, 100}));
}

// Callers get no error from these two readers: "no actions" and "actions unknown" look the same,
// and a failed query counts as not settable.
TEST_F(AXReadersTest, ActionsAndSettableAreEmptyOrFalseWheneverTheyCannotBeRead) {
  EXPECT_EQ(AX::actions(probe()), (std::vector<std::string>{"AXPress", "AXShowMenu"}));
  EXPECT_TRUE(AX::actions(sim().element("other")).empty());   // lists none
  EXPECT_TRUE(AX::actions(sim().element("silent")).empty());  // the read fails
  EXPECT_TRUE(AX::actions(sim().element("gone")).empty());    // dead element

  // "AXValue" is the one name in the scene's settable list for this element.
  EXPECT_TRUE(AX::settable(probe(), "AXValue"));
  EXPECT_FALSE(AX::settable(probe(), "text"));        // present, not settable
  EXPECT_FALSE(AX::settable(probe(), "AXNotThere"));  // not an attribute of it
  EXPECT_FALSE(AX::settable(sim().element("gone"), "AXValue"));
}

}  // namespace
}  // namespace drivane
