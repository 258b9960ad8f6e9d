// The snapshot operation: scale and image size, screen choice, node limit, the reply, the
// order of its checks, and the image itself.
#include "snapshot/snapshot_op.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/helper_error.h"
#include "platform/forwarding_platform.h"
#include "snapshot/png_helpers.h"
#include "snapshot/snapshot_store.h"
#include "support/sim_fixture.h"
#include "system/system_state.h"

namespace drivane {
namespace {

using testing::SimTest;
using testing::toJson;

// Scans from the front and returns the first match, or null when the key is absent. The pointer
// points into `object`, so it must not outlive it. Several callers dereference it unchecked and so
// count on the key being there.
const json::Value* field(const json::Object& object, std::string_view key) {
  for (const auto& [name, value] : object) {
    if (name == key) return &value;
  }
  return nullptr;
}

// Fixture that loads a small simulated desktop, runs the operation on it and reads back the reply.
// The helpers agree on pid 7 and bundle com.example.app, which is why the tests ask the store for
// snapshots of pid 7.
class SnapshotOpTest : public SimTest {
 protected:
  // One app (pid 7) with one window of `frame`, shown on `screens`.
  void loadWindow(const std::string& screens, const std::string& frame,
                  const std::string& windowExtra = "", const std::string& system = "{}") {
    // `windowExtra` is pasted straight after the frame's value, so it must be empty or begin with
    // a comma, as in `, "minimized": true`. The other arguments are complete JSON values.
    load(R"({"system": )" + system + R"(, "screens": )" + screens +
         R"(, "apps": [{"pid": 7, "bundleId": "com.example.app", "active": true,
           "windows": [{"id": 70, "title": "Main", "frame": )" +
         frame + windowExtra + "}]}]}");
  }

  // Runs the operation on the request's arguments (JSON object text, "app" added).
  static json::Object run(const std::string& args = "{}") {
    std::optional<json::Value> value = json::parse(args);
    EXPECT_TRUE(value && value->isObject()) << args;
    json::Object object = value->asObject();
    // Only a missing selector is filled in. A case that passes `"app": null` keeps its null,
    // because the key is found, and so can test how a bad selector is refused.
    if (field(object, "app") == nullptr) {
      object.emplace_back("app", json::Object{{"mac", "com.example.app"}});
    }
    return SnapshotOp::run(Args(std::move(object)));
  }

  // Empty when the request succeeds. Only HelperError is turned into a value; another exception
  // leaves the helper and fails the test. A successful call still uses up a snapshot id, although
  // its reply is dropped.
  static std::optional<HelperError> errorOf(const std::string& args) {
    try {
      run(args);
      return std::nullopt;
    } catch (const HelperError& e) {
      return e;
    }
  }

  // Insists on the Int type, so a size sent as a floating-point number fails even when its value
  // is right. After recording the failure it returns -1, so the test goes on without calling
  // asInt() on another type.
  static std::int64_t intField(const json::Object& reply, std::string_view key) {
    const json::Value* value = field(reply, key);
    EXPECT_TRUE(value != nullptr && value->type() == json::Value::Type::Int) << key;
    return value != nullptr && value->type() == json::Value::Type::Int ? value->asInt() : -1;
  }

  static std::string snapshotId(const json::Object& reply) {
    return field(reply, "snapshotId")->asString();
  }
};

// Both screens are larger than the windows placed on them at 0, 0 in the size cases, so those
// windows lie wholly on one screen and only the backing scale differs between the two.
constexpr const char* kOneScreenAt2 = R"([{"frame": [0, 0, 3000, 2000], "scale": 2}])";
constexpr const char* kOneScreenAt1 = R"([{"frame": [0, 0, 3000, 2000], "scale": 1}])";

// The scale is the smaller of the screen's backing scale and the edge limit divided by the
// window's longest side. Each image side is the window's side times that scale, rounded, and at
// least 1.
TEST_F(SnapshotOpTest, ScaleAndImageSize) {
  struct Case {
    const char* name;
    const char* screens;
    const char* frame;
    const char* args;
    // Image pixels per window point. The reply does not carry it, so it is compared with the
    // stored snapshot.
    double scale;
    std::int64_t width;
    std::int64_t height;
  };
  // Traced: 640 / 1600 gives 0.4, and 1000 x 0.4 gives a height of 400. For 300 x 200 at backing
  // 2, 1280 / 300 is about 4.27, so the backing scale of 2 wins and gives 600 x 400. A fractional
  // limit is not cut to a whole number: 400.5 / 801 is exactly 0.5, and 801 x 0.5 = 400.5 rounds
  // to 401.
  const Case cases[] = {
      {"edge limit below the screen's pixels", kOneScreenAt2, "[0, 0, 1600, 1000]",
       R"({"maxEdge": 640})", 0.4, 640, 400},
      {"never finer than the screen, backing 2", kOneScreenAt2, "[0, 0, 300, 200]", "{}", 2, 600,
       400},
      {"never finer than the screen, backing 1", kOneScreenAt1, "[0, 0, 300, 200]", "{}", 1, 300,
       200},
      {"the edge limit is at most 1280", kOneScreenAt2, "[0, 0, 1600, 1000]",
       R"({"maxEdge": 4000})", 0.8, 1280, 800},
      {"absent edge limit is 1280", kOneScreenAt2, "[0, 0, 1600, 1000]", "{}", 0.8, 1280, 800},
      {"the height can be the longest side", kOneScreenAt2, "[0, 0, 200, 1600]", "{}", 0.8, 160,
       1280},
      {"halves round away from zero", kOneScreenAt1, "[0, 0, 801, 801]", R"({"maxEdge": 400.5})",
       0.5, 401, 401},
      // A longest side of 1 point or less counts as 1 (not 0.5, which would give 3, then 2).
      {"a tiny window counts its longest side as 1", kOneScreenAt2, "[0, 0, 0.5, 0.25]",
       R"({"maxEdge": 1.5})", 1.5, 1, 1},
      // No picture is narrower than a pixel: a side that rounds to 0 is 1.
      {"an empty window counts its longest side as 1", kOneScreenAt2, "[0, 0, 0, 0]",
       R"({"maxEdge": 1.5})", 1.5, 1, 1},
      {"an empty window at the backing scale", kOneScreenAt2, "[0, 0, 0, 0]", "{}", 2, 1, 1},
      {"a thin window", kOneScreenAt2, "[0, 0, 1000, 1]", R"({"maxEdge": 100})", 0.1, 100, 1},
      // An edge limit below one pixel counts as 1.
      {"edge limit 0", kOneScreenAt2, "[0, 0, 300, 200]", R"({"maxEdge": 0})", 1.0 / 300, 1, 1},
      {"negative edge limit", kOneScreenAt2, "[0, 0, 300, 200]", R"({"maxEdge": -640})", 1.0 / 300,
       1, 1},
      {"edge limit below 1", kOneScreenAt2, "[0, 0, 200, 300]", R"({"maxEdge": 0.25})", 1.0 / 300,
       1, 1},
      {"a non-numeric edge limit is absent", kOneScreenAt2, "[0, 0, 1600, 1000]",
       R"({"maxEdge": "640"})", 0.8, 1280, 800},
      {"no screen at all: backing 2", "[]", "[0, 0, 300, 200]", "{}", 2, 600, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadWindow(c.screens, c.frame);
    std::string args = c.args;
    // Position 1 is just after the opening brace. `{}` has two characters and takes the member
    // without a comma; a longer text needs one, so `{"maxEdge": 640}` becomes `{"image": false,
    // "maxEdge": 640}`.
    args.insert(1, args.size() > 2 ? R"("image": false, )" : R"("image": false)");
    json::Object reply = run(args);
    EXPECT_EQ(intField(reply, "imageWidth"), c.width);
    EXPECT_EQ(intField(reply, "imageHeight"), c.height);
    EXPECT_DOUBLE_EQ(Snapshots::fresh(snapshotId(reply), 7).snap->scale, c.scale);
  }
}

// The windows are 400 points wide so that the image width alone tells which screen was chosen: 400
// or 800 pixels, both below the edge limit of 1280.
TEST_F(SnapshotOpTest, TheScreenShowingMostOfTheWindowGivesTheBackingScale) {
  // Screen frames have a bottom-left origin; window frames a top-left one on the primary.
  constexpr const char* kSideBySide =
      R"([{"frame": [0, 0, 1440, 900], "scale": 1}, {"frame": [1440, 0, 1920, 1080], "scale": 2}])";
  // The second screen spans 900 to 1800 upwards from the primary's bottom edge. In window
  // coordinates, which run down from the primary's top, that is -900 to 0, so a window at y -600
  // and 400 high lies wholly on it.
  constexpr const char* kSecondAbove =
      R"([{"frame": [0, 0, 1440, 900], "scale": 1}, {"frame": [0, 900, 1440, 900], "scale": 2}])";
  // Here the second screen runs from -800 to 0 upwards, which is 900 to 1700 in window
  // coordinates. The window at y 950 is entirely inside it.
  constexpr const char* kSecondBelow =
      R"([{"frame": [0, 0, 1440, 900], "scale": 1}, {"frame": [0, -800, 1440, 800], "scale": 2}])";
  // The window from x 1500 to 1900 lies on the middle screen alone. If the last screen were taken
  // although it shows nothing of the window, its backing scale of 3 would give 1200.
  constexpr const char* kThreeInARow =
      R"([{"frame": [0, 0, 1000, 1000], "scale": 1}, {"frame": [1000, 0, 1000, 1000], "scale": 2},
          {"frame": [2000, 0, 1000, 1000], "scale": 3}])";
  struct Case {
    const char* name;
    const char* screens;
    const char* frame;
    std::int64_t width;  // 400 at backing 1, 800 at backing 2
  };
  // Points shown on the first and the second screen, in order: at x 1300 they are 140 and 260, at
  // 1100 they are 340 and 60, and at 1240 they are 200 each, where the tie goes to the screen
  // listed first. In the stacked layout, y -300 puts 300 of the 400 points above the primary and y
  // -100 only 100.
  const Case cases[] = {
      {"mostly on the second", kSideBySide, "[1300, 100, 400, 300]", 800},
      {"mostly on the first", kSideBySide, "[1100, 100, 400, 300]", 400},
      {"split evenly: the earlier screen", kSideBySide, "[1240, 100, 400, 300]", 400},
      {"on no screen: the first", kSideBySide, "[5000, 100, 400, 300]", 400},
      {"above the primary", kSecondAbove, "[100, -600, 400, 400]", 800},
      {"straddling, mostly above", kSecondAbove, "[100, -300, 400, 400]", 800},
      {"straddling, mostly on the primary", kSecondAbove, "[100, -100, 400, 400]", 400},
      {"below the primary", kSecondBelow, "[100, 950, 400, 300]", 800},
      {"a later screen must show strictly more", kThreeInARow, "[1500, 100, 400, 100]", 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadWindow(c.screens, c.frame);
    EXPECT_EQ(intField(run(R"({"image": false})"), "imageWidth"), c.width);
  }
}

// A window of 400 buttons.
std::string manyButtons() {
  std::string children;
  for (int i = 0; i < 400; ++i) {
    if (i != 0) children += ", ";
    // Forty buttons to a row, ten rows, one every 10 points, so they just fill a 400 x 100 window
    // without overlapping. Button 45 sits at x = 45 % 40 * 10 = 50 and y = 45 / 40 * 10 = 10.
    children += R"({"role": "AXButton", "title": "B)" + std::to_string(i) + R"(", "frame": [)" +
                std::to_string(i % 40 * 10) + ", " + std::to_string(i / 40 * 10) + ", 8, 8]}";
  }
  // Begins with a comma because loadWindow() pastes it after the frame.
  return R"(, "children": [)" + children + "]";
}

TEST_F(SnapshotOpTest, TheNodeLimitIsAtMost300) {
  loadWindow(kOneScreenAt1, "[0, 0, 400, 100]", manyButtons());
  struct Case {
    const char* args;
    std::size_t nodes;
  };
  // The window has 400 buttons, so a result of 300 comes from the limit and not from running out
  // of elements. 299.9 is cut to 299 rather than rounded, a negative limit counts as 0, and a
  // string counts as absent.
  const Case cases[] = {
      {R"({"image": false})", 300},
      {R"({"image": false, "maxNodes": 1000})", 300},
      {R"({"image": false, "maxNodes": 300})", 300},
      {R"({"image": false, "maxNodes": 299.9})", 299},
      {R"({"image": false, "maxNodes": 5})", 5},
      {R"({"image": false, "maxNodes": 0})", 0},
      {R"({"image": false, "maxNodes": -3})", 0},
      {R"({"image": false, "maxNodes": "5"})", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    json::Object reply = run(c.args);
    EXPECT_EQ(field(reply, "nodes")->asArray().size(), c.nodes);
    // The stored refs stop at the same limit as the nodes: an element left out of the reply gets
    // no ref. With a limit of 0 a snapshot is still stored, with no refs.
    EXPECT_EQ(Snapshots::fresh(snapshotId(reply), 7).snap->refs.size(), c.nodes);
  }
}

TEST_F(SnapshotOpTest, ReplyCarriesTheWindowTheNodesAndTheImage) {
  load(R"({"screens": [{"frame": [0, 0, 1440, 900], "scale": 2}],
    "apps": [{"pid": 7, "bundleId": "com.example.app", "active": true, "windows": [
      {"id": 70, "title": "Main", "frame": [100, 50, 300, 200], "children": [
        {"id": "ok", "role": "AXButton", "title": "OK", "frame": [10, 20, 100, 30]}]},
      {"id": 71, "title": "Other", "frame": [500, 50, 300, 200]}]}]})");

  // No window and no edge limit are given, so this takes the focused window, 70, at the backing
  // scale: 300 x 200 points become 600 x 400 pixels.
  json::Object reply = run();
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply) keys.push_back(key);
  // Comparing the list pins the order of the members as well as their names, and shows that
  // nothing else is sent.
  EXPECT_EQ(keys, (std::vector<std::string>{"snapshotId", "windowId", "title", "nodes",
                                            "imageWidth", "imageHeight", "imageBase64"}));
  EXPECT_EQ(toJson(*field(reply, "snapshotId")), R"("s1")");
  EXPECT_EQ(toJson(*field(reply, "windowId")), "70");
  EXPECT_EQ(toJson(*field(reply, "title")), R"("Main")");
  EXPECT_EQ(toJson(*field(reply, "imageWidth")), "600");
  EXPECT_EQ(toJson(*field(reply, "imageHeight")), "400");
  // asString() reads a Verbatim value too, as the image tests below do, so only this check on the
  // type tells it from an ordinary string.
  EXPECT_EQ(field(reply, "imageBase64")->type(), json::Value::Type::Verbatim);

