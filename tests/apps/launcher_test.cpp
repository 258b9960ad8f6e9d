// Launching: a running instance is restored and brought forward, anything else is opened by
// the system; then the wait for a window, its deadline and its cancel check, all on the
// virtual clock.
#include "apps/launcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/app_matcher.h"
#include "common/helper_error.h"
#include "platform/ax_names.h"
#include "platform/forwarding_platform.h"
#include "server/cancel_flag.h"
#include "support/sim_fixture.h"

namespace drivane {
namespace {

using testing::SimTest;
using testing::toJson;

// Counts the window-list reads: one per attempt of the window wait. Can refuse to bring an
// application forward, as an application busy with something else may.
class CountingAccessibility : public platform::ForwardingAccessibility {
 public:
  using ForwardingAccessibility::ForwardingAccessibility;
  platform::AXResult copyAttributeValue(const platform::Element& element,
                                        const std::string& attribute) override {
    if (attribute == "AXWindows") ++windowListReads;
    return ForwardingAccessibility::copyAttributeValue(element, attribute);
  }
  std::int32_t setAttributeValue(const platform::Element& element, const std::string& attribute,
                                 const platform::Value& value) override {
    if (refuseFrontmost && attribute == platform::kAXFrontmostAttribute) {
      return platform::kAXErrorCannotComplete;
    }
    return ForwardingAccessibility::setAttributeValue(element, attribute, value);
  }
  int windowListReads = 0;
  bool refuseFrontmost = false;
};

// Fixture that runs the launcher against a simulated Mac. A test loads a scene with loadCounting,
// calls launch with a selector, then checks the JSON reply, the virtual time spent, the number of
// window-list reads and the events the simulator logged. loadCounting has to come first, because
// it sets both counting_ and start_.
class LauncherTest : public SimTest {
 protected:
  // Puts a forwarding platform around the simulator and swaps in the counter for its accessibility
  // part. It may be called several times in one test: each call starts a new scene with a new
  // counter and a new start time.
  void loadCounting(std::string_view scene) {
    load(scene, [this](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
      auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
      // The forwarding platform owns the counter and this pointer only borrows it. Moving the
      // unique_ptr in the return below does not move the object, so the pointer stays valid as
      // long as that platform lives.
      counting_ = &forwarding->replaceAccessibility<CountingAccessibility>();
      return std::unique_ptr<platform::Platform>(std::move(forwarding));
    });
    // Taken after the load, so the time is measured on the new scene's clock and a loop of cases
    // can expect the same figures in each round.
    start_ = platform().clock().now();
  }

  // The reply, or the error as {"code", "message"}.
  std::string launch(std::string_view selector) {
    // The selector is pasted in as raw JSON, so a test can also pass null or a quoted string,
    // which are not objects. It must be valid JSON by itself.
    std::optional<json::Value> request =
        json::parse(R"({"id": 1, "op": "launch", "app": )" + std::string(selector) + "}");
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(request && request->isObject());
    try {
      return toJson(json::Value(Launcher::launch(Args(request->asObject()))));
    } catch (const HelperError& error) {
      return toJson(json::Object{{"code", error.code()}, {"message", error.message()}});
    }
  }

  // Virtual seconds since the load. Zero means the launch never waited, however long the test took
  // to run.
  double elapsed() { return platform().clock().now() - start_; }

  // Raises the cancel flag `after` seconds from now, as a "cancel" request would.
  void cancelAfter(double after) {
    // Capturing this reference by reference binds to the fixture's flag, not to a local, so the
    // callback can still run after cancelAfter has returned.
    CancelFlag& flag = cancelFlag();
    // scheduleAt takes an absolute time, hence now plus `after`. The callback runs while launch is
    // waiting, as virtual time passes that moment.
    sim().virtualClock()->scheduleAt(platform().clock().now() + after, [&flag] { flag.set(); });
  }

  // Paths the system was asked to open, in the order of the log. Refused and unanswered requests
  // are in it too, so it shows what was tried, not what started.
  std::vector<std::string> opened() {
    std::vector<std::string> paths;
    for (const json::Value& entry : events("open")) paths.push_back(entry.find("path")->asString());
    return paths;
  }

