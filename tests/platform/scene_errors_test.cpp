// Given a scene with one fault, loading fails with a SceneError that names the place exactly,
// and nothing is built.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform_factory.h"
#include "platform/sim/sim_platform.h"

namespace drivane::platform::sim {
namespace {

// Feeds scene texts to SimPlatform::fromText through loadError, which turns the outcome into a
// string, and compares it with the exact message expected. Syntax faults are named by line and
// column, faults of content by the JSON Pointer of the value. Nesting is checked before the text
// is parsed, so that message carries no place. Some texts are meant to load and give the loaded
// marker, which shows how far a rule reaches.
struct Case {
  const char* scene;
  const char* message;  // what() after the label "t: "
};

// Returns the text of the SceneError, or a marker that cannot be taken for an error, as those
// begin with the label. The platform built on success is dropped at once. An exception of another
// type is not caught here and fails the test.
std::string loadError(const char* scene) {
  SimOptions options;
  options.source.label = "t";
  // Relative picture names are looked up in this folder, which is why it appears in the expected
  // text for no-such-picture.png.
  options.source.folder = DRIVANE_TEST_DATA;
  try {
    SimPlatform::fromText(scene, options);
  } catch (const SceneError& error) {
    return error.what();
  }
  return "<loaded>";
}

TEST(SceneErrors, EachFaultIsNamedByItsPlace) {
  const Case cases[] = {
      // Syntax: line and column of the first fault.
      {"{\"apps\": [}", ":1:11: Invalid value."},
      {"{\n  \"system\": {\n    \"version\": 14.4.0\n  }\n}",
       ":3:20: Missing a comma or '}' after an object member."},
      {"{} {}", ":1:4: Unexpected text after the scene."},
      {"", ":1:1: The document is empty."},
      // Types.
      {"[]", ": (top level): a scene is a JSON object"},
      {R"({"apps": {}})", ": /apps: expected an array"},
      {R"({"system": {"idleSeconds": "60"}})", ": /system/idleSeconds: expected a number"},
      {R"({"system": {"version": "fourteen"}})",
       ": /system/version: expected a version like \"14.4.0\""},
      {R"({"system": {"accessibility": {"trusted": 1}}})",
       ": /system/accessibility/trusted: expected true or false"},
      {R"({"system": {"keyboardLayout": {"128": "x"}}})",
       ": /system/keyboardLayout/128: expected a key code from 0 to 127"},
      {R"({"system": {"home": "Users/demo"}})", ": /system/home: expected an absolute path"},
      {R"({"screens": [{"frame": [0, 0, 100]}]})",
       ": /screens/0/frame: expected [x, y, width, height]"},
      {R"({"screens": [{"frame": [0, 0, 100, 100], "scale": 0}]})",
       ": /screens/0/scale: expected a positive number"},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2, "frame": [0, 0, 10]}]}]})",
       ": /apps/0/windows/0/frame: expected [x, y, width, height]"},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2, "frame": [0, 0, 10, -1]}]}]})",
       ": /apps/0/windows/0/frame: width and height must not be negative"},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2, "frame": [0, "0", 10, 10]}]}]})",
       ": /apps/0/windows/0/frame/1: expected a number"},
      {R"({"apps": [{"pid": 1, "policy": "background"}]})",
       ": /apps/0/policy: expected \"regular\", \"accessory\" or \"prohibited\""},
      {R"({"apps": [{"pid": 1.5}]})", ": /apps/0/pid: expected an integer"},
      {R"({"apps": [{"pid": 0}]})", ": /apps/0/pid: expected an integer from 1 to 2147483647"},
      // Missing required fields.
      {R"({"apps": [{"name": "A"}]})", ": /apps/0/pid: missing required key \"pid\""},
      {R"({"apps": [{"pid": 1, "windows": [{"title": "A"}]}]})",
       ": /apps/0/windows/0/id: missing required key \"id\""},
      {R"({"bundles": [{"bundleId": "a"}]})", ": /bundles/0/path: missing required key \"path\""},
      {R"({"otherWindows": [{"layer": 24}]})",
       ": /otherWindows/0/number: missing required key \"number\""},
      // Unknown keys and values.
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2, "tittle": "A"}]}]})",
       ": /apps/0/windows/0/tittle: unknown key \"tittle\""},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2, "children": [{"value": {"pont": [1, 2]}}]}]}]})",
       ": /apps/0/windows/0/children/0/value/pont: unknown typed value \"pont\""},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2, "children": [{"value": {"point": [1]}}]}]}]})",
       ": /apps/0/windows/0/children/0/value/point: expected [x, y]"},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2, "capture": "lost"}]}]})",
       ": /apps/0/windows/0/capture: expected \"image\", \"declined\", \"never\", \"vanished\", "
       "\"null\" or {\"error\": text}"},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2, "children": [{"failing": {"AXTitle": 3}}]}]}]})",
       ": /apps/0/windows/0/children/0/failing/AXTitle: expected an integer from -2147483648 to "
       "-1"},
      // Duplicates and references.
      {R"({"apps": [{"pid": 1}, {"pid": 1}]})", ": /apps/1/pid: duplicate pid 1"},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2}]}, {"pid": 3, "windows": [{"id": 2}]}]})",
       ": /apps/1/windows/0/id: duplicate window id 2"},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2}]}], "otherWindows": [{"number": 2}]})",
       ": /otherWindows/0/number: duplicate window id 2"},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2, "children": [{"id": "a"}, {"id": "a"}]}]}]})",
       ": /apps/0/windows/0/children/1: duplicate id \"a\""},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2, "children": [{"ref": "b"}]}]}]})",
       ": /apps/0/windows/0/children/0/ref: no element with id \"b\""},
      {R"({"apps": [{"pid": 1, "focusedElement": "x", "windows": [{"id": 2}]}]})",
       ": /apps/0/focusedElement: no element with id \"x\""},
      {R"({"apps": [{"pid": 1, "focusedWindow": 5, "windows": [{"id": 2}]}]})",
       ": /apps/0/focusedWindow: no application window 5"},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2}]}], "windowStack": [2, 7]})",
       ": /windowStack/1: no window 7"},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2}]}], "windowStack": [2, 2]})",
       ": /windowStack/1: window 2 is listed twice"},
      // Pictures.
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2, "picture": "no-such-picture.png"}]}]})",
       ": /apps/0/windows/0/picture: cannot read picture \"" DRIVANE_TEST_DATA
       "/no-such-picture.png\": No such file or directory"},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2, "picture": ")" DRIVANE_SOURCE_DIR
       R"(/CMakeLists.txt"}]}]})",
       ": /apps/0/windows/0/picture: cannot read picture \"" DRIVANE_SOURCE_DIR
       "/CMakeLists.txt\": Not a PNG file"},
      // Open answers.
      {R"({"bundles": [{"path": "/Applications/A.app", "opens": {"error": "x", "noAnswer": true}}]})",
       ": /bundles/0/opens: give one of \"app\", \"error\", \"noAnswer\" and \"emptyAnswer\""},
      {R"({"bundles": [{"path": "/Applications/A.app", "opens": {"emptyAnswer": false}}]})",
       ": /bundles/0/opens/emptyAnswer: expected true"},
      {R"({"system": {"bundleSuffix": ""}})",
       ": /system/bundleSuffix: expected a non-empty string"},
      {R"({"system": {"applicationFolders": ["Applications"]}})",
       ": /system/applicationFolders/0: expected an absolute path"},
      {R"({"bundles": [{"path": "/Applications/A.app", "opens": {"delay": -1}}]})",
       ": /bundles/0/opens/delay: expected a number of seconds, at least 0"},
      {R"({"bundles": [{"path": "/Applications/A.app", "opens": {"app": {"pid": "x"}}}]})",
       ": /bundles/0/opens/app/pid: expected an integer"},
      {R"({"bundles": [{"path": "/Applications/A.app"}],
           "openAnswers": [{"path": "/Applications/A.app/", "error": "x"}]})",
       ": /openAnswers/0/path: a bundle's open answer is its own \"opens\""},
      {R"({"openAnswers": [{"path": "/tmp/a", "error": "x"}, {"path": "/tmp/a", "error": "y"}]})",
       ": /openAnswers/1/path: path listed twice"},
      {R"({"openAnswers": [{"error": "x"}]})",
       ": /openAnswers/0/path: missing required key \"path\""},
      {R"({"openAnswers": [{"path": "/tmp/a", "opens": {"error": "x"}}]})",
       ": /openAnswers/0/opens: unknown key \"opens\""},
      // Timing and the content stage.
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2, "children": [{"answerDelay": -0.5}]}]}]})",
       ": /apps/0/windows/0/children/0/answerDelay: expected a number of seconds, at least 0"},
      {R"({"apps": [{"pid": 1, "windows": [{"id": 2, "shareableContent": "vanished"}]}]})",
       ": /apps/0/windows/0/shareableContent: expected \"image\", \"declined\", \"never\", "
       "\"null\" or {\"error\": text}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    // The table leaves out the label; putting it back here makes the comparison cover the whole
    // message, so a reworded text or a changed path fails.
    EXPECT_EQ(loadError(c.scene), std::string("t") + c.message);
  }
}