  // The node frame is in image pixels: relative to the window, at the scale of 2.
  const json::Array& nodes = field(reply, "nodes")->asArray();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(toJson(*nodes[0].find("ref")), R"("e1")");
  // 10, 20, 100, 30 in the scene, each times 2. The window's own position at 100, 50 must not show
  // up in the numbers.
  EXPECT_EQ(toJson(*nodes[0].find("frame")), "[20,40,200,60]");

  FreshSnap fresh = Snapshots::fresh("s1", 7);
  EXPECT_EQ(fresh.snap->windowId, 70u);
  EXPECT_EQ(fresh.snap->window, sim().window(70));
  // The stored size is in points, not the 600 x 400 pixels of the image.
  EXPECT_EQ(fresh.snap->size, (platform::Size{300, 200}));
  ASSERT_EQ(fresh.snap->refs.count("e1"), 1u);
  // The ref leads back to the element itself, so a later request can find the button again from
  // the text "e1".
  EXPECT_EQ(fresh.snap->refs.at("e1"), sim().element("ok"));

  // A requested window instead of the focused one.
  json::Object other = run(R"({"window": 71, "image": false})");
  EXPECT_EQ(toJson(*field(other, "snapshotId")), R"("s2")");
  EXPECT_EQ(toJson(*field(other, "windowId")), "71");
  EXPECT_EQ(toJson(*field(other, "title")), R"("Other")");
  // The second snapshot must hold the window that was asked for, not the focused one.
  EXPECT_EQ(Snapshots::fresh("s2", 7).snap->window, sim().window(71));
}

// The size is still worked out from the window and the screen when no image is wanted, so the
// reply keeps imageWidth and imageHeight and only lacks imageBase64.
TEST_F(SnapshotOpTest, WithoutTheImageNoScreenRecordingIsNeeded) {
  loadWindow(kOneScreenAt2, "[0, 0, 300, 200]", "", R"({"screenRecording": false})");
  // The number 0 counts as false here.
  for (const char* args : {R"({"image": false})", R"({"image": 0})"}) {
    SCOPED_TRACE(args);
    json::Object reply = run(args);
    EXPECT_EQ(field(reply, "imageBase64"), nullptr);
    EXPECT_EQ(intField(reply, "imageWidth"), 600);
    EXPECT_EQ(intField(reply, "imageHeight"), 400);
  }
  // No capture was even tried; a refused attempt that was then ignored would not be enough.
  EXPECT_TRUE(events("capture").empty());
}

TEST_F(SnapshotOpTest, AFailedImageStillUsesAnIdAndAPlace) {
  loadWindow(kOneScreenAt2, "[0, 0, 300, 200]", "", R"({"screenRecording": false})");
  // The expected error is taken from the permission check itself, so its wording is not repeated
  // here. The code is then checked to make sure that it is the screen permission that fails on
  // this desktop.
  std::optional<HelperError> expected;
  try {
    SystemState::requireScreenRecording();
  } catch (const HelperError& e) {
    expected = e;
  }
  ASSERT_TRUE(expected.has_value());
  ASSERT_EQ(expected->code(), "permission_screen");

  EXPECT_EQ(snapshotId(run(R"({"image": false})")), "s1");
  // "image" given as something other than a boolean or 0/1 counts as absent: true.
  EXPECT_EQ(errorOf(R"({"image": "false"})"), expected);
  // The failed request in between took s2, so the numbering goes on at s3.
  EXPECT_EQ(snapshotId(run(R"({"image": false})")), "s3");
  // The snapshot whose id never reached the agent is stored all the same.
  EXPECT_NO_THROW(Snapshots::fresh("s2", 7));
  EXPECT_TRUE(events("capture").empty());
}

// Each of these requests must be refused without taking an id or storing a snapshot, unlike a
// failed image, which uses up both.
TEST_F(SnapshotOpTest, FailuresBeforeTheWalkLeaveTheStoreAlone) {
  struct Case {
    const char* name;
    const char* system;
    const char* windowExtra;
    const char* args;
    HelperError expected;
  };
  // The locked case also has a selector that is not an object. On its own that gives bad_request,
  // as a later case shows, so getting "locked" proves which check runs first.
  const Case cases[] = {
      {"locked session, before the selector",
       R"({"session": {"CGSSessionScreenIsLocked": true, "kCGSSessionOnConsoleKey": true}})", "",
       R"({"app": "com.example.app"})",
       fail("locked", "The session is locked or the screen is asleep: nothing can be driven.")},
      {"no selector", "{}", "", R"({"app": null, "maxEdge": 10})",
       fail("bad_request", "Missing app.")},
      {"selector not an object", "{}", "", R"({"app": "com.example.app"})",
       fail("bad_request", "Missing app.")},
      {"selector without identifier or path", "{}", "", R"({"app": {"name": "App"}})",
       fail("unsupported", "This app has no macOS identifier in the project's list.")},
      {"not running", "{}", "", R"({"app": {"mac": "com.example.other"}})",
       fail("not_running", "The app is not running: use app_launch first.")},
      {"no such window", "{}", "", R"({"window": 99})",
       fail("no_window", "No window 99 in this app: call app_list for its windows.")},
      {"requested window minimized", "{}", R"(, "minimized": true)", R"({"window": 70})",
       fail("minimized", "This window is minimized: use app_launch to bring it back.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadWindow(kOneScreenAt2, "[0, 0, 300, 200]", c.windowExtra, c.system);
    EXPECT_EQ(errorOf(c.args), c.expected);
    // nextId() hands out an id as it answers, so "s1" means that the request took none. Each case
    // can expect "s1" again because loading a desktop starts the numbering afresh.
    EXPECT_EQ(Snapshots::nextId(), "s1");
  }
}

TEST_F(SnapshotOpTest, WithoutAccessibilityTheRequestFailsFirst) {
  loadWindow(kOneScreenAt2, "[0, 0, 300, 200]", "", R"({"accessibility": false})");
  // The selector is invalid as well, so the permission error shows that accessibility is checked
  // before the arguments are judged.
  std::optional<HelperError> error = errorOf(R"({"app": 5})");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code(), "permission_accessibility");
}

// The picture of a window: red left half, blue right half, a green square near the top left.
platform::Image testPicture(int width, int height) {
  // Four bytes a pixel, row after row with no padding, in the order red, green, blue, alpha.
  platform::Image image{width, height, std::vector<std::uint8_t>(width * height * 4)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &image.pixels[(y * width + x) * 4];
      // A square of 20 x 20 pixels, from 10 to 29 both ways. Being off centre, it would reveal a
      // picture that was flipped or had its axes swapped.
      bool green = x >= 10 && x < 30 && y >= 10 && y < 30;
      p[0] = green ? 20 : (x < width / 2 ? 200 : 30);
      p[1] = green ? 180 : 30;
      p[2] = green ? 20 : (x < width / 2 ? 30 : 200);
      p[3] = 255;
    }
  }
  return image;
}

TEST_F(SnapshotOpTest, TheImageIsThePngOfTheWindowAtTheReportedSize) {
  testing::TempDir dir;
  const platform::Image picture = testPicture(200, 100);
  ASSERT_TRUE(testing::writePng(dir.file("window.png"), picture));
  for (const char* version : {"14.4.0", "13.6.0"}) {  // both capture paths
    SCOPED_TRACE(version);
    // The window has as many points as the picture has pixels and the screen's backing scale is 1,
    // so the first request involves no scaling.
    loadWindow(kOneScreenAt1, "[50, 50, 200, 100]",
               R"(, "picture": ")" + dir.file("window.png") + "\"",
               R"({"version": ")" + std::string(version) + "\"}");

