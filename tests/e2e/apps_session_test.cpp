// The application operations with the real program: a launch waiting for a window meets a
// cancel or the end of input, and status follows applications that start, quit and change
// their windows between requests.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "common/json.h"
#include "snapshot/png_helpers.h"
#include "support/child_process.h"

namespace drivane {
namespace {

using testing::ChildProcess;

// One installed application that starts at once and never shows a window, and one running
// editor.
constexpr const char* kScene = R"({
  "apps": [{"pid": 501, "bundleId": "com.example.Editor", "active": true,
            "windows": [{"id": 11, "title": "Notes"}]}],
  "bundles": [{"path": "/Applications/Menu Clock.app", "bundleId": "com.example.MenuClock",
               "opens": {"app": {"windows": []}}}]
})";

class AppsSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    scene_ = dir_.file("scene.json");
    control_ = dir_.file("control.jsonl");
    events_ = dir_.file("events.jsonl");
    std::ofstream(scene_) << kScene;
    std::ofstream(control_).flush();
  }

  ChildProcess serve() {
    return ChildProcess::serve({{"DRIVANE_SCENE", scene_},
                                {"DRIVANE_SIM_CONTROL", control_},
                                {"DRIVANE_SIM_EVENTS", events_}});
  }

  // Waits (at most 30 s) until the event log holds an entry of this kind.
  bool logged(const std::string& kind) {
    const std::string wanted = R"("kind":")" + kind + R"(")";
    for (int i = 0; i < 3000; ++i) {
      std::stringstream text;
      text << std::ifstream(events_).rdbuf();
      if (text.str().find(wanted) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void control(const std::string& patch) {
    std::ofstream(control_, std::ios::app) << patch << "\n";
  }

  testing::TempDir dir_;
  std::string scene_, control_, events_;
};

TEST_F(AppsSession, ACancelEndsTheWaitForAWindow) {
  ChildProcess child = serve();
  // Given a launch whose application has started and is being polled for a window,
  ASSERT_TRUE(child.writeLine(R"({"id":1,"op":"launch","app":{"mac":"com.example.MenuClock"}})"));
  ASSERT_TRUE(logged("launched"));
  ASSERT_TRUE(child.writeLine(R"({"id":2,"op":"cancel"})"));
  ASSERT_TRUE(child.writeLine(R"({"id":3,"op":"running"})"));
  // then the cancel is answered, the launch ends cancelled instead of waiting out its ten
  // seconds, and the next request runs normally.
  EXPECT_EQ(child.readLine(30), R"({"id":2,"ok":true,"result":{}})");
  EXPECT_EQ(child.readLine(30),
            R"({"id":1,"ok":false,"code":"cancelled","message":"Stopped by the user."})");
  std::optional<std::string> next = child.readLine(30);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->rfind(R"({"id":3,"ok":true,"result":{"apps":[)", 0), 0u) << *next;
  child.closeStdin();
  EXPECT_EQ(child.readRemainingStdout(), "");
  EXPECT_TRUE(child.wait().exitedWith(0)) << child.wait();
}

TEST_F(AppsSession, EndOfInputDuringTheWaitExitsWithoutAReply) {
  ChildProcess child = serve();
  ASSERT_TRUE(child.writeLine(R"({"id":1,"op":"launch","app":{"mac":"com.example.MenuClock"}})"));
  ASSERT_TRUE(logged("launched"));
  child.closeStdin();
  EXPECT_TRUE(child.wait(30).exitedWith(0)) << child.wait();
  EXPECT_EQ(child.readRemainingStdout(), "");
  EXPECT_EQ(child.stderrText(true), "");
}

TEST_F(AppsSession, StatusFollowsApplicationsBetweenRequests) {
  ChildProcess child = serve();
  const std::string request =
      R"({"id":"s","op":"status","apps":[{"key":"ed","app":{"mac":"com.example.Editor"}},)"
      R"({"key":"cal","app":{"mac":"com.example.Calendar"}}]})";
  const std::string closed = R"({"key":"cal","running":false,"windows":[]})";
  auto reply = [&](const std::string& editor, const std::string& calendar) {
    return R"({"id":"s","ok":true,"result":{"apps":[)" + editor + "," + calendar +
           R"(],"locked":false,"secureInput":false}})";
  };
  struct Step {
    const char* change;  // a control line applied before the request, or nullptr
    std::string editor;
    std::string calendar;
  };
  const Step steps[] = {
      {nullptr,
       R"({"key":"ed","running":true,"windows":[{"id":11,"title":"Notes","minimized":false}]})",
       closed},
      // A calendar starts with one window.
      {R"([{"op":"add","path":"/apps/-","value":{"pid":600,"bundleId":"com.example.Calendar",)"
       R"("windows":[{"id":61,"title":"May"}]}}])",
       R"({"key":"ed","running":true,"windows":[{"id":11,"title":"Notes","minimized":false}]})",
       R"({"key":"cal","running":true,"windows":[{"id":61,"title":"May","minimized":false}]})"},
      // The editor minimizes its window and opens another; the calendar quits.
      {R"([{"op":"replace","path":"/apps/0/windows/0/minimized","value":true},)"
       R"({"op":"add","path":"/apps/0/windows/-","value":{"id":12,"title":"Draft"}},)"
       R"({"op":"remove","path":"/apps/1"}])",
       R"({"key":"ed","running":true,"windows":[{"id":11,"title":"Notes","minimized":true},{"id":12,"title":"Draft","minimized":false}]})",
       closed},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change ? step.change : "as loaded");
    if (step.change) control(step.change);
    ASSERT_TRUE(child.writeLine(request));
    EXPECT_EQ(child.readLine(30), reply(step.editor, step.calendar));
  }
  child.closeStdin();
  EXPECT_TRUE(child.wait().exitedWith(0)) << child.wait();
}

}  // namespace
}  // namespace drivane