  // Writes of one attribute as element=value, both in JSON form and in log order: unminimizing
  // window 1 gives "1"=false.
  std::vector<std::string> writes(const char* attribute) {
    std::vector<std::string> found;
    for (const json::Value& entry : events("set")) {
      if (entry.find("attribute")->asString() != attribute) continue;
      found.push_back(toJson(*entry.find("element")) + "=" + toJson(*entry.find("value")));
    }
    return found;
  }

  // Null until loadCounting has run, and replaced by each further call, so read it before loading
  // the next scene.
  CountingAccessibility* counting_ = nullptr;
  double start_ = 0;
};

// Three running applications: one with both windows minimized, one active with a visible window,
// and one whose minimized window answers the restoring write with an error.
constexpr const char* kRunning = R"({"apps": [
  {"pid": 10, "bundleId": "com.example.Viewer", "bundlePath": "/Applications/Viewer.app",
   "windows": [{"id": 1, "title": "Photo", "minimized": true},
               {"id": 2, "title": "Info", "subrole": "AXDialog", "minimized": true}]},
  {"pid": 20, "bundleId": "com.example.Editor", "active": true,
   "windows": [{"id": 3, "title": "Notes"}]},
  {"pid": 30, "bundleId": "com.example.Stubborn",
   "windows": [{"id": 4, "minimized": true, "failingSets": {"AXMinimized": -25200}}]}]})";

TEST_F(LauncherTest, ARunningAppWithEveryWindowMinimizedIsRestoredAndBroughtForward) {
  loadCounting(kRunning);
  // The selector is written with a small v and the scene has a capital one, so this also shows
  // that the identifier is matched without regard to case.
  EXPECT_EQ(launch(R"({"mac": "com.example.viewer"})"), R"({"pid":10,"windowId":1})");
  EXPECT_EQ(elapsed(), 0) << "answered by the first attempt";
  // Both windows are restored, the dialog included, in list order, although the reply names just
  // the first.
  EXPECT_EQ(writes("AXMinimized"), (std::vector<std::string>{R"("1"=false)", R"("2"=false)"}));
  EXPECT_EQ(writes("AXFrontmost"), (std::vector<std::string>{R"("app"=true)"}));
  // The scene starts with the Editor active, so this flag can only come from the launch.
  EXPECT_TRUE(AppMatcher::pick(AppMatch{"com.example.Viewer", std::nullopt}).active);
  EXPECT_TRUE(opened().empty());
}

TEST_F(LauncherTest, ARunningAppWithAWindowAnswersAtOnce) {
  loadCounting(kRunning);
  EXPECT_EQ(launch(R"({"mac": "com.example.Editor"})"), R"({"pid":20,"windowId":3})");
  EXPECT_EQ(elapsed(), 0);
  EXPECT_TRUE(writes("AXMinimized").empty());
  // Brought forward though no window was minimized.
  EXPECT_EQ(writes("AXFrontmost"), (std::vector<std::string>{R"("app"=true)"}));
  EXPECT_EQ(counting_->windowListReads, 2) << "one list to restore, one attempt";
}

// Refusals to restore a window or to come forward are not examined: the window wait tells what
// came of them.
TEST_F(LauncherTest, ARefusalToComeForwardIsNotExamined) {
  loadCounting(kRunning);
  counting_->refuseFrontmost = true;
  EXPECT_EQ(launch(R"({"mac": "com.example.Editor"})"), R"({"pid":20,"windowId":3})");
  EXPECT_EQ(launch(R"({"mac": "com.example.viewer"})"), R"({"pid":10,"windowId":1})");
  EXPECT_EQ(elapsed(), 0) << "each answered by its first attempt";
  EXPECT_TRUE(writes("AXFrontmost").empty()) << "the refused writes never reached the desktop";
  EXPECT_EQ(writes("AXMinimized"), (std::vector<std::string>{R"("1"=false)", R"("2"=false)"}));
}

