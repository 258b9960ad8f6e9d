// Reply lines byte for byte: snapshots with their image text and a few plain and error
// replies, as the wire writes them, against the length and FNV-1a digest of lines recorded
// from a known-good build. Any change to the serialiser, the gathered write, the scaler or the
// PNG writer that alters a single byte of what the host reads fails here.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/args.h"
#include "common/helper_error.h"
#include "common/json.h"
#include "common/runtime.h"
#include "platform/sim/demo_scene.h"
#include "server/wire.h"
#include "snapshot/png_helpers.h"
#include "snapshot/snapshot_op.h"
#include "support/sim_fixture.h"

namespace drivane {
namespace {

using testing::SimFixture;
using testing::TempDir;

std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Everything the wire writes while `write` runs, read back from a file.
template <typename Write>
std::string written(Write write) {
  TempDir dir;
  const std::string path = dir.file("replies");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  Runtime::current().component<WireOutput>().setFd(fd);
  write();
  Runtime::current().component<WireOutput>().setFd(1);
  ::close(fd);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::string bytes;
  if (file == nullptr) return bytes;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
  std::fclose(file);
  return bytes;
}

// The reply line of one snapshot request (JSON object text) with id 7.
std::string snapshotLine(const std::string& request) {
  std::optional<json::Value> args = json::parse(request);
  EXPECT_TRUE(args && args->isObject()) << request;
  return written([&] {
    try {
      json::Object result = SnapshotOp::run(Args(args->asObject()));
      Wire::reply(json::Value(7), std::move(result));
    } catch (const HelperError& error) {
      Wire::replyError(json::Value(7), error);
    }
  });
}

struct Golden {
  const char* name;
  std::size_t length;
  std::uint64_t digest;
};

void expectGolden(const std::string& line, const Golden& golden, std::size_t lines = 1) {
  SCOPED_TRACE(golden.name);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), '\n')), lines);
  EXPECT_EQ(line.size(), golden.length);
  EXPECT_EQ(fnv1a(line), golden.digest) << "0x" << std::hex << fnv1a(line);
}

// A picture of noise: every channel random, alpha too, so that premultiplied averaging and
// invisible pixels are part of what is pinned down. Fixed seed, raw generator output only.
platform::Image noise(int width, int height, bool opaque) {
  std::mt19937 random(20261216u);
  platform::Image image{width, height,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(width) *
                                                  static_cast<std::size_t>(height) * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = static_cast<std::uint8_t>(random() >> 24);
    if (i % 4 == 3 && opaque) image.pixels[i] = 255;
  }
  // A run of fully transparent pixels, whose colour must not leak into their neighbours.
  for (std::size_t i = 3; i < image.pixels.size() && i < 4 * 97; i += 4) image.pixels[i] = 0;
  return image;
}

TEST(ReplyBytes, SnapshotsOfTheDemoDesktop) {
  SimFixture desktop(platform::sim::demoScene());
  // The windows are drawn by the simulated desktop: an intended change of its drawing (the
  // golden image of tests/platform/window_drawing_test.cpp) changes these images as well.
  const Golden goldens[] = {
      {"TextEdit, maxEdge 1280", 42064, 0x2e07983f2c207e07ull},
      {"TextEdit, maxEdge 900 (2:1)", 22351, 0x0f50cffb02df7182ull},
      {"Settings, maxEdge 350 (4:1)", 15252, 0xb3f5be0fd9052c25ull},
      {"Settings, no image", 1921, 0x05b2585b7d4eebc2ull},
  };
  const char* requests[] = {
      R"({"app": {"mac": "com.example.TextEdit"}})",
      R"({"app": {"mac": "com.example.TextEdit"}, "maxEdge": 900})",
      R"({"app": {"mac": "com.example.Settings"}, "maxEdge": 350})",
      R"({"app": {"mac": "com.example.Settings"}, "image": false})",
  };
  for (std::size_t i = 0; i < std::size(requests); ++i)
    expectGolden(snapshotLine(requests[i]), goldens[i]);
}

