// Given a running desktop, JSON Patch lines change it between requests: from the control file
// at each request start, or directly from a test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/platform_factory.h"
#include "support/sim_fixture.h"

namespace drivane::platform::sim {
namespace {

using drivane::testing::toJson;

// Applies JSON Patch operations to a live simulated desktop and checks that the scene, the
// platform's answers and the element handles agree afterwards. The SceneChanges tests load a scene
// and patch it directly; a patch that fails throws SceneError and must leave the scene and the
// handles as they were. The ControlFile test appends lines to a file that the platform reads in
// beginRequest, so a change shows only after that call. kScene serves both groups: its window 10
// has a button with the id ok and a text without an id, which is reached as 10/1.
constexpr const char* kScene = R"({"apps": [
  {"pid": 1, "bundleId": "com.example.A", "active": true, "windows": [
    {"id": 10, "title": "Doc", "frame": [0, 0, 400, 300], "children": [
      {"id": "ok", "role": "AXButton", "title": "OK"}, {"role": "AXStaticText", "value": "v"}]},
    {"id": 11}]},
  {"pid": 2, "bundleId": "com.example.B", "windows": [{"id": 20}]}]})";

class SceneChanges : public drivane::testing::SimTest {
 protected:
  Accessibility& ax() { return platform().accessibility(); }
};

TEST_F(SceneChanges, EveryDocumentedFactCanBeChanged) {
  load(kScene);
  // All ten operations form one patch, and each is read back below through the platform interface
  // that answers for it.
  patch(R"([
    {"op": "replace", "path": "/apps/0/windows/0/frame", "value": [5, 6, 70, 80]},
    {"op": "replace", "path": "/apps/0/windows/1/minimized", "value": true},
    {"op": "replace", "path": "/apps/0/active", "value": false},
    {"op": "replace", "path": "/apps/1/active", "value": true},
    {"op": "replace", "path": "/system/idleSeconds", "value": 0.25},
    {"op": "replace", "path": "/system/accessibility/trusted", "value": false},
    {"op": "replace", "path": "/system/screenRecording/allowed", "value": false},
    {"op": "replace", "path": "/system/session/CGSSessionScreenIsLocked", "value": true},
    {"op": "replace", "path": "/system/displayAsleep", "value": true},
    {"op": "replace", "path": "/system/secureInput", "value": true}])");
  Platform& p = platform();
  auto windows = *p.windowServer().onScreenWindows();
  ASSERT_EQ(windows.size(), 2u);  // 11 is minimized now
  EXPECT_EQ(windows[0].bounds, (Rect{{5, 6}, {70, 80}}));
  auto apps = p.workspace().runningApplications();
  EXPECT_FALSE(apps[0].active);
  EXPECT_TRUE(apps[1].active);
  EXPECT_EQ(p.input().secondsSinceLastInput(), 0.25);
  EXPECT_FALSE(p.accessibility().isProcessTrusted());
  EXPECT_FALSE(p.windowServer().screenCaptureAllowed());
  EXPECT_TRUE(p.windowServer()
                  .sessionDictionary()
                  ->get<Dictionary>()
                  ->at("CGSSessionScreenIsLocked")
                  .get<Number>()
                  ->boolValue());
  EXPECT_TRUE(p.windowServer().mainDisplayAsleep());
  EXPECT_TRUE(p.keyboard().secureInputEnabled());
  // A single operation may stand without the surrounding array. A null session means there is no
  // dictionary at all, not an empty one.
  patch(R"({"op": "replace", "path": "/system/session", "value": null})");
  EXPECT_FALSE(p.windowServer().sessionDictionary());
}

TEST_F(SceneChanges, ElementsKeepTheirIdentityOrDie) {
  load(kScene);
  Element ok = sim().element("ok");
  // The text has no id in the scene, so it is found by its window number and its slot: child 1 of
  // window 10.
  Element text = sim().element("10/1");
  Element window = sim().window(10);
  patch(R"([{"op": "replace", "path": "/apps/0/windows/0/title", "value": "Renamed"}])");
  EXPECT_EQ(*ax().copyAttributeValue(window, "AXTitle").value->get<std::string>(), "Renamed");
  EXPECT_EQ(ax().copyAttributeValue(ok, "AXTitle").error, kAXSuccess);
  EXPECT_EQ(ax().copyAttributeValue(text, "AXValue").error, kAXSuccess);

  // Closing the window kills its elements; the app lists only the other one.
  patch(R"([{"op": "remove", "path": "/apps/0/windows/0"}])");
  EXPECT_EQ(ax().copyAttributeValue(window, "AXTitle").error, kAXErrorInvalidUIElement);
  EXPECT_EQ(ax().copyAttributeValue(ok, "AXTitle").error, kAXErrorInvalidUIElement);
  EXPECT_EQ(ax().copyAttributeValue(ax().applicationElement(1), "AXWindows")
                .value->get<ValueArray>()
                ->size(),
            1u);

  // Quitting: terminated first (still listed), then gone.
  Element other = sim().window(20);
  // A terminated app keeps its slot, so /apps/1 still names it in the removal that follows, though
  // its elements are already dead.
  patch(R"([{"op": "replace", "path": "/apps/1/terminated", "value": true}])");
  EXPECT_TRUE(platform().workspace().runningApplications()[1].terminated);
  EXPECT_EQ(ax().copyAttributeValue(other, "AXTitle").error, kAXErrorInvalidUIElement);
  patch(R"([{"op": "remove", "path": "/apps/1"}])");
  EXPECT_EQ(platform().workspace().runningApplications().size(), 1u);
}

