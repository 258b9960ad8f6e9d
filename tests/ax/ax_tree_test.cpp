// The tree walk: which elements become nodes, what each node says, and what is read.
#include "ax/ax_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ax/ax_windows.h"
#include "platform/forwarding_platform.h"
#include "recording_platform.h"

namespace drivane {
namespace {

using testing::elementName;
using testing::toJson;

// Application 7 with window 11 at (100, 50), whose children are `children` (a JSON array).
std::string windowScene(const std::string& children) {
  // `children` must bring its own square brackets. Element positions are absolute, so a test on
  // frames has to subtract this origin of (100, 50).
  return R"({"apps": [{"pid": 7, "windows": [{"id": 11, "frame": [100, 50, 400, 300], "children": )" +
         children + "}]}]}";
}

// Counts pieces, not bytes: an "e" with a combining accent is three bytes in UTF-8 but one piece.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Fixture for the walk over the first window of application 7. Tests load a scene and look at the
// nodes, the reference table or the recorded calls. Those that use walkCalls load with
// loadRecorded, so that there is a record to read.
class AXTreeTest : public testing::RecordedSimTest {
 protected:
  // The window is looked up again for each walk. at(0) throws if the scene gave no window, which
  // fails the test instead of reading past the end. The cap of 300 is this helper's default.
  AXTreeResult walk(double scale = 1, std::int64_t maxNodes = 300) {
    AXWin window = AXWindows::list(7).at(0);
    return AXTree::walk(window, scale, maxNodes);
  }
  // The walk's nodes as JSON text.
  std::string nodes(double scale = 1, std::int64_t maxNodes = 300) {
    return toJson(json::Value(walk(scale, maxNodes).nodes));
  }
  // The accessibility calls the walk alone makes.
  std::vector<std::string> walkCalls(std::int64_t maxNodes) {
    AXWin window = AXWindows::list(7).at(0);
    // Finding the window makes calls of its own. They are dropped here, after the lookup and
    // before the walk, so that what remains belongs to the walk.
    calls().clear();
    AXTree::walk(window, 1, maxNodes);
    // Returned by value, so a later walk does not add to a list a test already holds.
    return calls();
  }
};

TEST_F(AXTreeTest, KeepsWhatShowsSomethingOrDoesSomethingAndNamesIt) {
  // The name is the first of title, description and placeholder with text left after trimming: the
  // title " \n" gives way to "Find", which wins over "Search". A boolean title is no name, while
  // the number 7 is. A static text's value is not used as its name.
  load(windowScene(R"([
    {"role": "AXGroup", "children": [
      {"id": "one", "role": "AXButton", "title": "One"},
      {"role": "AXButton", "title": "Two"},
      {"role": "AXButton", "title": "Three"}]},
    {"role": "AXTextField"},
    {"role": "AXTextField", "title": " \n", "description": "Find", "placeholder": "Search"},
    {"role": "AXTextField", "placeholder": "Email"},
    {"role": "AXButton", "title": "\n  Save \t", "description": "Store"},
    {"role": "AXStaticText", "value": "  Hello\n"},
    {"role": "AXGroup", "actions": ["AXShowMenu", "AXScrollToVisible"], "children": [
      {"role": "AXStaticText", "value": "inner"}]},
    {"role": "AXGroup", "actions": ["AXScrollToVisible", "AXZoom"]},
    {"role": "AXImage", "title": true, "description": 7},
    {"role": "AXGroup", "value": {"point": [1, 2]}, "title": {"axError": -25212}},
    {"role": "AXRow", "actions": null, "title": "Row"},
    {"role": " AXLink\n", "title": "Trimmed role"},
    {"role": "AXFancyWidget", "description": "Fancy"},
    {"title": "No role"}])"));

  // A group without a name needs a telling action to be kept. AXShowMenu and AXScrollToVisible do
  // not count, so that group is left out and its child becomes e9; AXZoom does count and makes
  // e10. Failed actions do not matter for the row, which has a title.
  AXTreeResult result = walk();
  EXPECT_EQ(toJson(json::Value(result.nodes)),
            "["
            R"({"ref":"e1","role":"button","name":"One","states":[]},)"
            R"({"ref":"e2","role":"button","name":"Two","states":[]},)"
            R"({"ref":"e3","role":"button","name":"Three","states":[]},)"
            R"({"ref":"e4","role":"textfield","name":"","states":[]},)"
            R"({"ref":"e5","role":"textfield","name":"Find","states":[]},)"
            R"({"ref":"e6","role":"textfield","name":"Email","states":[]},)"
            R"({"ref":"e7","role":"button","name":"Save","states":[]},)"
            R"({"ref":"e8","role":"statictext","name":"","states":[],"value":"Hello"},)"
            R"({"ref":"e9","role":"statictext","name":"","states":[],"value":"inner"},)"
            R"({"ref":"e10","role":"group","name":"","states":[]},)"
            R"({"ref":"e11","role":"image","name":"7","states":[]},)"
            R"({"ref":"e12","role":"listitem","name":"Row","states":[]},)"
            R"({"ref":"e13","role":"link","name":"Trimmed role","states":[]},)"
            R"({"ref":"e14","role":"fancywidget","name":"Fancy","states":[]},)"
            R"({"ref":"e15","role":"","name":"No role","states":[]})"
            "]");
  // The table holds exactly the references, each to its element.
  ASSERT_EQ(result.refs.size(), 15u);
  // Together with the size check above this compares both ways: each node has its entry, and the
  // table has no entry without a node.
  for (std::size_t i = 0; i < result.nodes.size(); ++i) {
    const std::string& ref = result.nodes[i].find("ref")->asString();
    ASSERT_EQ(result.refs.count(ref), 1u) << ref;
  }
  // The group around this button made no node and used up no number, so its first child is e1.
  EXPECT_EQ(elementName(result.refs.at("e1")), "one");
}

// "checked" needs a checkbox, radio button or switch whose value is true or a number that
// truncates to 1: 1.7 passes, 0.9 and 2 do not, nor does the text "1". A button with value 1 has
// no such state. An "enabled" of 0 does not mean disabled, as just a real false does.
TEST_F(AXTreeTest, StatesComeInTheirFixedOrderFromBooleansOnly) {
  struct Case {
    const char* element;
    // A boolean value shows up as a state but not as "value", while a number gives both. A secure
    // field carries the state "secure" and leaves its value out of the node, whether or not it has
    // a name.
    const char* node;  // without "ref"
  } cases[] = {
      {R"({"role": "AXCheckBox", "title": "c", "value": 1})",
       R"("role":"checkbox","name":"c","states":["checked"],"value":"1")"},
      {R"({"role": "AXCheckBox", "title": "c", "value": 0})",
       R"("role":"checkbox","name":"c","states":[],"value":"0")"},
      {R"({"role": "AXCheckBox", "title": "c", "value": 2})",
       R"("role":"checkbox","name":"c","states":[],"value":"2")"},
      {R"({"role": "AXCheckBox", "title": "c", "value": true})",
       R"("role":"checkbox","name":"c","states":["checked"])"},
      {R"({"role": "AXCheckBox", "title": "c", "value": false})",
       R"("role":"checkbox","name":"c","states":[])"},
      {R"({"role": "AXCheckBox", "title": "c", "value": "1"})",
       R"("role":"checkbox","name":"c","states":[],"value":"1")"},
      // The integer value decides: the fraction is dropped toward zero.
      {R"({"role": "AXCheckBox", "title": "c", "value": 1.7})",
       R"("role":"checkbox","name":"c","states":["checked"],"value":"1.7")"},
      {R"({"role": "AXCheckBox", "title": "c", "value": 0.9})",
       R"("role":"checkbox","name":"c","states":[],"value":"0.9")"},
      {R"({"role": "AXCheckBox", "title": "c", "value": -1.5})",
       R"("role":"checkbox","name":"c","states":[],"value":"-1.5")"},
      {R"({"role": "AXRadioButton", "title": "r", "value": 1})",
       R"("role":"radio","name":"r","states":["checked"],"value":"1")"},
      {R"({"role": "AXCheckBox", "subrole": "AXSwitch", "title": "s", "value": true})",
       R"("role":"switch","name":"s","states":["checked"])"},
      {R"({"role": "AXButton", "title": "b", "value": 1})",
       R"("role":"button","name":"b","states":[],"value":"1")"},
      {R"({"role": "AXButton", "title": "b", "enabled": false})",
       R"("role":"button","name":"b","states":["disabled"])"},
      {R"({"role": "AXButton", "title": "b", "enabled": 0, "focused": 1, "selected": 1})",
       R"("role":"button","name":"b","states":[])"},
      {R"({"role": "AXButton", "title": "b", "enabled": true, "focused": false})",
       R"("role":"button","name":"b","states":[])"},
      {R"({"role": "AXCheckBox", "title": "all", "value": 1, "expanded": true, "selected": true,
           "enabled": false, "focused": true})",
       R"("role":"checkbox","name":"all","states":["focused","disabled","selected","expanded","checked"],"value":"1")"},
      {R"({"role": "AXTextField", "subrole": "AXSecureTextField", "title": "Password",
           "value": "hunter2", "focused": true})",
       R"("role":"textfield","name":"Password","states":["focused","secure"])"},
      {R"({"role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter2"})",
       R"("role":"textfield","name":"","states":["secure"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    load(windowScene(std::string("[") + c.element + "]"));
    // One element per scene, so the reference is e1 in each case and the expected text can be put
    // together around the rest.
    EXPECT_EQ(nodes(), std::string(R"([{"ref":"e1",)") + c.node + "}]");
  }
}

