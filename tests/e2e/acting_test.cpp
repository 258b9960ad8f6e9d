// Acting with the real program over pipes: the example session gives its recorded replies, a
// cancel overtakes a long text, the end of input ends it at once, and the desktop's idle time
// changed between requests decides a click.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "snapshot/png_helpers.h"
#include "support/child_process.h"

namespace drivane {
namespace {

using testing::ChildProcess;

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The posted events of an event log file.
std::vector<json::Value> postedEvents(const std::string& path) {
  std::vector<json::Value> events;
  for (const std::string& line : linesOf(path)) {
    std::optional<json::Value> entry = json::parse(line);
    if (entry && entry->isObject() && *entry->find("kind") == json::Value("event")) {
      events.push_back(*entry);
    }
  }
  return events;
}

std::size_t count(const std::vector<json::Value>& events, const char* to, const char* type) {
  std::size_t n = 0;
  for (const json::Value& e : events) {
    n += *e.find("to") == json::Value(to) && *e.find("type") == json::Value(type);
  }
  return n;
}

// Waits (real time) until the event log shows `n` key-downs.
bool waitForKeyDowns(const std::string& path, std::size_t n) {
  for (int i = 0; i < 1000; ++i) {
    if (count(postedEvents(path), "process", "keyDown") >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ActingSession, TheExampleSessionGivesItsRecordedReplies) {
  // Every example session with recorded replies, on the built-in demo desktop.
  const std::filesystem::path folder = DRIVANE_SOURCE_DIR "/examples/sessions";
  int sessions = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const std::string suffix = ".expected.jsonl";
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    ++sessions;
    SCOPED_TRACE(name);
    const std::string session =
        (folder / (name.substr(0, name.size() - suffix.size()) + ".jsonl")).string();
    testing::ChildOptions options;
    options.args = {"serve"};
    options.env = {{"VELMORA_DRIVANE_INHERIT", "1"}};
    options.unsetEnv = {"VELMORA_DRIVANE_CHILD", "DRIVANE_SCENE", "DRIVANE_SIM_CONTROL",
                        "DRIVANE_SIM_EVENTS"};
    ChildProcess child(options);
    for (const std::string& line : linesOf(session)) ASSERT_TRUE(child.writeLine(line));
    for (const std::string& expected : linesOf(entry.path().string())) {
      EXPECT_EQ(child.readLine(30), expected);
    }
    child.closeStdin();
    EXPECT_EQ(child.readRemainingStdout(), "");
    EXPECT_TRUE(child.wait(30).exitedWith(0));
  }
  EXPECT_GE(sessions, 1);
}

// An editor whose text area takes no selected text: typing goes through keystrokes, 16 ms a
// character on the real clock.
constexpr const char* kEditor = R"({
  "apps": [{"pid": 501, "bundleId": "com.example.Editor", "active": true,
    "windows": [{"id": 11, "frame": [100, 100, 600, 400], "children": [
      {"id": "doc", "role": "AXTextArea", "value": "", "focused": true, "settable": ["AXFocused"],
       "frame": [0, 0, 600, 400]},
      {"id": "ok", "role": "AXButton", "title": "OK", "frame": [10, 10, 60, 24]}]}]}]
})";

class ActingProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    std::ofstream(dir_.file("scene.json")) << kEditor;
    std::ofstream(control()).flush();
  }
  ChildProcess start() {
    return ChildProcess::serve({{"DRIVANE_SCENE", dir_.file("scene.json")},
                                {"DRIVANE_SIM_EVENTS", events()},
                                {"DRIVANE_SIM_CONTROL", control()}});
  }
  std::string events() const { return dir_.file("events.jsonl"); }
  std::string control() const { return dir_.file("control.jsonl"); }
  static std::string typeRequest(std::size_t characters) {
    return R"({"id": 1, "op": "type", "app": {"mac": "com.example.Editor"}, "text": ")" +
           std::string(characters, 'x') + "\"}";
  }

 private:
  testing::TempDir dir_;
};

