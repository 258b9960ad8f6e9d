// Given bundles and running applications, the workspace lists, reads and opens them as the
// scene says, on the platform clock.
#include <gtest/gtest.h>

#include "support/sim_fixture.h"

namespace drivane::platform::sim {
namespace {

using drivane::testing::toJson;

// The scene that the Workspace_ tests share, with positions and numbers that their expectations
// depend on. The order of "bundles" is the order in which folders are listed, "Sub" and
// "Utilities" exist as folders through the bundles below them, and window 5 makes 6 the next free
// window number. Each "opens" entry gives one kind of answer: a late start, an error, silence, or
// an answer with nothing in it.
constexpr const char* kBundles = R"({
  "system": {"home": "/Users/kim", "symlinks": {"/Users/kim/Apps": "/Applications",
             "/Applications/Alias.app": "Real.app", "/loop": "/loop"},
             "files": ["/Applications/notes.txt"], "folders": ["/Users/kim/Applications"],
             "unreadableFolders": ["/Secret"]},
  "apps": [{"pid": 300, "bundleId": "com.example.Running", "bundlePath": "/Applications/Running.app",
            "windows": [{"id": 5}]}],
  "bundles": [
    {"path": "/Applications/Real.app", "bundleId": "com.example.Real",
     "info": {"CFBundleName": "Real", "CFBundleExecutable": "RealBin"},
     "localizedInfo": {"CFBundleDisplayName": "Réel"}},
    {"path": "/Applications/Running.app", "bundleId": "com.example.Running"},
    {"path": "/Applications/Utilities/Slow.app", "bundleId": "com.example.Slow",
     "opens": {"delay": 2, "windowsDelay": 3, "app": {"name": "Slow", "windows": [
       {"title": "Main", "children": [{"id": "slow-field", "role": "AXTextField"}]}]}}},
    {"path": "/Applications/Broken.app", "bundleId": "com.example.Broken",
     "opens": {"error": "It is damaged.", "delay": 1}},
    {"path": "/Applications/Silent.app", "opens": {"noAnswer": true}},
    {"path": "/Applications/Locked.app", "bundleId": "com.example.Locked", "unreadable": true},
    {"path": "/Applications/Sub/Deep.app", "bundleId": "com.example.Deep"},
    {"path": "/Applications/Mute.app", "opens": {"emptyAnswer": true, "delay": 1}}]})";

class Workspace_ : public drivane::testing::SimTest {
 protected:
  // Runs before each test's body; a test that needs another scene calls load again with its own
  // text.
  void SetUp() override { load(kBundles); }
  Workspace& ws() { return platform().workspace(); }

  // A separate flag is needed because an answer may carry neither an application nor an error, as
  // Mute.app's does; the result alone could not tell that from silence.
  struct Answer {
    bool called = false;
    OpenResult result;
  };
  // The callback holds its own reference to the answer, since it may run during a later advance,
  // after this function has returned, or not at all.
  std::shared_ptr<Answer> open(const std::string& path, bool activates = true) {
    auto answer = std::make_shared<Answer>();
    ws().openApplication(path, OpenConfiguration{activates, false}, [answer](OpenResult r) {
      answer->called = true;
      answer->result = std::move(r);
    });
    return answer;
  }
};

TEST_F(Workspace_, FoldersListTheirDirectChildrenInSceneOrder) {
  // Bundles come first in scene order, then the plain file. "Utilities" stands where Slow.app, the
  // first bundle below it, is declared, and the link Alias.app is not listed.
  EXPECT_EQ(*ws().listDirectory("/Applications"),
            (std::vector<std::string>{"Real.app", "Running.app", "Utilities", "Broken.app",
                                      "Silent.app", "Locked.app", "Sub", "Mute.app", "notes.txt"}));
  EXPECT_EQ(*ws().listDirectory("/Applications/Utilities/"),
            (std::vector<std::string>{"Slow.app"}));
  // A folder that the scene declares without content gives an empty list, while an unknown or
  // unreadable one gives no list at all.
  EXPECT_TRUE(ws().listDirectory("/Users/kim/Applications")->empty());
  EXPECT_FALSE(ws().listDirectory("/System/Applications"));
  EXPECT_FALSE(ws().listDirectory("/Secret"));
  ApplicationFolders folders = ws().applicationFolders();
  // The folders to search are named whether or not they exist: "/System/Applications" is among
  // them although listing it has just failed. The last one is built from the scene's home.
  EXPECT_EQ(folders.paths, (std::vector<std::string>{
                               "/Applications", "/Applications/Utilities", "/System/Applications",
                               "/System/Applications/Utilities", "/Users/kim/Applications"}));
  EXPECT_EQ(folders.bundleSuffix, ".app");
  // The scene sets no current directory, and the default does not follow its home, "/Users/kim".
  EXPECT_EQ(ws().currentDirectory(), "/Users/demo");
}

