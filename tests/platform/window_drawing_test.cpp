// Windows without a picture are drawn from their elements: real text clipped to each frame, the
// states a person reads off a control, and one golden image of the demo window.
//
// The golden image is tests/data/demo_window.png; after an intended change of the drawing,
// write it anew with
//   DRIVANE_UPDATE_GOLDEN=1 build/default/tests/test_platform
//   --gtest_filter='WindowDrawing.*Golden*'
// and look at it before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sim/demo_scene.h"
#include "platform/sim/window_renderer.h"
#include "snapshot/png_helpers.h"
#include "support/sim_fixture.h"

namespace drivane::platform::sim {
namespace {

// The pixels inside a rectangle of points (at `scale` pixels a point).
struct Region {
  double x, y, w, h;
};

std::vector<Rgb> pixelsIn(const Image& image, Region r, double scale) {
  std::vector<Rgb> out;
  for (int y = static_cast<int>(r.y * scale); y < static_cast<int>((r.y + r.h) * scale); ++y) {
    for (int x = static_cast<int>(r.x * scale); x < static_cast<int>((r.x + r.w) * scale); ++x) {
      const std::uint8_t* p =
          &image.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                         static_cast<std::size_t>(x)) *
                        4];
      out.push_back({p[0], p[1], p[2]});
    }
  }
  return out;
}

std::size_t distinctColours(const std::vector<Rgb>& pixels) {
  std::vector<std::uint32_t> seen;
  for (Rgb p : pixels) seen.push_back(static_cast<std::uint32_t>(p.r << 16 | p.g << 8 | p.b));
  std::sort(seen.begin(), seen.end());
  return static_cast<std::size_t>(std::unique(seen.begin(), seen.end()) - seen.begin());
}

class WindowDrawing : public drivane::testing::SimTest {
 protected:
  // One window 300 x 200 points at (0, 0), scale 1, holding `children` (JSON array text).
  SharedImage draw(const std::string& children) {
    load(R"({"screens": [{"frame": [0, 0, 1000, 800], "scale": 1}],
             "apps": [{"pid": 1, "windows": [{"id": 2, "title": "Tiny", "frame": [0, 0, 300, 200],
                       "children": )" +
         children + "}]}]}");
    SharedImage image = platform().windowServer().captureWindowLegacy(2);
    EXPECT_TRUE(image);
    return image;
  }
};

TEST_F(WindowDrawing, LabelsShowTheirOwnTextClippedToTheirFrames) {
  auto image = draw(R"([
      {"role": "AXStaticText", "value": "Shopping list", "frame": [10, 40, 120, 20]},
      {"role": "AXStaticText", "value": "Weekend", "frame": [10, 70, 120, 20]},
      {"role": "AXStaticText", "value": "A line far too long for its narrow frame", "frame": [10, 100, 60, 20]}])");
  ASSERT_TRUE(image);
  auto first = pixelsIn(*image, {10, 40, 120, 20}, 1);
  auto second = pixelsIn(*image, {10, 70, 120, 20}, 1);
  // Glyphs with antialiased edges, not a flat box or one bar.
  EXPECT_GT(distinctColours(first), 8u);
  EXPECT_GT(distinctColours(second), 8u);
  EXPECT_NE(first, second);
  // Nothing of the long line spills out of its frame: the window's background right of it.
  auto right = pixelsIn(*image, {70, 100, 60, 20}, 1);
  EXPECT_EQ(distinctColours(right), 1u);
  EXPECT_EQ(right.front(), roleColour("AXWindow"));
  EXPECT_GT(distinctColours(pixelsIn(*image, {10, 100, 60, 20}, 1)), 8u);
}

// A text area shows every line that fits, however long the lines before it.
TEST_F(WindowDrawing, ALongLineDoesNotHideTheLinesAfterIt) {
  auto image = draw(R"([{"role": "AXTextArea", "value": ")" + std::string(20000, 'w') +
                    R"(\nsecond line", "frame": [10, 40, 200, 60]}])");
  ASSERT_TRUE(image);
  // Each line is about 15 points high from the area's top (3 points of padding).
  EXPECT_GT(distinctColours(pixelsIn(*image, {12, 60, 100, 12}, 1)), 8u);
}

TEST_F(WindowDrawing, TheTitleBarShowsTheWindowTitle) {
  auto image = draw("[]");
  ASSERT_TRUE(image);
  auto bar = pixelsIn(*image, {0, 0, 300, kTitleBarHeight - 1}, 1);
  EXPECT_GT(distinctColours(bar), 8u);  // the title's glyphs
  EXPECT_EQ(pixelsIn(*image, {2, 2, 1, 1}, 1).front(), kTitleBarColour);
  EXPECT_EQ(pixelsIn(*image, {2, 100, 1, 1}, 1).front(), roleColour("AXWindow"));
}

// Each case draws one element in two states; the two drawings of its frame must differ.
struct StatePair {
  const char* name;
  const char* one;
  const char* other;
};