// Elements below elements are named by their whole path, counting references as slots; a key
// given twice is read at its first appearance.
TEST(SceneErrors, FaultsOfNestedElementsAreNamedByTheirPlace) {
  // The element under test is put at the end of this text. The reference to a takes slot 0 of the
  // group, so the tested element is in slot 1.
  const std::string head = R"({"apps": [{"pid": 1, "windows": [{"id": 2, "children": [)"
                           R"({"id": "a"}, {"role": "AXGroup", "children": [{"ref": "a"}, )";
  // Four pairs, each ending an array and the object that holds it: group, window, app and scene.
  const std::string tail = "]}]}]}]}";
  // The group is child 1 of the window and the element child 1 of the group, hence the repeated
  // /children/1.
  const std::string at = "t: /apps/0/windows/0/children/1/children/1";
  // In a path, / inside a key is written ~1 and ~ is written ~0, while the message quotes the key
  // a/b~ as it stands. Beside a ref, role counts as unknown too, though it is valid elsewhere, and
  // tittle is refused even when it comes first. The repeated id a is named at the element, not at
  // its id key. The last case loads because the second id and frame, both of the wrong type, are
  // not read.
  const std::string cases[][2] = {
      {R"({"tittle": "x"})", at + "/tittle: unknown key \"tittle\""},
      {R"({"a/b~": 1})", at + "/a~1b~0: unknown key \"a/b~\""},
      {"5", at + ": expected an object"},
      {R"({"children": {"role": "AXButton"}})", at + "/children: expected an array"},
      {R"({"children": [{}, {"value": {"pont": 1}}]})",
       at + "/children/1/value/pont: unknown typed value \"pont\""},
      {R"({"id": "a"})", at + ": duplicate id \"a\""},
      {R"({"id": 5})", at + "/id: expected a string"},
      {R"({"id": ""})", at + "/id: an id is not empty"},
      {R"({"ref": "a", "role": "AXButton"})", at + "/role: unknown key \"role\""},
      {R"({"tittle": 1, "ref": "a"})", at + "/tittle: unknown key \"tittle\""},
      {R"({"ref": "b"})", at + "/ref: no element with id \"b\""},
      {R"({"frame": [0, 0, -1, 1]})", at + "/frame: width and height must not be negative"},
      {R"({"role": null, "attributes": {"AXValue": {"none": false}}})",
       at + "/attributes/AXValue/none: expected true"},
      {R"({"failingActions": {"AXPress": 0}})",
       at + "/failingActions/AXPress: expected an integer from -2147483648 to -1"},
      {R"({"onPress": 1})",
       at + "/onPress: expected a JSON Patch (an array of operations, or one operation)"},
      {R"({"id": "c", "id": 5, "frame": [0, 0, 1, 1], "frame": "x"})", "<loaded>"},
  };
  for (const auto& [element, error] : cases) {
    SCOPED_TRACE(element);
    EXPECT_EQ(loadError((head + element + tail).c_str()), error);
  }
}