    // At the screen's own pixels the image is the picture itself.
    json::Object reply = run();
    auto bytes = testing::decodeBase64(field(reply, "imageBase64")->asString());
    ASSERT_TRUE(bytes.has_value());
    std::optional<platform::Image> image = testing::decodePng(*bytes);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 200);
    EXPECT_EQ(image->height, 100);
    // Exact equality over all 80,000 bytes: neither the capture nor the PNG may change a single
    // channel.
    EXPECT_TRUE(image->pixels == picture.pixels);

    // Scaled down to the edge limit.
    reply = run(R"({"maxEdge": 100})");
    bytes = testing::decodeBase64(field(reply, "imageBase64")->asString());
    ASSERT_TRUE(bytes.has_value());
    image = testing::decodePng(*bytes);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, intField(reply, "imageWidth"));
    EXPECT_EQ(image->height, intField(reply, "imageHeight"));
    ASSERT_EQ(image->width, 100);
    ASSERT_EQ(image->height, 50);
    // At half size, pixel 25, 40 covers the source around 50, 80, pixel 75, 25 the source around
    // 150, 50, and pixel 10, 10 the source around 20, 20 inside the green square. All three are
    // away from colour borders, so averaging must leave the colours exact.
    EXPECT_EQ(testing::pixelAt(*image, 25, 40), (testing::Rgba{200, 30, 30, 255}));
    EXPECT_EQ(testing::pixelAt(*image, 75, 25), (testing::Rgba{30, 30, 200, 255}));
    EXPECT_EQ(testing::pixelAt(*image, 10, 10), (testing::Rgba{20, 180, 20, 255}));
  }
}