TEST_F(LauncherTest, AWindowThatStaysMinimizedEndsInNoWindowAtTheDeadline) {
  loadCounting(kRunning);
  // The write is refused (and its result ignored); every attempt then finds only a minimized
  // window.
  EXPECT_EQ(
      launch(R"({"mac": "com.example.Stubborn"})"),
      R"({"code":"no_window","message":"The app started but opened no window within 10 s."})");
  EXPECT_EQ(elapsed(), 10);
  // One read for the restore step, then one for each attempt: 10 s at 0.25 s apart gives 40.
  EXPECT_EQ(counting_->windowListReads, 1 + 40);
}

TEST_F(LauncherTest, AnAppWhoseFocusedWindowComesLaterIsAwaitedUntilItComes) {
  loadCounting(
      R"({"bundles": [{"path": "/Applications/Editor.app", "bundleId": "com.example.Editor",
    "opens": {"windowsDelay": 1, "app": {"windows": [{"id": 71}], "focusedWindow": 71}}}]})");
  EXPECT_EQ(launch(R"({"mac": "com.example.Editor"})"), R"({"pid":1000,"windowId":71})");
  EXPECT_EQ(elapsed(), 1);
}

// Installed applications and how opening each one goes.
constexpr const char* kInstalled = R"({"bundles": [
  {"path": "/Applications/Notes.app", "bundleId": "com.example.Notes",
   "info": {"CFBundleName": "Notes"}, "opens": {"delay": 0.5, "windowsDelay": 1.0}},
  {"path": "/Applications/Damaged.app", "bundleId": "com.example.Damaged",
   "opens": {"error": "It is damaged.", "delay": 1}},
  {"path": "/Applications/Stuck.app", "bundleId": "com.example.Stuck", "opens": {"noAnswer": true}},
  {"path": "/Applications/Mute.app", "bundleId": "com.example.Mute",
   "opens": {"emptyAnswer": true, "delay": 2}},
  {"path": "/Applications/Menu Clock.app", "bundleId": "com.example.MenuClock",
   "opens": {"app": {"policy": "accessory", "windows": []}}},
  {"path": "/Applications/Late.app", "bundleId": "com.example.Late",
   "opens": {"windowsDelay": 9.75}},
  {"path": "/Applications/Too Late.app", "bundleId": "com.example.TooLate",
   "opens": {"windowsDelay": 9.8}},
  {"path": "/Applications/Shy.app",
   "opens": {"app": {"windows": [{"title": "Shy", "minimized": true}]}}},
  {"path": "/Applications/Sluggish.app", "bundleId": "com.example.Sluggish",
   "opens": {"windowsDelay": 9.75, "app": {"windows": [{"title": "Slow", "answerDelay": 1}]}}}],
 "openAnswers": [
  {"path": "/usr/local/bin/tool", "error": "The application “tool” is not an application."},
  {"path": "/Users/demo/Documents", "emptyAnswer": true, "delay": 1},
  {"path": "/opt/Runner", "app": {"name": "Runner"}}]})";