// Each figure is (absolute - origin) * scale, then rounded. In the first case x is (110.25 - 100)
// * 2 = 20.5, which gives 21, and y is (60.75 - 50) * 2 = 21.5, which gives 22. Below the origin,
// 79.5 - 100 = -20.5 gives -21.
TEST_F(AXTreeTest, FramesAreWindowRelativeScaledAndRoundedHalfAwayFromZero) {
  struct Case {
    const char* label;
    const char* attributes;
    double scale;
    // The frame is dropped as a whole when the position or size is missing or of the wrong kind,
    // when a side is zero or negative, or when a figure does not fit in 64 bits. The node itself
    // stays.
    const char* frame;  // "" when the node has none
  } cases[] = {
      {"worked example",
       R"("AXPosition": {"point": [110.25, 60.75]}, "AXSize": {"size": [20.5, 10]})", 2,
       "[21,22,41,20]"},
      {"halves below the origin go away from zero",
       R"("AXPosition": {"point": [79.5, 39.5]}, "AXSize": {"size": [0.5, 1.5]})", 1,
       "[-21,-11,1,2]"},
      {"outside the window is not clipped",
       R"("AXPosition": {"point": [2100, 50]}, "AXSize": {"size": [10, 10]})", 1.5,
       "[3000,0,15,15]"},
      // Whether there is a frame depends on the size in points, not in pixels.
      {"a positive size that rounds to 0 pixels",
       R"("AXPosition": {"point": [110.2, 60.2]}, "AXSize": {"size": [0.4, 0.4]})", 1,
       "[10,10,0,0]"},
      {"a positive size at a tiny scale",
       R"("AXPosition": {"point": [110, 60]}, "AXSize": {"size": [30, 20]})", 0.01, "[0,0,0,0]"},
      {"zero width", R"("AXPosition": {"point": [110, 60]}, "AXSize": {"size": [0, 10]})", 1, ""},
      {"negative height", R"("AXPosition": {"point": [110, 60]}, "AXSize": {"size": [5, -1]})", 1,
       ""},
      {"no position", R"("AXPosition": null, "AXSize": {"size": [5, 5]})", 1, ""},
      {"position given as a size", R"("AXPosition": {"size": [1, 2]}, "AXSize": {"size": [5, 5]})",
       1, ""},
      {"size given as a rect",
       R"("AXPosition": {"point": [1, 2]}, "AXSize": {"rect": [0, 0, 5, 5]})", 1, ""},
      {"too large for a 64-bit integer",
       R"("AXPosition": {"point": [110, 60]}, "AXSize": {"size": [1e300, 5]})", 2, ""},
      {"position too large", R"("AXPosition": {"point": [1e19, 60]}, "AXSize": {"size": [5, 5]})",
       1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Position and size are set as raw attributes rather than through the scene's "frame", so a
    // case can leave one out or give it the wrong kind.
    load(windowScene(std::string(R"([{"role": "AXButton", "title": "x", "attributes": {)") +
                     c.attributes + "}}]"));
    // Tests the first character: an empty string means the key "frame" must be absent, not null or
    // empty.
    std::string frame = *c.frame ? std::string(R"(,"frame":)") + c.frame : "";
    EXPECT_EQ(nodes(c.scale),
              R"([{"ref":"e1","role":"button","name":"x","states":[])" + frame + "}]");
  }
}

TEST_F(AXTreeTest, ClipsNamesAndValuesToTwoHundredCharacters) {
  // Added after the 200 characters and not counted among them, so a clipped text is 201 long.
  const std::string ellipsis = "\u2026";
  load(windowScene(R"([{"role": "AXStaticText", "title": ")" + repeat("a", 250) +
                   R"(", "value": ")" + repeat("e\u0301", 201) + R"("},
                      {"role": "AXStaticText", "title": ")" +
                   repeat("b", 200) + R"("}])"));
  AXTreeResult result = walk();
  ASSERT_EQ(result.nodes.size(), 2u);
  EXPECT_EQ(result.nodes[0].find("name")->asString(), repeat("a", 200) + ellipsis);
  // What counts is the character as seen, not the code point. The value has 201 accented letters,
  // or 402 code points; a limit on code points would have kept 100 letters instead of 200.
  EXPECT_EQ(result.nodes[0].find("value")->asString(), repeat("e\u0301", 200) + ellipsis);
  // Exactly 200 is within the limit, so nothing is cut and no ellipsis is added.
  EXPECT_EQ(result.nodes[1].find("name")->asString(), repeat("b", 200));
}