TEST_F(SnapshotOpTest, TheReportedSizeIsThePictureSentWhateverTheEdgeLimit) {
  testing::TempDir dir;
  ASSERT_TRUE(testing::writePng(dir.file("window.png"), testPicture(200, 100)));
  // For the 200 x 100 window a limit of 3 gives a scale of 0.015, and the height of 1.5 rounds to
  // 2. A limit of 2 gives 2 x 1. The first three limits count as 1, where the height of 0.5 rounds
  // up to 1.
  struct Case {
    const char* args;
    int width;
    int height;
  } cases[] = {
      {R"({"maxEdge": 0})", 1, 1}, {R"({"maxEdge": -50})", 1, 1}, {R"({"maxEdge": 0.5})", 1, 1},
      {R"({"maxEdge": 2})", 2, 1}, {R"({"maxEdge": 3})", 3, 2},   {R"({"maxEdge": 20})", 20, 10},
  };
  for (const char* version : {"14.4.0", "13.6.0"}) {  // both capture paths
    loadWindow(kOneScreenAt1, "[50, 50, 200, 100]",
               R"(, "picture": ")" + dir.file("window.png") + "\"",
               R"({"version": ")" + std::string(version) + "\"}");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(version) + " " + c.args);
      json::Object reply = run(c.args);
      auto bytes = testing::decodeBase64(field(reply, "imageBase64")->asString());
      ASSERT_TRUE(bytes.has_value());
      std::optional<platform::Image> image = testing::decodePng(*bytes);
      ASSERT_TRUE(image.has_value());
      // The reported size and the decoded picture are each compared with the expected size, so the
      // two cannot be wrong in the same way unnoticed.
      EXPECT_EQ(intField(reply, "imageWidth"), c.width);
      EXPECT_EQ(intField(reply, "imageHeight"), c.height);
      EXPECT_EQ(image->width, c.width);
      EXPECT_EQ(image->height, c.height);
    }
  }
}