TEST_F(ActingProcess, ACancelOvertakesALongTextWhichStopsAtItsNextCheck) {
  ChildProcess child = start();
  ASSERT_TRUE(child.writeLine(typeRequest(2000)));  // 32 s of typing
  ASSERT_TRUE(waitForKeyDowns(events(), 3));
  ASSERT_TRUE(child.writeLine(R"({"id": 2, "op": "cancel"})"));
  // The cancel's own reply and the stopped text's may come in either order.
  std::vector<std::string> replies;
  for (int i = 0; i < 2; ++i) replies.push_back(child.readLine(10).value_or(""));
  std::sort(replies.begin(), replies.end());
  EXPECT_EQ(replies,
            (std::vector<std::string>{
                R"({"id":1,"ok":false,"code":"cancelled","message":"Stopped by the user."})",
                R"({"id":2,"ok":true,"result":{}})"}));
  // The server goes on with the next request.
  ASSERT_TRUE(child.writeLine(R"({"id": 3, "op": "idle"})"));
  EXPECT_EQ(child.readLine(10), R"({"id":3,"ok":true,"result":{"seconds":60.0}})");
  child.closeStdin();
  EXPECT_TRUE(child.wait(10).exitedWith(0));

  // Every keystroke that went down came up, to the process, and the text stopped early.
  std::vector<json::Value> posted = postedEvents(events());
  const std::size_t downs = count(posted, "process", "keyDown");
  EXPECT_EQ(count(posted, "process", "keyUp"), downs);
  EXPECT_LT(downs, 2000u);
  // A cancel that came between a down and its up also released the key to the session.
  EXPECT_LE(count(posted, "session", "keyUp"), 1u);
}

TEST_F(ActingProcess, TheEndOfInputEndsALongTextAtOnceWithoutAReply) {
  ChildProcess child = start();
  ASSERT_TRUE(child.writeLine(typeRequest(2000)));
  ASSERT_TRUE(waitForKeyDowns(events(), 3));
  const auto start = std::chrono::steady_clock::now();
  child.closeStdin();
  EXPECT_TRUE(child.wait(10).exitedWith(0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(child.readRemainingStdout(), "");
  EXPECT_LT(count(postedEvents(events()), "process", "keyDown"), 2000u);
}

TEST_F(ActingProcess, AClickWaitsForTheUserToBeQuietForThreeSeconds) {
  ChildProcess child = start();
  ASSERT_TRUE(child.writeLine(
      R"({"id": 1, "op": "snapshot", "app": {"mac": "com.example.Editor"}, "image": false})"));
  ASSERT_TRUE(child.readLine(10));
  const std::string click =
      R"(, "op": "click", "app": {"mac": "com.example.Editor"}, "snapshotId": "s1", )"
      R"("ref": "e2", "count": 2})";
  // The user touches the mouse between requests.
  std::ofstream(control(), std::ios::app)
      << R"([{"op": "replace", "path": "/system/idleSeconds", "value": 2.99}])"
      << "\n";
  ASSERT_TRUE(child.writeLine(R"({"id": 2)" + click));
  EXPECT_EQ(
      child.readLine(10),
      R"({"id":2,"ok":false,"code":"user_active","message":"The user is using the mouse or keyboard: try again in a few seconds."})");
  EXPECT_EQ(count(postedEvents(events()), "session", "leftMouseDown"), 0u);
  std::ofstream(control(), std::ios::app)
      << R"([{"op": "replace", "path": "/system/idleSeconds", "value": 3}])"
      << "\n";
  ASSERT_TRUE(child.writeLine(R"({"id": 3)" + click));
  EXPECT_EQ(child.readLine(10), R"({"id":3,"ok":true,"result":{"method":"pointer"}})");
  EXPECT_EQ(count(postedEvents(events()), "session", "leftMouseDown"), 2u);
  child.closeStdin();
  EXPECT_TRUE(child.wait(10).exitedWith(0));
}

}  // namespace
}  // namespace drivane