TEST(ReplyBytes, SnapshotsOfNoisePictures) {
  TempDir dir;
  // Odd sizes on a backing scale 2 screen: 2:1 with alpha, 2:1 opaque, and 3:2.
  ASSERT_TRUE(testing::writePng(dir.file("alpha.png"), noise(602, 406, false)));
  ASSERT_TRUE(testing::writePng(dir.file("opaque.png"), noise(546, 322, true)));
  SimFixture desktop(R"({"screens": [{"frame": [0, 0, 1440, 900], "scale": 2}],
    "apps": [{"pid": 7, "bundleId": "com.example.app", "active": true, "windows": [
      {"id": 70, "title": "Ünïcode «title»\n", "frame": [100, 50, 301, 203],
       "picture": ")" +
                     dir.file("alpha.png") + R"(", "children": [
        {"id": "ok", "role": "AXButton", "title": "OK \"quoted\"", "frame": [10, 20, 100, 30]}]},
      {"id": 71, "title": "Other", "frame": [500, 50, 273, 161],
       "picture": ")" +
                     dir.file("opaque.png") + R"("}]}]})");
  const Golden goldens[] = {
      {"alpha 602 x 406 to 301 x 203", 320595, 0xc0cc446e1e55c32bull},
      {"opaque 546 x 322 to 273 x 161", 194921, 0xa9535684d4ddea93ull},
      {"alpha 602 x 406 to 401 x 271", 561935, 0x4206edb00ea86a45ull},
  };
  const char* requests[] = {
      R"({"app": {"mac": "com.example.app"}, "window": 70, "maxEdge": 301})",
      R"({"app": {"mac": "com.example.app"}, "window": 71, "maxEdge": 273})",
      R"({"app": {"mac": "com.example.app"}, "window": 70, "maxEdge": 401})",
  };
  for (std::size_t i = 0; i < std::size(requests); ++i)
    expectGolden(snapshotLine(requests[i]), goldens[i]);
}

TEST(ReplyBytes, SnapshotsOfWindowScreenshots) {
  const std::string images = DRIVANE_BENCH_IMAGES;
  if (!std::filesystem::exists(images + "/A_widgets_1280x800.png"))
    GTEST_SKIP() << "no window screenshots at " << images;
  auto window = [&](int id, const char* file, int width, int height) {
    return R"({"id": )" + std::to_string(id) + R"(, "title": "W", "frame": [0, 0, )" +
           std::to_string(width) + ", " + std::to_string(height) + R"(], "picture": ")" + images +
           "/" + file + R"("})";
  };
  SimFixture desktop(R"({"screens": [{"frame": [0, 0, 3000, 2000], "scale": 1}],
    "apps": [{"pid": 7, "bundleId": "com.example.app", "active": true, "windows": [)" +
                     window(1, "A_widgets_1280x800.png", 1280, 800) + "," +
                     window(2, "B_demo_src_retina_2560x1600.png", 2560, 1600) + "," +
                     window(3, "C_viewer_photo_1280x800.png", 1280, 800) + "," +
                     window(4, "S2_widgets_1600x1000.png", 1600, 1000) + "]}]}");
  const Golden goldens[] = {
      {"widgets, unscaled", 129629, 0x0c19e50ee1104666ull},
      {"retina, 2:1", 153413, 0x6a00d2f347303cc0ull},
      {"photo, unscaled", 1721201, 0x4fa07e39ae3b41e5ull},
      {"widgets 1600 x 1000 to 1280 x 800", 182929, 0xa704a6ff8eba0eefull},
  };
  for (int id = 1; id <= 4; ++id)
    expectGolden(snapshotLine(R"({"app": {"mac": "com.example.app"}, "window": )" +
                              std::to_string(id) + "}"),
                 goldens[id - 1]);
}

TEST(ReplyBytes, PlainAndErrorReplies) {
  SimFixture desktop("{}");
  std::optional<json::Value> id = json::parse(R"({"k": [1, 2.50, -0, 1e400, "x\ny"], "n": null})");
  ASSERT_TRUE(id);
  std::string line = written([&] {
    Wire::reply(*id, {});
    Wire::reply(json::Value("a-1"),
                json::Object{{"text", "line\nbreak «quoted» \x01"},
                             {"bad", "\xff\xfe"},
                             {"list", json::Array{true, false, nullptr, 0.1, -7}},
                             {"image", json::Verbatim{"iVBORw0KGgo="}}});
    Wire::replyError(json::Value(nullptr),
                     fail("permission_screen",
                          "macOS refused the capture: Screen Recording is not granted to « "
                          "Velmora Drivane »."));
  });
  expectGolden(line, {"three replies", 359, 0x82ce436ce388a729ull}, 3);
}

}  // namespace
}  // namespace drivane