// The picture is taken while the walk reads the window: the capture starts before the walk,
// and what the request answers is decided as if it were taken after it.
//
// The accessibility area below fails every read, or runs a hook at the first read of the
// window's children, once `armed` (by the window server, when the capture starts).
struct WalkFaults {
  // Stays set until loadFaulty() resets it. Reads made before the capture starts, such as those
  // that find the window, therefore succeed even with failWalk set.
  bool armed = false;
  bool failWalk = false;
  // Runs once, at the next read of a children attribute, whether or not `armed` is set. The case
  // that starts without the permission depends on this, since no capture has begun when its walk
  // reads the window.
  std::function<void()> atChildren;
  int capturesStarted = 0;
};

// Covers both the single and the batched read, so the walk meets the fault whichever way it asks.
// The check comes before forwarding, so a failing read does not reach the simulated desktop.
class FaultyWalk : public platform::ForwardingAccessibility {
 public:
  FaultyWalk(platform::Accessibility& target, WalkFaults& faults)
      : ForwardingAccessibility(target), faults_(faults) {}
  platform::AXResult copyAttributeValue(const platform::Element& element,
                                        const std::string& attribute) override {
    check(attribute);
    return ForwardingAccessibility::copyAttributeValue(element, attribute);
  }
  platform::AXResult copyMultipleAttributeValues(
      const platform::Element& element, const std::vector<std::string>& attributes) override {
    // The children attribute may stand anywhere in the batch, so every name is checked.
    for (const std::string& attribute : attributes) check(attribute);
    return ForwardingAccessibility::copyMultipleAttributeValues(element, attributes);
  }