TEST_F(LauncherTest, AnAppThatDoesNotRunIsOpenedAndItsFirstWindowAwaited) {
  struct Case {
    const char* selector;
    const char* reply;
    double elapsed;
    std::vector<std::string> opened;
  };
  const std::string noWindow =
      R"({"code":"no_window","message":"The app started but opened no window within 10 s."})";
  const Case cases[] = {
      // Starts after 0.5 s, shows its window 1 s later: found by the poll at 1.5 s.
      {R"({"mac": "com.example.Notes"})",
       R"({"pid":1000,"windowId":1})",
       1.5,
       {"/Applications/Notes.app"}},
      // A path inside the bundle opens the bundle; a trailing separator is dropped.
      {R"({"path": "/Applications/Notes.app/Contents/MacOS/Notes"})",
       R"({"pid":1000,"windowId":1})",
       1.5,
       {"/Applications/Notes.app"}},
      {R"({"path": "/Applications/Notes.app/"})",
       R"({"pid":1000,"windowId":1})",
       1.5,
       {"/Applications/Notes.app"}},
      // With both keys, the path decides.
      {R"({"mac": "com.example.Damaged", "path": "/Applications/Notes.app"})",
       R"({"pid":1000,"windowId":1})",
       1.5,
       {"/Applications/Notes.app"}},
      {R"({"mac": "com.example.Nothing"})",
       R"({"code":"launch_failed","message":"This app is not installed on this Mac."})",
       0,
       {}},
      {R"({"path": "/Applications/Missing.app"})",
       R"({"code":"launch_failed","message":"macOS could not open the app: The file “Missing.app” couldn’t be opened because there is no such file.."})",
       0,
       {"/Applications/Missing.app"}},
      {R"({"mac": "com.example.Damaged"})",
       R"({"code":"launch_failed","message":"macOS could not open the app: It is damaged.."})",
       1,
       {"/Applications/Damaged.app"}},
      // No answer within the open wait, and an answer with neither application nor error.
      {R"({"mac": "com.example.Stuck"})",
       R"({"code":"launch_failed","message":"macOS could not open the app: timeout."})",
       10,
       {"/Applications/Stuck.app"}},
      {R"({"mac": "com.example.Mute"})",
       R"({"code":"launch_failed","message":"macOS could not open the app: timeout."})",
       2,
       {"/Applications/Mute.app"}},
      // Windows that never come, that come at the last attempt, just after it, or minimized.
      {R"({"mac": "com.example.MenuClock"})",
       noWindow.c_str(),
       10,
       {"/Applications/Menu Clock.app"}},
      {R"({"mac": "com.example.Late"})",
       R"({"pid":1000,"windowId":1})",
       9.75,
       {"/Applications/Late.app"}},
      {R"({"mac": "com.example.TooLate"})", noWindow.c_str(), 10, {"/Applications/Too Late.app"}},
      {R"({"path": "/Applications/Shy.app"})", noWindow.c_str(), 10, {"/Applications/Shy.app"}},
      // The attempt at 9.75 s finds a window that is slow to answer (ten reads of its
      // attributes, a second each): it ends after the deadline and still counts.
      {R"({"mac": "com.example.Sluggish"})",
       R"({"pid":1000,"windowId":1})",
       19.75,
       {"/Applications/Sluggish.app"}},
      // Paths that are no bundle, answered as the scene says.
      {R"({"path": "/usr/local/bin/tool"})",
       R"({"code":"launch_failed","message":"macOS could not open the app: The application “tool” is not an application.."})",
       0,
       {"/usr/local/bin/tool"}},
      {R"({"path": "/Users/demo/Documents"})",
       R"({"code":"launch_failed","message":"macOS could not open the app: timeout."})",
       1,
       {"/Users/demo/Documents"}},
      {R"({"path": "/opt/Runner"})", R"({"pid":1000,"windowId":1})", 0, {"/opt/Runner"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    loadCounting(kInstalled);
    EXPECT_EQ(launch(c.selector), c.reply);
    EXPECT_EQ(elapsed(), c.elapsed);
    EXPECT_EQ(opened(), c.opened);
    for (const json::Value& entry : events("open")) {
      EXPECT_EQ(*entry.find("activates"), json::Value(true));
      EXPECT_EQ(*entry.find("createsNewInstance"), json::Value(false));
    }
  }
}

// A path opens the innermost bundle that holds it: the part before the last ".app/" (with
// that letter case), whatever bundles enclose it. A bundle inside another one is itself the
// innermost, with or without a separator after its name.
TEST_F(LauncherTest, APathOpensTheInnermostBundleThatHoldsIt) {
  struct Case {
    const char* path;
    const char* opened;
  };
  const Case cases[] = {
      {"/Applications/Notes.app/Contents/Library/Notes Helper.app/Contents/MacOS/Notes Helper",
       "/Applications/Notes.app/Contents/Library/Notes Helper.app"},
      {"/Applications/Notes.app/Contents/Library/Notes Helper.app/",
       "/Applications/Notes.app/Contents/Library/Notes Helper.app"},
      {"/Applications/Notes.app/Contents/Library/Notes Helper.app",
       "/Applications/Notes.app/Contents/Library/Notes Helper.app"},
      {"/Applications/Notes.app", "/Applications/Notes.app"},
      {"/Applications/Notes.app/Contents/Library/Tools.APP/Contents/MacOS/Tools",
       "/Applications/Notes.app"},
      {"/Applications/Notes.app.app/Contents/MacOS/x", "/Applications/Notes.app.app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    loadCounting(R"({"bundles": [{"path": "/Applications/Notes.app"}], "openAnswers": [
      {"path": "/Applications/Notes.app/Contents/Library/Notes Helper.app", "app": {}},
      {"path": "/Applications/Notes.app.app", "app": {}}]})");
    EXPECT_EQ(launch(R"({"path": ")" + std::string(c.path) + R"("})"),
              R"({"pid":1000,"windowId":1})");
    EXPECT_EQ(opened(), std::vector<std::string>{c.opened});
  }
}

// The window wait has its own ten seconds, counted from its start: an open that takes most of
// the open wait still leaves the application the whole window wait.
TEST_F(LauncherTest, TheWindowWaitIsCountedFromItsOwnStart) {
  const char* scene = R"({"bundles": [
    {"path": "/Applications/Slow.app", "bundleId": "com.example.Slow",
     "opens": {"delay": 6, "windowsDelay": 9.5}},
    {"path": "/Applications/Empty.app", "bundleId": "com.example.Empty",
     "opens": {"delay": 6, "app": {"windows": []}}}]})";
  // Started at 6 s, its window shows at 15.5 s: found by the attempt then.
  loadCounting(scene);
  EXPECT_EQ(launch(R"({"mac": "com.example.Slow"})"), R"({"pid":1000,"windowId":1})");
  EXPECT_EQ(elapsed(), 15.5);
  // Without a window the wait ends ten seconds after it began, not after the launch began.
  loadCounting(scene);
  EXPECT_EQ(
      launch(R"({"mac": "com.example.Empty"})"),
      R"({"code":"no_window","message":"The app started but opened no window within 10 s."})");
  EXPECT_EQ(elapsed(), 16);
}