TEST_F(AXTreeTest, VisitsDepthFortyButNeverReadsItsChildren) {
  // A chain d0 > d1 > ... > d42, each element named after its depth.
  std::string chain = "[]";
  // Built from the innermost element outwards, each round wrapping the chain so far. It goes two
  // levels beyond the limit, so there is something the walk could wrongly read.
  for (int depth = 42; depth >= 0; --depth) {
    std::string id = "d" + std::to_string(depth);
    chain = R"([{"id": ")" + id + R"(", "role": "AXGroup", "title": ")" + id +
            R"(", "children": )" + chain + "}]";
  }
  loadRecorded(windowScene(chain));
  // Taken before the second walk below, so the counts of 1 refer to a single walk.
  std::vector<std::string> seen = walkCalls(300);

  AXTreeResult result = walk();
  // The window's direct children are depth 0, so depths 0 to 40 make 41 nodes.
  ASSERT_EQ(result.nodes.size(), 41u);
  EXPECT_EQ(result.nodes.back().find("name")->asString(), "d40");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "read d39 AXChildren"), 1);
  // Depth 40 still gets its full batch of twelve attributes and becomes a node. The limit shows in
  // the next check, where its child list is not asked for.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "batch d40 12"), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "read d40 AXChildren"), 0);
  for (const std::string& call : seen) EXPECT_EQ(call.find("d41"), std::string::npos) << call;
}