// Changes the desktop makes itself (a typed value, a moved window) before any patch are in the
// scene that the first patch applies to, however many there were.
TEST_F(SceneChanges, ChangesBeforeTheFirstPatchAreKept) {
  // One change and 5000 must give the same result: a long run of the desktop's own changes may not
  // lose the last title.
  for (int changes : {1, 5000}) {
    SCOPED_TRACE(changes);
    load(
        R"({"apps": [{"pid": 1, "windows": [{"id": 10, "title": "Doc", "frame": [0, 0, 400, 300], "children": [
             {"id": "ok", "role": "AXButton", "title": "OK", "settable": ["AXTitle"]}]}]}]})");
    for (int i = 1; i <= changes; ++i) {
      ASSERT_EQ(ax().setAttributeValue(sim().element("ok"), "AXTitle", Value(std::to_string(i))),
                kAXSuccess);
    }
    // Only the origin is set; the size stays, so the frame [0, 0, 400, 300] reads back as [7.0,
    // 8.0, 400.0, 300.0].
    ASSERT_EQ(ax().setAttributeValue(sim().window(10), "AXPosition", Value(Point{7, 8})),
              kAXSuccess);
    patch(R"({"op": "replace", "path": "/apps/0/windows/0/title", "value": "Renamed"})");
    const json::Value scene = sim().scene();
    const json::Value* window = scene.find("apps")->asArray()[0].find("windows");
    const json::Value& doc = window->asArray()[0];
    EXPECT_EQ(toJson(*doc.find("frame")), "[7.0,8.0,400.0,300.0]");
    EXPECT_EQ(toJson(*doc.find("children")->asArray()[0].find("title")),
              "\"" + std::to_string(changes) + "\"");
    // Gives (none) where there is no value or it is not a string. text points into the local
    // value, so the string is returned as a copy.
    auto title = [&](const Element& element) {
      std::optional<Value> value = ax().copyAttributeValue(element, "AXTitle").value;
      const std::string* text = value ? value->get<std::string>() : nullptr;
      return text != nullptr ? *text : "(none)";
    };
    EXPECT_EQ(title(sim().element("ok")), std::to_string(changes));
    EXPECT_EQ(title(sim().window(10)), "Renamed");
  }
}

TEST_F(SceneChanges, ABadPatchChangesNothing) {
  load(kScene);
  json::Value before = sim().scene();
  // The first patch fails only at its second operation: idleSeconds is already 1 when the test for
  // 2 is made, so the finished replace must be undone. The others break a scene rule, name a
  // missing path or an unknown op, leave the op out, or are no operation at all.
  const char* bad[] = {
      R"([{"op": "replace", "path": "/system/idleSeconds", "value": 1},
          {"op": "test", "path": "/system/idleSeconds", "value": 2}])",
      R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [1, 2]}])",
      R"([{"op": "replace", "path": "/nowhere", "value": 1}])",
      R"([{"op": "jump", "path": "/system"}])",
      R"({"path": "/system"})",
      R"(7)",
  };
  for (const char* p : bad) {
    SCOPED_TRACE(p);
    EXPECT_THROW(patch(p), SceneError);
    EXPECT_EQ(toJson(sim().scene()), toJson(before));
  }
  // A fault found only once every element exists, after elements were made again: the
  // elements held before still answer as before.
  Element ok = sim().element("ok");
  // The first operation is valid and the second adds a reference to an id that no element has; the
  // new title must not survive.
  EXPECT_THROW(patch(R"([{"op": "replace", "path": "/apps/0/windows/0/children/0/title",
                          "value": "Changed"},
                         {"op": "add", "path": "/apps/0/windows/0/children/-",
                          "value": {"ref": "nowhere"}}])"),
               SceneError);
  EXPECT_EQ(toJson(sim().scene()), toJson(before));
  EXPECT_EQ(*ax().copyAttributeValue(ok, "AXTitle").value->get<std::string>(), "OK");
  EXPECT_EQ(sim().element("ok"), ok);
  try {
    patch(R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [1, 2]}])");
  } catch (const SceneError& error) {
    EXPECT_STREQ(error.what(),
                 "<test scene>: /apps/0/windows/0/frame: expected [x, y, width, height]");
  }
}