 private:
  void check(const std::string& attribute) {
    if (faults_.armed && faults_.failWalk) throw fail("internal", "The walk broke.");
    if (attribute == platform::kAXChildrenAttribute && faults_.atChildren) {
      // The hook is moved out and the field cleared before the call, so a read of children made
      // from inside the hook cannot start it again. The explicit null is needed because a
      // moved-from std::function has no specified state.
      auto hook = std::move(faults_.atChildren);
      faults_.atChildren = nullptr;
      hook();
    }
  }
  // Refers to the fixture's own object, which the capture wrapper shares. That is how a capture
  // starting in one area arms the faults in the other.
  WalkFaults& faults_;
};

class ArmingCapture : public platform::ForwardingWindowServer {
 public:
  ArmingCapture(platform::WindowServer& target, WalkFaults& faults)
      : ForwardingWindowServer(target), faults_(faults) {}
  void requestShareableContent(ContentCompletion completion) override {
    // Counted and armed before forwarding, so the state is already right if the completion runs
    // during the call.
    ++faults_.capturesStarted;
    faults_.armed = true;
    ForwardingWindowServer::requestShareableContent(std::move(completion));
  }

 private:
  WalkFaults& faults_;
};

class EarlyCaptureTest : public SnapshotOpTest {
 protected:
  void loadFaulty(const std::string& windowExtra, const std::string& system = "{}") {
    // Assigns into the same object instead of replacing it, because the wrappers hold references
    // to it. Doing so before the load keeps a fault or hook of the previous case from firing while
    // the new desktop is set up.
    faults_ = WalkFaults{};
    load(R"({"system": )" + system + R"(, "screens": )" + kOneScreenAt1 +
             R"(, "apps": [{"pid": 7, "bundleId": "com.example.app", "active": true,
               "windows": [{"id": 70, "title": "Main", "frame": [0, 0, 40, 20], "children": [
                 {"id": "ok", "role": "AXButton", "title": "OK", "frame": [1, 1, 10, 10]}])" +
             windowExtra + "}]}]}",
         [this](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
           // The forwarding platform takes ownership of the simulated one, and then two of its
           // areas are swapped for the faulty versions. Both are given the same faults_.
           auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
           forwarding->replaceAccessibility<FaultyWalk>(faults_);
           forwarding->replaceWindowServer<ArmingCapture>(faults_);
           return forwarding;
         });
  }
  WalkFaults faults_;
};

TEST_F(EarlyCaptureTest, TheWalksFailureWinsOverTheCapturesAndLeavesNoSnapshot) {
  const HelperError walkError = fail("internal", "The walk broke.");
  const struct {
    const char* name;
    const char* window;
  } cases[] = {
      {"capture succeeds", ""},
      {"capture fails", R"(, "capture": {"error": "Stream stopped.", "code": -3802})"},
      {"capture declined", R"(, "capture": "declined")"},
      {"capture never answers", R"(, "capture": "never")"},
      {"window gone from the content", R"(, "capture": "vanished")"},
  };
  // The five cases go through the ways a capture can end, including not at all. The walk's error
  // must come out unchanged in each.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loadFaulty(c.window);
    faults_.failWalk = true;
    // This is the platform's clock, so the difference taken below counts simulated waiting and not
    // the time the test itself needs. Waiting for the capture that never answers would show up as
    // seconds.
    const double start = platform().clock().now();
    EXPECT_EQ(errorOf("{}"), walkError);
    EXPECT_EQ(faults_.capturesStarted, 1) << "the capture starts before the walk";
    // Nothing waited for the abandoned capture, and no snapshot was kept.
    EXPECT_DOUBLE_EQ(platform().clock().now() - start, 0.0);
    EXPECT_EQ(Snapshots::nextId(), "s1");

    // The next request sees only its own capture.
    faults_.failWalk = false;
    // Only the case with a working capture can go on to succeed. Its id is s2 because the nextId()
    // call above took s1.
    if (std::string(c.window).empty()) {
      json::Object reply = run();
      EXPECT_EQ(snapshotId(reply), "s2");
      EXPECT_EQ(field(reply, "imageBase64")->type(), json::Value::Type::Verbatim);
    }
  }
}