TEST_F(AXTreeTest, StopsReadingOnceTheCapIsReached) {
  // Given an unnamed group holding a named button that has a named child, then another button.
  loadRecorded(windowScene(R"([
    {"id": "group", "role": "AXGroup", "children": [
      {"id": "one", "role": "AXButton", "title": "One", "children": [
        {"id": "child", "role": "AXButton", "title": "Child"}]}]},
    {"id": "two", "role": "AXButton", "title": "Two"}])"));

  // One node: each element costs one batch, one action read and one children read, and
  // nothing is read after the element that made the last node.
  EXPECT_EQ(walkCalls(1), (std::vector<std::string>{
                              "read 11 AXChildren",
                              "batch group 12",
                              "actions group",
                              "read group AXChildren",
                              "batch one 12",
                              "actions one",
                              "read one AXChildren",
                          }));
  // The window's own child list is read before the cap is looked at, so one call remains even when
  // no node may be made. A negative cap works like zero.
  for (std::int64_t cap : {0, -1}) {
    SCOPED_TRACE(cap);
    EXPECT_EQ(walkCalls(cap), (std::vector<std::string>{"read 11 AXChildren"}));
    EXPECT_TRUE(walk(1, cap).nodes.empty());
  }
  // The cap counts nodes, not elements visited: the group makes none and costs nothing. "Child"
  // takes the second place because children come before the next sibling, so "Two" is left out.
  EXPECT_EQ(nodes(1, 2), R"([{"ref":"e1","role":"button","name":"One","states":[]},)"
                         R"({"ref":"e2","role":"button","name":"Child","states":[]}])");
}

