// One behaviour suite over every desktop backend: the same requests against the simulated
// desktop (a scene modelled on gtk3-widget-factory) and against the real X11 desktop with the
// real application, through the real program over pipes.
#include <gtest/gtest.h>

#include <set>

#include "desktops/desktop_session.h"
#include "snapshot/png_helpers.h"

namespace drivane::testing {
namespace {

constexpr const char* kFactory = R"({"mac":"gtk3-widget-factory"})";

class Behaviour : public ::testing::TestWithParam<DesktopParam> {
 protected:
  void SetUp() override {
    std::string reason = unavailable(GetParam());
    if (!reason.empty()) GTEST_SKIP() << reason;
    session_.emplace(GetParam());
  }
  DesktopSession& session() { return *session_; }

  json::Value snapshot(const std::string& extra = "") {
    return session().result(std::string(R"({"id":1,"op":"snapshot","app":)") + kFactory + extra +
                            "}");
  }

 private:
  std::optional<DesktopSession> session_;
};

TEST_P(Behaviour, HelloTellsWhatTheDesktopIs) {
  json::Value hello = session().result(R"({"id":1,"op":"hello"})");
  EXPECT_EQ(text(hello, "os"), GetParam().os);
  EXPECT_EQ(text(hello, "display"), GetParam().display);
  EXPECT_EQ(text(hello, "version"), "1.0.0");
  const json::Value* locked = field(hello, "locked");
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(*locked, json::Value(false));
  const json::Value* permissions = field(hello, "permissions");
  ASSERT_NE(permissions, nullptr);
  EXPECT_EQ(*field(*permissions, "accessibility"), json::Value(true));
  EXPECT_EQ(*field(*permissions, "screenRecording"), json::Value(true));
}

// Given the widget factory's window, a snapshot lists its controls with frames inside the image,
// and the image is the window's own pixels at the reported size.
TEST_P(Behaviour, SnapshotOfTheWindowWithItsImage) {
  json::Value snap = snapshot();
  EXPECT_EQ(text(snap, "title"), "gtk3-widget-factory");
  std::optional<json::Value> check = findNode(snap, "checkbox", "checkbutton");
  ASSERT_TRUE(check) << "no check button in the snapshot";
  EXPECT_TRUE(findNode(snap, "textfield")) << "no entry in the snapshot";
  EXPECT_TRUE(findNode(snap, "radio", "Page 1")) << "no page switcher in the snapshot";

  const std::int64_t width = field(snap, "imageWidth")->asInt();
  const std::int64_t height = field(snap, "imageHeight")->asInt();
  const json::Value* frame = field(*check, "frame");
  ASSERT_NE(frame, nullptr);
  const auto& f = frame->asArray();
  EXPECT_GE(f[0].asInt(), 0);
  EXPECT_LE(f[0].asInt() + f[2].asInt(), width);
  EXPECT_LE(f[1].asInt() + f[3].asInt(), height);

  auto bytes = decodeBase64(text(snap, "imageBase64"));
  ASSERT_TRUE(bytes);
  std::optional<platform::Image> image = decodePng(*bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);
  // Real pixels, not a blank: a window shows several colours.
  std::set<std::uint32_t> colours;
  for (int y = 0; y < image->height; y += 7) {
    for (int x = 0; x < image->width; x += 7) {
      Rgba c = pixelAt(*image, x, y);
      colours.insert(static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 |
                     c.b);
    }
  }
  EXPECT_GE(colours.size(), 3u);
}

TEST_P(Behaviour, SnapshotWithoutImageKeepsItsSize) {
  json::Value snap = snapshot(R"(,"image":false,"maxEdge":640)");
  EXPECT_EQ(field(snap, "imageBase64"), nullptr);
  EXPECT_EQ(field(snap, "imageWidth")->asInt(), 640);
}

TEST_P(Behaviour, IdleTimeIsNotTheProgramsOwnInput) {
  json::Value idle = session().result(R"({"id":1,"op":"idle"})");
  const json::Value* seconds = field(idle, "seconds");
  ASSERT_NE(seconds, nullptr);
  // Nobody touches the test desktops.
  EXPECT_GE(seconds->asDouble(), 3.0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, Behaviour, ::testing::ValuesIn(desktops()),
                         [](const ::testing::TestParamInfo<DesktopParam>& desktop) {
                           return desktop.param.name;
                         });

}  // namespace
}  // namespace drivane::testing