TEST(SceneErrors, DeepNestingIsRefusedBeforeParsing) {
  // Depth like this could exhaust the stack of a recursive parser, so it has to be refused before
  // parsing starts.
  std::string deep(100000, '[');
  EXPECT_EQ(loadError(deep.c_str()), "t: the scene nests deeper than 200 levels");
  // Also when the text goes wrong before the deep part, and however deep it goes within limits.
  EXPECT_EQ(loadError(("{x" + std::string(300, '[')).c_str()),
            "t: the scene nests deeper than 200 levels");
  // The enclosing object is a level of its own: 199 brackets make 200 levels and load, 200 make
  // 201 and are refused.
  auto commented = [](std::size_t depth) {
    return R"({"comment": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_EQ(loadError(commented(199).c_str()), "<loaded>");
  EXPECT_EQ(loadError(commented(200).c_str()), "t: the scene nests deeper than 200 levels");
  // The column shows that the balanced nesting was read in full: 12 characters before the
  // brackets, 300 brackets, the closing brace at 313, a space, then x at 315.
  EXPECT_EQ(loadError((commented(150) + " x").c_str()),
            "t:1:315: Unexpected text after the scene.");
}

// Numbers of any length or size are read, never a reason to crash or to misplace an error.
TEST(SceneErrors, NumbersOfAnySizeLoadOrAreRefusedByPlace) {
  // This is 1e-351, written out in 353 characters and smaller than the smallest positive double.
  const std::string tiny = "0." + std::string(350, '0') + "1";
  // Values too small or too large for a double are accepted for idleSeconds, while a pid given as
  // 1e400 or with 30 digits is refused as not an integer. In the last two cases the fault is the
  // brace after the comma: the number begins at column 28, so 1e400 puts the brace at 34 and tiny,
  // with 353 characters, at 29 + 353 = 382.
  const std::string cases[][2] = {
      {R"({"system": {"idleSeconds": )" + tiny + "}}", "<loaded>"},
      {R"({"system": {"idleSeconds": 128.74836467836484838364836483643636483648e-336}})",
       "<loaded>"},
      {R"({"system": {"idleSeconds": 1e400}})", "<loaded>"},
      {R"({"apps": [{"pid": 1e400}]})", "t: /apps/0/pid: expected an integer"},
      {R"({"apps": [{"pid": 123456789012345678901234567890}]})",
       "t: /apps/0/pid: expected an integer"},
      {R"({"system": {"idleSeconds": 1e400,}})", "t:1:34: Missing a name for object member."},
      {R"({"system": {"idleSeconds": )" + tiny + ",}}",
       "t:1:" + std::to_string(29 + tiny.size()) + ": Missing a name for object member."},
  };
  for (const auto& [scene, error] : cases) {
    // tiny alone has over 350 characters, so the trace shows just the start of the scene.
    SCOPED_TRACE(scene.substr(0, 60));
    EXPECT_EQ(loadError(scene.c_str()), error);
  }
}

// Unlike keys, role values are not checked against a list, and even the number 7 does not stop the
// scene from loading.
TEST(SceneErrors, AnyRoleNameIsAccepted) {
  // The platform may report roles the core has never heard of; the scene passes them on.
  EXPECT_EQ(loadError(R"({"apps": [{"pid": 1, "windows": [{"id": 2, "children": [
                          {"role": "AXSomethingNew"}, {"role": 7}]}]}]})"),
            "<loaded>");
}

}  // namespace
}  // namespace drivane::platform::sim