TEST_F(SceneChanges, PatchOperationsFollowTheStandard) {
  load(R"({"apps": [{"pid": 1, "windows": [{"id": 2, "children": [{"id": "a"}]}]}]})");
  // The children start as [a]. Adding at - appends b, the copy gives a the title B, and the move
  // makes the order [b, a], so a is child 1 from then on. In the last path ~0 stands for ~ and ~1
  // for /, so a~0~1b finds the key a~/b.
  patch(R"([
    {"op": "add", "path": "/apps/0/windows/0/children/-", "value": {"id": "b", "title": "B"}},
    {"op": "copy", "from": "/apps/0/windows/0/children/1/title", "path": "/apps/0/windows/0/children/0/title"},
    {"op": "move", "from": "/apps/0/windows/0/children/1", "path": "/apps/0/windows/0/children/0"},
    {"op": "add", "path": "/apps/0/windows/0/children/1/attributes", "value": {"a~/b": 1}},
    {"op": "test", "path": "/apps/0/windows/0/children/1/attributes/a~0~1b", "value": 1}])");
  auto children = *platform()
                       .accessibility()
                       .copyAttributeValue(sim().window(2), "AXChildren")
                       .value->get<ValueArray>();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(*children[0].get<Element>(), sim().element("b"));
  EXPECT_EQ(*ax().copyAttributeValue(sim().element("a"), "AXTitle").value->get<std::string>(), "B");
}

// The control file, as the serving program sees it.
class ControlFile : public ::testing::Test {
 protected:
  // The path is the same for each test of this process, so a file left over from an earlier one is
  // cleared first.
  void SetUp() override {
    path_ = ::testing::TempDir() + "/control_" + std::to_string(::getpid()) + ".jsonl";
    std::remove(path_.c_str());
  }
  void TearDown() override { std::remove(path_.c_str()); }
  // Writes the text as given, without adding a newline, so a test can leave a line unfinished. The
  // stream closes at the end of the statement, so the text is in the file before the next
  // beginRequest().
  void append(const std::string& text) { std::ofstream(path_, std::ios::app) << text; }
  std::unique_ptr<SimPlatform> start() {
    SimOptions options;
    options.controlFile = path_;
    return SimPlatform::fromText(kScene, options);
  }
  std::string path_;
};

TEST_F(ControlFile, LinesApplyAtRequestStartAndBadOnesAreLoggedAndSkipped) {
  append(R"([{"op": "replace", "path": "/system/idleSeconds", "value": 5}])"
         "\n");
  auto sim = start();  // lines written before the start belong to an earlier run
  EXPECT_EQ(sim->input().secondsSinceLastInput(), 60.0);

  append(R"([{"op": "replace", "path": "/system/idleSeconds", "value": 1}])"
         "\n");
  append("not json\n");
  append("\n");
  append(R"([{"op": "remove", "path": "/apps/9"}])"
         "\n");
  append(R"([{"op": "replace", "path": "/system/secureInput", "value": true}])");  // unfinished
  EXPECT_EQ(sim->input().secondsSinceLastInput(), 60.0);  // nothing before a request starts
  sim->beginRequest();
  EXPECT_EQ(sim->input().secondsSinceLastInput(), 1.0);
  EXPECT_FALSE(sim->keyboard().secureInputEnabled());
  append("\n");
  sim->beginRequest();
  EXPECT_TRUE(sim->keyboard().secureInputEnabled());

  std::vector<std::string> log;
  for (const auto& entry : sim->events()) log.push_back(toJson(entry));
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], R"({"kind":"patch","source":"control","line":2,"t":0.0})");
  EXPECT_EQ(log[1], R"({"kind":"error","source":"control","line":3,"message":"not JSON","t":0.0})");
  // Lines count from 1 and operations within a line from 0.
  EXPECT_EQ(
      log[2],
      R"({"kind":"error","source":"control","line":5,"message":"<scene>: control line 5: operation 0 (remove): no value at /apps/9","t":0.0})");
  EXPECT_EQ(log[3], R"({"kind":"patch","source":"control","line":6,"t":0.0})");
}

}  // namespace
}  // namespace drivane::platform::sim