TEST_F(EarlyCaptureTest, ThePermissionIsJudgedAfterTheWalkAsBefore) {
  std::optional<HelperError> denied;
  {
    // This first load only serves to obtain the permission error that the requests below are
    // compared with.
    loadFaulty("", R"({"screenRecording": false})");
    try {
      SystemState::requireScreenRecording();
    } catch (const HelperError& e) {
      denied = e;
    }
    ASSERT_TRUE(denied.has_value());
  }

  // Allowed when the walk starts, withdrawn during it: the permission's own error, and the
  // snapshot kept, as when the capture came after the walk.
  loadFaulty("");
  // The hook runs when the walk reads the children, by which time the early capture has started.
  // The permission is thus withdrawn between the start of the capture and the moment its result is
  // used.
  faults_.atChildren = [this] {
    patch(R"([{"op": "add", "path": "/system/screenRecording", "value": false}])");
  };
  EXPECT_EQ(errorOf("{}"), denied);
  // The capture did start early, so the error comes from judging the permission again after the
  // walk and not from having skipped the capture.
  EXPECT_EQ(faults_.capturesStarted, 1);
  EXPECT_NO_THROW(Snapshots::fresh("s1", 7));

  // Withheld when the walk starts, granted during it: nothing was tried ahead, and the
  // picture is taken after the walk.
  loadFaulty("", R"({"screenRecording": false})");
  faults_.atChildren = [this] {
    patch(R"([{"op": "add", "path": "/system/screenRecording", "value": true}])");
  };
  json::Object reply = run();
  EXPECT_EQ(field(reply, "imageBase64")->type(), json::Value::Type::Verbatim);
  // Exactly one, made after the walk. A second would mean that a capture had also been tried while
  // the permission was still withheld.
  EXPECT_EQ(faults_.capturesStarted, 1);
  EXPECT_EQ(events("capture").size(), 1u);
}

