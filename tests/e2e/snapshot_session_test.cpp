// A host's session of snapshots with the real program: the desktop changes between requests
// through the control file, and the replies show it.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "common/json.h"
#include "snapshot/png_helpers.h"
#include "support/child_process.h"

namespace drivane {
namespace {

using testing::ChildProcess;

// Drives the real program as a child process, one JSON request per line, and checks that each
// snapshot shows the desktop as it stands at that request. The scene below is the starting
// desktop, and JSON patches appended to a control file change it while the program runs. One
// helper sends a request and unwraps its reply, two read fields with fallbacks that make a
// comparison fail, and one reads the image's own size to hold against the reported one. All
// requests share one session, so the expected snapshot ids depend on their order.
constexpr const char* kScene = R"({
  "screens": [{"frame": [0, 0, 1440, 900], "scale": 1}],
  "apps": [
    {"pid": 501, "bundleId": "com.example.Editor", "active": true,
     "windows": [{"id": 11, "title": "Notes", "frame": [100, 100, 640, 400], "children": [
       {"id": "bold", "role": "AXButton", "title": "Bold", "frame": [10, 10, 60, 24]},
       {"id": "doc", "role": "AXTextArea", "value": "Hello", "frame": [0, 40, 640, 360]}]}]},
    {"pid": 502, "bundleId": "com.example.Viewer",
     "windows": [{"id": 21, "title": "Photo", "frame": [800, 100, 300, 200]}]}
  ]
})";

// Failures are recorded without ending the test, because the ASSERT macros cannot be used in a
// function that returns a value. The caller gets a default json::Value instead and has to assert
// isObject() before reading fields.
json::Value result(ChildProcess& child, const std::string& request) {
  EXPECT_TRUE(child.writeLine(request));
  std::optional<std::string> line = child.readLine(30);
  EXPECT_TRUE(line) << "no reply to " << request << "\n" << child.stderrText();
  if (!line) return json::Value();
  std::optional<json::Value> reply = json::parse(*line);
  EXPECT_TRUE(reply && reply->isObject()) << *line;
  if (!reply || !reply->isObject()) return json::Value();
  if (reply->find("ok") == nullptr || !(*reply->find("ok") == json::Value(true))) {
    ADD_FAILURE() << "failed: " << *line;
    return json::Value();
  }
  return *reply->find("result");
}

// An absent or non-string field gives a text that names the key, so the failed comparison says
// which one was missing.
std::string text(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  return value != nullptr && value->isString() ? value->asString()
                                               : "<missing " + std::string(key) + ">";
}

// The ids and sizes expected here are positive, so -1 for an absent or non-integer field can match
// none of them.
std::int64_t integer(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  return value != nullptr && value->type() == json::Value::Type::Int ? value->asInt() : -1;
}

// The pixel size written in the PNG's header.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& base64) {
  // 32 base64 characters decode to exactly 24 bytes, enough for the width at byte 16 and the
  // height at byte 20, so the rest of the image is not decoded.
  auto bytes = testing::decodeBase64(base64.substr(0, 32));
  if (!bytes || bytes->size() < 24) return {0, 0};
  // PNG integers are big-endian: the bytes 0, 0, 2, 128 give 2 * 256 + 128 = 640.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t((*bytes)[at]) << 24) | (std::uint32_t((*bytes)[at + 1]) << 16) |
           (std::uint32_t((*bytes)[at + 2]) << 8) | std::uint32_t((*bytes)[at + 3]);
  };
  return {be32(16), be32(20)};
}

TEST(SnapshotSession, SnapshotsFollowTheDesktopBetweenRequests) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string scene = dir.file("scene.json");
  const std::string control = dir.file("control.jsonl");
  std::ofstream(scene) << kScene;
  // Opening the stream creates the file empty, so the path exists before the program starts.
  std::ofstream(control).flush();

  ChildProcess child =
      ChildProcess::serve({{"DRIVANE_SCENE", scene}, {"DRIVANE_SIM_CONTROL", control}});

  json::Value hello = result(child, R"({"id": 1, "op": "hello"})");
  ASSERT_TRUE(hello.isObject());

  // The editor, with its image.
  json::Value first =
      result(child, R"({"id": 2, "op": "snapshot", "app": {"mac": "com.example.Editor"}})");
  ASSERT_TRUE(first.isObject());
  EXPECT_EQ(text(first, "snapshotId"), "s1");
  EXPECT_EQ(integer(first, "windowId"), 11);
  EXPECT_EQ(text(first, "title"), "Notes");
  // The two nodes are the window's children, the button and the text area; the window itself is
  // not counted.
  EXPECT_EQ(first.find("nodes")->asArray().size(), 2u);
  EXPECT_EQ(integer(first, "imageWidth"), 640);
  EXPECT_EQ(integer(first, "imageHeight"), 400);
  EXPECT_EQ(pngSize(text(first, "imageBase64")), std::pair(640u, 400u));

  // Another app, without the image.
  json::Value second = result(
      child,
      R"({"id": 3, "op": "snapshot", "app": {"mac": "com.example.viewer"}, "image": false})");
  ASSERT_TRUE(second.isObject());
  EXPECT_EQ(text(second, "snapshotId"), "s2");
  // The request spells the bundle id in lower case while the scene has com.example.Viewer, so
  // window 21 shows that the match ignores case.
  EXPECT_EQ(integer(second, "windowId"), 21);
  EXPECT_EQ(integer(second, "imageWidth"), 300);
  EXPECT_EQ(second.find("imageBase64"), nullptr);

  // The user resizes the editor's window; the next snapshot sees the new size.
  std::ofstream(control, std::ios::app)
      << R"([{"op": "replace", "path": "/apps/0/windows/0/frame", "value": [100, 100, 800, 500]}])"
      << "\n";
  // The temporary stream above is closed at the end of its statement, so the whole patch line is
  // in the file before this request is sent.
  json::Value third =
      result(child, R"({"id": 4, "op": "snapshot", "app": {"mac": "com.example.Editor"}})");
  ASSERT_TRUE(third.isObject());
  EXPECT_EQ(text(third, "snapshotId"), "s3");
  EXPECT_EQ(integer(third, "imageWidth"), 800);
  EXPECT_EQ(integer(third, "imageHeight"), 500);
  EXPECT_EQ(pngSize(text(third, "imageBase64")), std::pair(800u, 500u));

  // A request that fails before anything is stored uses no id.
  ASSERT_TRUE(
      child.writeLine(R"({"id": 5, "op": "snapshot", "app": {"mac": "com.example.Gone"}})"));
  EXPECT_EQ(
      child.readLine(30),
      R"({"id":5,"ok":false,"code":"not_running","message":"The app is not running: use app_launch first."})");
  json::Value fourth = result(
      child,
      R"({"id": 6, "op": "snapshot", "app": {"mac": "com.example.Editor"}, "maxEdge": 400})");
  ASSERT_TRUE(fourth.isObject());
  EXPECT_EQ(text(fourth, "snapshotId"), "s4");
  // maxEdge limits the longer side: 800 by 500 is halved to 400 by 250, keeping the proportions.
  EXPECT_EQ(integer(fourth, "imageWidth"), 400);
  EXPECT_EQ(integer(fourth, "imageHeight"), 250);

  child.closeStdin();
  EXPECT_TRUE(child.wait(30).exitedWith(0));
}

}  // namespace
}  // namespace drivane