// The two failures differ. With a failed batch the element makes no node, but its child list can
// be read and its children take its place in the order. A dead element answers nothing, so the
// walk never learns of its child.
TEST_F(AXTreeTest, FailedReadsSkipTheElementButKeepThePreOrder) {
  loadRecorded(windowScene(R"([
    {"id": "broken", "role": "AXButton", "title": "Broken", "batchFails": true, "children": [
      {"role": "AXButton", "title": "a1"},
      {"role": "AXGroup", "title": "a2", "children": [{"role": "AXButton", "title": "a2x"}]}]},
    {"id": "dead", "role": "AXButton", "title": "Dead", "dead": true, "children": [
      {"role": "AXButton", "title": "never"}]},
    {"role": "AXButton", "title": "b"}])"));
  std::vector<std::string> seen = walkCalls(300);
  // Without the batch there can be no node, so the actions are not asked for; the children still
  // are.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "actions broken"), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "read broken AXChildren"), 1);

  // walkCalls throws the nodes away, so a second walk fetches them.
  AXTreeResult result = walk();
  std::vector<std::string> names;
  for (const json::Value& node : result.nodes) names.push_back(node.find("name")->asString());
  EXPECT_EQ(names, (std::vector<std::string>{"a1", "a2", "a2x", "b"}));
  // Skipped elements leave no gap in the numbering: four nodes, and the last is e4.
  EXPECT_EQ(result.nodes.back().find("ref")->asString(), "e4");
}

// Answers the batch read of the element "odd" with `length` values: its own, cut short or
// padded with error placeholders.
class BatchOfLength : public platform::ForwardingAccessibility {
 public:
  // The test passes just the length to replaceAccessibility, which supplies the target itself.
  // That argument therefore has to stay first.
  BatchOfLength(platform::Accessibility& target, std::size_t length)
      : ForwardingAccessibility(target), length_(length) {}
  platform::AXResult copyMultipleAttributeValues(
      const platform::Element& element, const std::vector<std::string>& attributes) override {
    // Forwards first and then changes the real answer, so the values that are kept are those of
    // the simulator.
    platform::AXResult result =
        ForwardingAccessibility::copyMultipleAttributeValues(element, attributes);
    // Other elements and failed batches go through unchanged, which keeps the effect to the one
    // element under test.
    if (elementName(element) == "odd" && result.value) {
      if (auto* values = std::get_if<platform::ValueArray>(&result.value->data)) {
        // resize cuts from the end or appends. Length 11 loses the last value, 13 gains one
        // placeholder, and 12 leaves the answer as it was.
        values->resize(length_, platform::Value(platform::AXErrorValue{}));
      }
    }
    return result;
  }

 private:
  std::size_t length_;
};

