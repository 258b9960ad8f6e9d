// The "status" report: one answer per element with a string key, the windows of every matching
// instance, and the session facts read last; never a failure.
#include "apps/app_status.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/forwarding_platform.h"
#include "support/sim_fixture.h"

namespace drivane {
namespace {

using testing::SimTest;
using testing::toJson;

// Two instances of one editor (their windows, one minimized, one that the window list skips),
// a quit copy, a running app without windows, and an app that is only installed.
constexpr const char* kScene = R"({"apps": [
  {"pid": 10, "bundleId": "com.example.Editor", "bundlePath": "/Applications/Editor.app",
   "windows": [{"id": 1, "title": "One"}, {"id": 2, "title": "Two", "minimized": true},
               {"id": 9, "axWindowId": 0}]},
  {"pid": 11, "bundleId": "com.example.Viewer", "windows": []},
  {"pid": 12, "bundleId": "com.example.Editor", "bundlePath": "/Applications/Editor.app",
   "windows": [{"id": 3, "title": "Three"}]},
  {"pid": 13, "bundleId": "com.example.Editor", "terminated": true, "windows": [{"id": 4}]}]})";

std::string status(std::string_view requestJson) {
  std::optional<json::Value> request = json::parse(requestJson);
  EXPECT_TRUE(request && request->isObject()) << requestJson;
  return toJson(json::Value(AppStatus::status(Args(request->asObject()))));
}

class AppStatusTest : public SimTest {};

TEST_F(AppStatusTest, AnswersEveryElementWithAStringKeyInOrder) {
  load(kScene);
  struct Case {
    const char* apps;     // the request's "apps"
    const char* answers;  // the reply's "apps"
  };
  const Case cases[] = {
      // Both instances' windows in one list, instance after instance; the quit one and a
      // window without a number are left out.
      {R"([{"key": "ed", "app": {"mac": "COM.EXAMPLE.EDITOR"}}])",
       R"([{"key":"ed","running":true,"windows":[{"id":1,"title":"One","minimized":false},{"id":2,"title":"Two","minimized":true},{"id":3,"title":"Three","minimized":false}]}])"},
      {R"([{"key": "", "app": {"path": "/Applications/Editor.app/"}},
           {"key": "viewer", "app": {"mac": "com.example.Viewer"}},
           {"key": "notes", "app": {"mac": "com.example.Notes"}}])",
       R"([{"key":"","running":true,"windows":[{"id":1,"title":"One","minimized":false},{"id":2,"title":"Two","minimized":true},{"id":3,"title":"Three","minimized":false}]},{"key":"viewer","running":true,"windows":[]},{"key":"notes","running":false,"windows":[]}])"},
      // Malformed elements: no string key is skipped, no usable selector is unsupported.
      {R"([{"key": 5, "app": {"mac": "com.example.Viewer"}}, {"app": {"mac": "com.example.Viewer"}},
           {"key": "a"}, {"key": "b", "app": "com.example.Viewer"}, {"key": "c", "app": {}},
           {"key": "d", "app": {"mac": "", "path": 3}},
           {"key": "e", "app": {"mac": "com.example.Viewer"}}])",
       R"([{"key":"a","running":false,"windows":[],"unsupported":true},{"key":"b","running":false,"windows":[],"unsupported":true},{"key":"c","running":false,"windows":[],"unsupported":true},{"key":"d","running":false,"windows":[],"unsupported":true},{"key":"e","running":true,"windows":[]}])"},
      // Anything but a list of objects asks about nothing.
      {R"([{"key": "v", "app": {"mac": "com.example.Viewer"}}, 3])", "[]"},
      {R"({"key": "v", "app": {"mac": "com.example.Viewer"}})", "[]"},
      {"null", "[]"},
      {"[]", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apps);
    EXPECT_EQ(status(std::string(R"({"id": 1, "op": "status", "apps": )") + c.apps + "}"),
              std::string(R"({"apps":)") + c.answers + R"(,"locked":false,"secureInput":false})");
  }
  EXPECT_EQ(status(R"({"id": 1, "op": "status"})"),
            R"({"apps":[],"locked":false,"secureInput":false})");
}