TEST_F(EarlyCaptureTest, TheDeadlineCountsFromTheCapturesStart) {
  // The capture answers 7.5 s after it started; the walk takes 3 s of that. The wait after
  // the walk is what remains of the 8 s, not 8 s more.
  for (const char* delay : {"7.5", "8.5"}) {
    SCOPED_TRACE(delay);
    loadFaulty(std::string(R"(, "captureDelay": )") + delay);
    // Sleeping on the platform's clock inside the walk makes the walk itself last 3 s while the
    // capture is under way.
    faults_.atChildren = [this] { platform().clock().sleepFor(3.0); };
    const double start = platform().clock().now();
    std::optional<HelperError> error = errorOf("{}");
    if (std::string(delay) == "7.5") {
      // The message is only evaluated when the check fails, so the empty optional is not
      // dereferenced on success.
      EXPECT_FALSE(error.has_value()) << error->message();
      // 3 s of walk and then 4.5 s of waiting. Had the capture started only after the walk, the
      // total would be 10.5 s.
      EXPECT_DOUBLE_EQ(platform().clock().now() - start, 7.5);
    } else {
      EXPECT_EQ(error, fail("internal", "capture timed out"));
      // The wait ends 5 s after the walk, half a second before the picture would arrive. A
      // deadline counted from the end of the walk would run to 11 s and let this request succeed.
      EXPECT_DOUBLE_EQ(platform().clock().now() - start, 8.0);
    }
  }
}

}  // namespace
}  // namespace drivane