// An open whose answer holds an application and an error: the application counts, the error
// is not reported.
class ErrorBesideTheApplication : public platform::ForwardingWorkspace {
 public:
  using ForwardingWorkspace::ForwardingWorkspace;
  void openApplication(const std::string& bundlePath, const platform::OpenConfiguration& config,
                       std::function<void(platform::OpenResult)> completion) override {
    ForwardingWorkspace::openApplication(
        bundlePath, config, [completion = std::move(completion)](platform::OpenResult result) {
          result.errorDescription = "Something went wrong, a little.";
          completion(std::move(result));
        });
  }
};

TEST_F(LauncherTest, AnOpenAnswerWithAnApplicationAndAnErrorIsTheApplication) {
  load(kInstalled, [](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
    auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
    forwarding->replaceWorkspace<ErrorBesideTheApplication>();
    return std::unique_ptr<platform::Platform>(std::move(forwarding));
  });
  EXPECT_EQ(launch(R"({"mac": "com.example.Notes"})"), R"({"pid":1000,"windowId":1})");
  // Without an application the error is the answer.
  EXPECT_EQ(
      launch(R"({"mac": "com.example.Mute"})"),
      R"({"code":"launch_failed","message":"macOS could not open the app: Something went wrong, a little.."})");
}

TEST_F(LauncherTest, TheWindowWaitTriesEveryQuarterSecondUntilTheDeadline) {
  loadCounting(kInstalled);
  launch(R"({"mac": "com.example.MenuClock"})");
  // Attempts at 0, 0.25, ..., 9.75: none starts at the deadline.
  EXPECT_EQ(counting_->windowListReads, 40);
}