// Twelve is the number of attributes the walk asks for in one batch. Values are matched to
// attributes by position, so an answer of another length is treated like a failed batch: no node,
// but the children are still visited. The case of length 12 shows that the wrapper alone changes
// nothing.
TEST_F(AXTreeTest, ABatchAnswerOfAnyLengthButTwelveMakesNoNode) {
  const std::string scene = windowScene(R"([
    {"id": "odd", "role": "AXButton", "title": "Odd", "children": [
      {"role": "AXButton", "title": "Inner"}]},
    {"role": "AXButton", "title": "Next"}])");
  struct Case {
    std::size_t length;
    std::vector<std::string> names;
  } cases[] = {
      {12, {"Odd", "Inner", "Next"}},
      {11, {"Inner", "Next"}},
      {13, {"Inner", "Next"}},
      {0, {"Inner", "Next"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // The return type of the wrapper is spelled out so that the pointer to the forwarding platform
    // converts to the base type on return.
    load(scene,
         [&](platform::sim::SimPlatform&,
             std::unique_ptr<platform::Platform> sim) -> std::unique_ptr<platform::Platform> {
           auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
           forwarding->replaceAccessibility<BatchOfLength>(c.length);
           return forwarding;
         });
    std::vector<std::string> names;
    // Binding to the member directly keeps the whole temporary result alive until the loop ends.
    for (const json::Value& node : walk().nodes) names.push_back(node.find("name")->asString());
    EXPECT_EQ(names, c.names);
  }
}

// The walk does not look for elements it has seen before. Each appearance gets its own node and
// reference, and both references lead to the same element.
TEST_F(AXTreeTest, AnElementListedTwiceMakesTwoNodes) {
  load(windowScene(R"([{"id": "ok", "role": "AXButton", "title": "OK"}, {"ref": "ok"}])"));
  AXTreeResult result = walk();
  ASSERT_EQ(result.nodes.size(), 2u);
  EXPECT_EQ(elementName(result.refs.at("e1")), "ok");
  EXPECT_EQ(elementName(result.refs.at("e2")), "ok");
}

// An empty list and a failed read of the children end the same way, with no nodes and no error, so
// the result alone does not tell them apart.
TEST_F(AXTreeTest, AWindowWithoutReadableChildrenGivesNothing) {
  load(windowScene("[]"));
  AXTreeResult result = walk();
  EXPECT_TRUE(result.nodes.empty());
  EXPECT_TRUE(result.refs.empty());

  load(R"({"apps": [{"pid": 7, "windows": [{"id": 11, "failing": {"AXChildren": -25204},
                     "children": [{"role": "AXButton", "title": "hidden"}]}]}]})");
  EXPECT_TRUE(walk().nodes.empty());
}

// "AXChildren" as the element answers it, whatever it holds: a single element is no list (a
// leaf), and members that are no element are left out.
TEST_F(AXTreeTest, ChildrenAreWhatTheElementAnswers) {
  load(windowScene(R"([
    {"role": "AXButton", "title": "Single", "attributes": {"AXChildren": {"element": "x"}},
     "children": [{"id": "x", "role": "AXButton", "title": "X"}]},
    {"role": "AXButton", "title": "Mixed",
     "attributes": {"AXChildren": ["stray", {"element": "y"}, 7, {"point": [1, 2]}]}},
    {"role": "AXButton", "title": "Text", "attributes": {"AXChildren": "y"}},
    {"id": "y", "role": "AXButton", "title": "Y"}])"));
  std::vector<std::string> names;
  for (const json::Value& node : walk().nodes) names.push_back(node.find("name")->asString());
  // Y appears twice: once through the list of "Mixed", where the text, the number and the point
  // are dropped, and once as the window's own child. X is missing because "Single" answers with
  // one element instead of a list, and "Text" is a leaf for the same reason.
  EXPECT_EQ(names, (std::vector<std::string>{"Single", "Mixed", "Y", "Text", "Y"}));

  // A window whose children read as one element shows nothing.
  load(R"({"apps": [{"pid": 7, "windows": [{"id": 11,
                     "attributes": {"AXChildren": {"element": "b"}},
                     "children": [{"id": "b", "role": "AXButton", "title": "B"}]}]}]})");
  // The window's own list follows the same rule as that of any element below it.
  EXPECT_TRUE(walk().nodes.empty());
}

}  // namespace
}  // namespace drivane