// Says the process is not trusted while the reads still answer, so that only the report's
// own check can empty the window lists.
class Untrusted : public platform::ForwardingAccessibility {
 public:
  using ForwardingAccessibility::ForwardingAccessibility;
  bool isProcessTrusted() override { return false; }
};

TEST_F(AppStatusTest, WithoutAccessibilityTheWindowListsAreEmpty) {
  load(R"({"system": {"secureInput": true, "session": {"CGSSessionScreenIsLocked": true}},
           "apps": [{"pid": 10, "bundleId": "com.example.Editor", "windows": [{"id": 1}]}]})",
       [](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
         auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
         forwarding->replaceAccessibility<Untrusted>();
         return std::unique_ptr<platform::Platform>(std::move(forwarding));
       });
  // No guard: a locked session and a missing permission are reported, not refused.
  EXPECT_EQ(
      status(
          R"({"id": 1, "op": "status", "apps": [{"key": "ed", "app": {"mac": "com.example.Editor"}}]})"),
      R"({"apps":[{"key":"ed","running":true,"windows":[]}],"locked":true,"secureInput":true})");
}

// Records the order of the platform questions the report depends on.
struct Questions {
  std::vector<std::string> asked;
};

class RecordingAccessibility : public platform::ForwardingAccessibility {
 public:
  RecordingAccessibility(platform::Accessibility& target, Questions& questions)
      : ForwardingAccessibility(target), questions_(questions) {}
  bool isProcessTrusted() override {
    questions_.asked.push_back("trusted");
    return ForwardingAccessibility::isProcessTrusted();
  }
  platform::AXResult copyAttributeValue(const platform::Element& element,
                                        const std::string& attribute) override {
    if (attribute == "AXWindows") questions_.asked.push_back("windows");
    return ForwardingAccessibility::copyAttributeValue(element, attribute);
  }

 private:
  Questions& questions_;
};

class RecordingWorkspace : public platform::ForwardingWorkspace {
 public:
  RecordingWorkspace(platform::Workspace& target, Questions& questions)
      : ForwardingWorkspace(target), questions_(questions) {}
  std::vector<platform::RunningApplication> runningApplications() override {
    questions_.asked.push_back("running");
    return ForwardingWorkspace::runningApplications();
  }

 private:
  Questions& questions_;
};

class RecordingWindowServer : public platform::ForwardingWindowServer {
 public:
  RecordingWindowServer(platform::WindowServer& target, Questions& questions)
      : ForwardingWindowServer(target), questions_(questions) {}
  std::optional<platform::Dictionary> sessionDictionary() override {
    questions_.asked.push_back("session");
    return ForwardingWindowServer::sessionDictionary();
  }

 private:
  Questions& questions_;
};

class RecordingKeyboard : public platform::ForwardingKeyboard {
 public:
  RecordingKeyboard(platform::Keyboard& target, Questions& questions)
      : ForwardingKeyboard(target), questions_(questions) {}
  bool secureInputEnabled() override {
    questions_.asked.push_back("secureInput");
    return ForwardingKeyboard::secureInputEnabled();
  }

 private:
  Questions& questions_;
};

TEST_F(AppStatusTest, TrustIsAskedOnceAndTheSessionFactsLast) {
  Questions questions;
  load(kScene, [&](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
    auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
    forwarding->replaceAccessibility<RecordingAccessibility>(questions);
    forwarding->replaceWorkspace<RecordingWorkspace>(questions);
    forwarding->replaceWindowServer<RecordingWindowServer>(questions);
    forwarding->replaceKeyboard<RecordingKeyboard>(questions);
    return std::unique_ptr<platform::Platform>(std::move(forwarding));
  });
  status(R"({"id": 1, "op": "status", "apps": [
    {"key": "ed", "app": {"mac": "com.example.Editor"}}, {"key": "x", "app": {}},
    {"key": "notes", "app": {"mac": "com.example.Notes"}}]})");
  // Windows are listed for the two matching instances only.
  EXPECT_EQ(questions.asked, (std::vector<std::string>{"trusted", "running", "windows", "windows",
                                                       "running", "session", "secureInput"}));
}

}  // namespace
}  // namespace drivane