TEST_F(Workspace_, BundlesReadAsGiven) {
  auto real = ws().readBundle("/Applications/Real.app/");
  ASSERT_TRUE(real);
  EXPECT_EQ(real->bundleIdentifier, "com.example.Real");
  EXPECT_EQ(*real->infoDictionary->at("CFBundleName").get<std::string>(), "Real");
  EXPECT_EQ(*real->localizedInfoDictionary->at("CFBundleDisplayName").get<std::string>(), "Réel");
  auto plain = ws().readBundle("/Applications/Running.app");
  ASSERT_TRUE(plain);
  // Running.app has no "info" in the scene, so the dictionary is absent rather than empty.
  EXPECT_FALSE(plain->infoDictionary);
  EXPECT_FALSE(ws().readBundle("/Applications/Locked.app"));
  EXPECT_FALSE(ws().readBundle("/Applications/None.app"));
  // The lookup ignores case. It also passes over Locked.app, whose identifier stands in the scene
  // but whose bundle cannot be read.
  EXPECT_EQ(ws().applicationPathForBundleIdentifier("COM.EXAMPLE.REAL"), "/Applications/Real.app");
  EXPECT_FALSE(ws().applicationPathForBundleIdentifier("com.example.Locked"));
}

TEST_F(Workspace_, SymbolicLinksResolveLikeRealpath) {
  // The second case takes two hops: Apps leads to "/Applications", then the relative target
  // "Real.app" is taken from the folder that holds Alias.app, and "Contents" is kept. Parts that
  // the scene does not know, such as Work and Docs, are no error, and a trailing slash is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"/Users/kim/Apps/Real.app", "/Applications/Real.app"},
      {"/Users/kim/Apps/Alias.app/Contents", "/Applications/Real.app/Contents"},
      {"/Users/kim/Work/../Apps/./Real.app/", "/Applications/Real.app"},
      {"/Users/kim/Docs", "/Users/kim/Docs"},
      {"/loop/x", "/loop/x"},  // a cycle stops after a bounded number of hops
      {"/..", "/"},
  };
  for (const auto& [path, resolved] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ws().resolveSymlinks(path), resolved);
  }
}

TEST_F(Workspace_, AnOpenedApplicationStartsThenShowsItsWindowsLater) {
  auto answer = open("/Applications/Utilities/Slow.app");
  // The entry's delay is 2, so 1.9 falls just short of the answer and the next 0.1 reaches it.
  advance(1.9);
  EXPECT_FALSE(answer->called);
  advance(0.1);
  ASSERT_TRUE(answer->called);
  ASSERT_TRUE(answer->result.application);
  const RunningApplication& app = *answer->result.application;
  EXPECT_EQ(app.pid, 1000);
  EXPECT_EQ(app.bundleIdentifier, "com.example.Slow");
  EXPECT_EQ(app.localizedName, "Slow");
  EXPECT_EQ(app.bundlePath, "/Applications/Utilities/Slow.app");
  EXPECT_EQ(app.executablePath, "/Applications/Utilities/Slow.app/Contents/MacOS/Slow");
  EXPECT_TRUE(app.active);
  Accessibility& ax = platform().accessibility();
  Element element = ax.applicationElement(1000);
  // Between the launch and the windows' arrival the attribute is present with an empty array, so
  // reading through the value is valid here.
  EXPECT_TRUE(ax.copyAttributeValue(element, "AXWindows").value->get<ValueArray>()->empty());
  // windowsDelay counts from the launch, not from the request: 2 + 3 = 5, the time in the last log
  // entry.
  advance(3);
  auto windows = *ax.copyAttributeValue(element, "AXWindows").value->get<ValueArray>();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(ax.windowId(*windows[0].get<Element>()).windowId, 6u);  // the next free number
  EXPECT_TRUE(sim().element("slow-field"));
  auto log = sim().events();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(
      toJson(log[0]),
      R"({"kind":"open","path":"/Applications/Utilities/Slow.app","activates":true,"createsNewInstance":false,"answer":"start","t":0.0})");
  EXPECT_EQ(toJson(log[1]),
            R"({"kind":"launched","path":"/Applications/Utilities/Slow.app","pid":1000,"t":2.0})");
  EXPECT_EQ(toJson(log[2]), R"({"kind":"windowsAppeared","pid":1000,"t":5.0})");
}