TEST_F(WindowDrawing, StatesAreVisible) {
  const StatePair cases[] = {
      {"checked", R"("role": "AXCheckBox", "title": "Agree", "value": 1)",
       R"("role": "AXCheckBox", "title": "Agree", "value": 0)"},
      {"switch on", R"("role": "AXCheckBox", "subrole": "AXSwitch", "title": "Dark", "value": 1)",
       R"("role": "AXCheckBox", "subrole": "AXSwitch", "title": "Dark", "value": 0)"},
      {"selected tab",
       R"("role": "AXRadioButton", "subrole": "AXTabButton", "title": "General", "value": 1)",
       R"("role": "AXRadioButton", "subrole": "AXTabButton", "title": "General", "value": 0)"},
      {"selected row", R"("role": "AXRow", "selected": true)", R"("role": "AXRow")"},
      {"focused", R"("id": "f", "role": "AXTextField", "value": "Ann", "focused": true)",
       R"("id": "f", "role": "AXTextField", "value": "Ann")"},
      {"disabled", R"("role": "AXButton", "title": "Reset", "enabled": false)",
       R"("role": "AXButton", "title": "Reset")"},
      {"expanded", R"("role": "AXDisclosureTriangle", "title": "More", "expanded": true)",
       R"("role": "AXDisclosureTriangle", "title": "More", "expanded": false)"},
      {"placeholder", R"("role": "AXTextField", "placeholder": "Search", "value": "")",
       R"("role": "AXTextField", "value": "")"},
      {"slider value", R"("role": "AXSlider", "value": 10)", R"("role": "AXSlider", "value": 90)"},
  };
  for (const StatePair& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string frame = R"(, "frame": [20, 60, 160, 24]})";
    auto one = draw(std::string("[{") + c.one + frame + "]");
    auto other = draw(std::string("[{") + c.other + frame + "]");
    ASSERT_TRUE(one && other);
    EXPECT_NE(pixelsIn(*one, {20, 60, 160, 24}, 1), pixelsIn(*other, {20, 60, 160, 24}, 1));
  }
}

TEST_F(WindowDrawing, ASecureFieldShowsADotForEachCharacterNotItsValue) {
  const std::string frame = R"(, "frame": [20, 60, 160, 24]}])";
  auto secret = draw(
      R"([{"role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter2")" + frame);
  auto dots = draw(R"([{"role": "AXTextField", "value": "•••••••")" + frame);
  auto longer = draw(
      R"([{"role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter22")" + frame);
  ASSERT_TRUE(secret && dots && longer);
  EXPECT_EQ(secret->pixels, dots->pixels);
  EXPECT_NE(secret->pixels, longer->pixels);
}

// The focus that the application names (no focused attribute on the element) is drawn, and
// its loss too.
TEST_F(WindowDrawing, AFocusGivenUpIsRedrawn) {
  load(R"({"screens": [{"frame": [0, 0, 1000, 800], "scale": 1}],
           "apps": [{"pid": 1, "focusedElement": "f", "windows": [{"id": 2, "frame": [0, 0, 300, 200],
             "children": [{"id": "f", "role": "AXTextField", "value": "Ann",
                           "frame": [20, 60, 160, 24]}]}]}]})");
  SharedImage focused = platform().windowServer().captureWindowLegacy(2);
  ASSERT_TRUE(focused);
  EXPECT_EQ(pixelsIn(*focused, {20, 60, 1, 1}, 1).front(), kFocusRingColour);
  ASSERT_EQ(platform().accessibility().setAttributeValue(sim().element("f"), "AXFocused",
                                                         Value(Number::boolean(false))),
            kAXSuccess);
  SharedImage after = platform().windowServer().captureWindowLegacy(2);
  ASSERT_TRUE(after);
  EXPECT_NE(pixelsIn(*after, {20, 60, 1, 1}, 1).front(), kFocusRingColour);
}

TEST(WindowDrawingFonts, WithoutItsFontsAWindowIsStillDrawnWithoutText) {
  TextRenderer missing("/nonexistent-font-folder");
  EXPECT_FALSE(missing.ready());
  Window window;
  window.frame = {{0, 0}, {100, 60}};
  window.title = "Title";
  Image image = renderWindow(window, 1, missing);
  EXPECT_EQ(image.width, 100);
  EXPECT_EQ(image.height, 60);
}

// The demo's text editor window at its native size (backing scale 2), pixel for pixel.
TEST_F(WindowDrawing, TheDemoWindowMatchesItsGoldenImage) {
  load(demoScene());
  SharedImage image = platform().windowServer().captureWindowLegacy(11);
  ASSERT_TRUE(image);
  const std::string path = DRIVANE_SOURCE_DIR "/tests/data/demo_window.png";
  const char* update = std::getenv("DRIVANE_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(drivane::testing::writePng(path, *image));
    GTEST_SKIP() << "wrote " << path;
  }
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << path << " is missing";
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
  auto golden = drivane::testing::decodePng(bytes);
  ASSERT_TRUE(golden);
  ASSERT_EQ(golden->width, image->width);
  ASSERT_EQ(golden->height, image->height);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    if (!std::equal(&image->pixels[i], &image->pixels[i] + 4, &golden->pixels[i])) ++differing;
  }
  EXPECT_EQ(differing, 0u) << "pixels differ from " << path
                           << "; if the change is intended, see this file's first lines";
}

}  // namespace
}  // namespace drivane::platform::sim