TEST_F(LauncherTest, TheOpenedInstanceIsRunningAfterwards) {
  loadCounting(kInstalled);
  ASSERT_EQ(launch(R"({"mac": "com.example.Notes"})"), R"({"pid":1000,"windowId":1})");
  std::vector<platform::RunningApplication> instances =
      AppMatcher::runningInstances(AppMatch{"com.example.Notes", std::nullopt});
  ASSERT_EQ(instances.size(), 1u);
  // The open request asked for activation, and the new instance is indeed the active one.
  EXPECT_TRUE(instances[0].active);
  // A second launch finds it running and opens nothing.
  EXPECT_EQ(launch(R"({"mac": "com.example.Notes"})"), R"({"pid":1000,"windowId":1})");
  // The scene was not reloaded, so the log covers both launches and a second request would show up
  // here.
  EXPECT_EQ(opened().size(), 1u);
}

TEST_F(LauncherTest, ACancelEndsTheWindowWaitBeforeTheNextAttempt) {
  loadCounting(kInstalled);
  // 2.1 lies between the attempts at 2.0 and 2.25, so the flag is first seen at 2.25.
  cancelAfter(2.1);
  EXPECT_EQ(launch(R"({"mac": "com.example.MenuClock"})"),
            R"({"code":"cancelled","message":"Stopped by the user."})");
  EXPECT_EQ(elapsed(), 2.25) << "within one poll of the cancel";
  // Attempts at 0, 0.25, ..., 2.0 make nine. The check at 2.25 comes before the read, so there is
  // no tenth.
  EXPECT_EQ(counting_->windowListReads, 9);
}

TEST_F(LauncherTest, ACancelDoesNotShortenTheOpenWait) {
  // An open that is never answered runs its full wait, cancel or not.
  loadCounting(kInstalled);
  // The flag is up from 1 s on, yet the reply is the timeout of the open and not "cancelled": the
  // failed open ends the launch before the window wait looks at the flag.
  cancelAfter(1);
  EXPECT_EQ(launch(R"({"mac": "com.example.Stuck"})"),
            R"({"code":"launch_failed","message":"macOS could not open the app: timeout."})");
  EXPECT_EQ(elapsed(), 10);

  // An open answered after the cancel: the application starts, then the window wait's first
  // check ends the operation.
  loadCounting(kInstalled);
  // Raised before the open is answered at 0.5 s, so it is already set when the window wait begins.
  cancelAfter(0.2);
  EXPECT_EQ(launch(R"({"mac": "com.example.Notes"})"),
            R"({"code":"cancelled","message":"Stopped by the user."})");
  EXPECT_EQ(elapsed(), 0.5);
  // The application was started although the reply says cancelled: a cancel does not undo the
  // open.
  EXPECT_EQ(events("launched").size(), 1u);
}

TEST_F(LauncherTest, GuardsAndSelectorErrorsComeFirst) {
  struct Case {
    const char* scene;
    const char* selector;
    const char* reply;
  };
  // The order is tested by stacking faults. The first case has a locked session, no Accessibility
  // permission and a null selector, and the lock is reported. The second names an application that
  // is not installed, and the permission is reported.
  const Case cases[] = {
      {R"({"system": {"session": {"CGSSessionScreenIsLocked": true}, "accessibility": false}})",
       "null",
       R"({"code":"locked","message":"The session is locked or the screen is asleep: nothing can be driven."})"},
      {R"({"system": {"accessibility": false}})", R"({"mac": "com.example.Notes"})",
       R"({"code":"permission_accessibility","message":"macOS has not granted Accessibility to « Velmora Drivane ». The user can grant it in Velmora > Settings > Computer use."})"},
      {"{}", R"("com.example.Notes")", R"({"code":"bad_request","message":"Missing app."})"},
      {"{}", R"({"mac": ""})",
       R"({"code":"unsupported","message":"This app has no macOS identifier in the project's list."})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    loadCounting(c.scene);
    EXPECT_EQ(launch(c.selector), c.reply);
    // Each of these errors is raised before the system is asked to open anything.
    EXPECT_TRUE(opened().empty());
  }
}

}  // namespace
}  // namespace drivane