TEST_F(Workspace_, WindowsThatComeLaterBringTheFocusTheEntryGivesThem) {
  // The focus is on the second window, so picking the first one by default would not pass.
  load(R"({"bundles": [{"path": "/Applications/Editor.app", "bundleId": "com.example.Editor",
    "opens": {"windowsDelay": 1, "app": {"focusedWindow": 71, "focusedElement": "ed-field",
      "windows": [{"id": 70}, {"id": 71, "children": [{"id": "ed-field", "role": "AXTextField"}]}]}}}]})");
  auto answer = open("/Applications/Editor.app");
  // The entry has no delay, so the answer is due without any time passing.
  advance(0);
  ASSERT_TRUE(answer->called);
  ASSERT_TRUE(answer->result.application) << answer->result.errorDescription.value_or("");
  Accessibility& ax = platform().accessibility();
  const Element app = ax.applicationElement(answer->result.application->pid);
  // The focus names a window and an element that are not there yet; until they arrive the
  // application reports no value.
  EXPECT_EQ(ax.copyAttributeValue(app, "AXFocusedWindow").error, kAXErrorNoValue);
  EXPECT_EQ(ax.copyAttributeValue(app, "AXFocusedUIElement").error, kAXErrorNoValue);
  advance(1);
  AXResult window = ax.copyAttributeValue(app, "AXFocusedWindow");
  ASSERT_TRUE(window.value);
  EXPECT_EQ(ax.windowId(*window.value->get<Element>()).windowId, 71u);
  AXResult focused = ax.copyAttributeValue(app, "AXFocusedUIElement");
  ASSERT_TRUE(focused.value);
  EXPECT_EQ(*focused.value->get<Element>(), sim().element("ed-field"));
  // Naming a focus ahead of its window must not be logged as an error either.
  EXPECT_EQ(sim().events("error"), std::vector<json::Value>{});
}

TEST_F(Workspace_, OpenAnswersErrorsSilenceAndRunningApplications) {
  auto broken = open("/Applications/Broken.app");
  auto silent = open("/Applications/Silent.app");
  auto mute = open("/Applications/Mute.app");
  auto missing = open("/Applications/Missing.app");
  auto running = open("/Applications/Running.app");
  auto plain = open("/Applications/Real.app", false);
  // All six requests were made at time 0. Those without a delay are answered here, Broken.app and
  // Mute.app at 1, Silent.app not at all.
  advance(0);
  EXPECT_FALSE(broken->called);
  ASSERT_TRUE(missing->called);
  EXPECT_EQ(missing->result.errorDescription,
            "The file “Missing.app” couldn’t be opened because there is no such file.");
  ASSERT_TRUE(running->called);
  // Opening a running application answers with its existing process, not a new one.
  EXPECT_EQ(running->result.application->pid, 300);
  ASSERT_TRUE(plain->called);
  // The localized display name wins over CFBundleName, "Real", and the executable's name comes
  // from CFBundleExecutable.
  EXPECT_EQ(plain->result.application->localizedName, "Réel");
  EXPECT_EQ(plain->result.application->executablePath,
            "/Applications/Real.app/Contents/MacOS/RealBin");
  EXPECT_FALSE(plain->result.application->active);
  advance(1);
  ASSERT_TRUE(broken->called);
  EXPECT_FALSE(broken->result.application);
  EXPECT_EQ(broken->result.errorDescription, "It is damaged.");
  ASSERT_TRUE(mute->called);
  EXPECT_FALSE(mute->result.application);
  EXPECT_FALSE(mute->result.errorDescription);
  // A long wait shows that no timeout answers in place of the silent application.
  advance(100);
  EXPECT_FALSE(silent->called);
}

}  // namespace
}  // namespace drivane::platform::sim

namespace drivane::platform::sim {
namespace {

// A fixture without a preloaded scene, as each step here loads its own.
class ApplicationFolders_ : public drivane::testing::SimTest {};

TEST_F(ApplicationFolders_, FollowTheHomeFolderOrAreGivenByTheScene) {
  load(R"({"system": {"home": "/Users/kim"}})");
  EXPECT_EQ(platform().workspace().applicationFolders().paths.back(), "/Users/kim/Applications");
  // The home folder is changed without reloading, so the folders must be worked out from the
  // current scene at each call.
  patch(R"([{"op": "replace", "path": "/system/home", "value": "/Users/lee"}])");
  EXPECT_EQ(platform().workspace().applicationFolders().paths.back(), "/Users/lee/Applications");

  load(R"({"system": {"applicationFolders": ["/home/kim/.local/share/applications",
                                             "/usr/share/applications"],
                      "bundleSuffix": ".desktop"}})");
  ApplicationFolders folders = platform().workspace().applicationFolders();
  // A list given by the scene replaces the default folders entirely, including the one under the
  // home folder.
  EXPECT_EQ(folders.paths, (std::vector<std::string>{"/home/kim/.local/share/applications",
                                                     "/usr/share/applications"}));
  EXPECT_EQ(folders.bundleSuffix, ".desktop");
}

}  // namespace
}  // namespace drivane::platform::sim
