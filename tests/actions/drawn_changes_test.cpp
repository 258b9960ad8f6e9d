// After an action lands, the next snapshot's image shows it where it happened, and nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "action_fixture.h"
#include "snapshot/png_helpers.h"

namespace drivane {
namespace {

struct Area {
  const char* name;
  double x, y, w, h;  // points in the form's window
};

// The form's elements that the cases act on (see action_fixture.h).
constexpr Area kName{"name field", 20, 40, 200, 24};
constexpr Area kAgree{"check box", 20, 150, 120, 20};
constexpr Area kNotes{"text area", 20, 180, 200, 40};

class DrawnChanges : public testing::ActionTest {
 protected:
  // The form's image as the next snapshot shows it.
  platform::Image image() {
    const json::Value reply(run("snapshot"));
    const json::Value* text = reply.find("imageBase64");
    EXPECT_NE(text, nullptr);
    if (text == nullptr) return {};
    auto bytes = testing::decodeBase64(text->asString());
    EXPECT_TRUE(bytes);
    auto decoded = bytes ? testing::decodePng(*bytes) : std::nullopt;
    EXPECT_TRUE(decoded);
    return decoded ? *decoded : platform::Image{};
  }

  static std::vector<std::uint8_t> pixels(const platform::Image& image, const Area& a) {
    double scale = image.width / 400.0;  // the window is 400 points wide
    std::vector<std::uint8_t> out;
    for (int y = static_cast<int>(a.y * scale); y < static_cast<int>((a.y + a.h) * scale); ++y) {
      auto row = image.pixels.begin() +
                 static_cast<std::ptrdiff_t>((static_cast<std::size_t>(y) * image.width +
                                              static_cast<std::size_t>(a.x * scale)) *
                                             4);
      out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(a.w * scale) * 4);
    }
    return out;
  }
};

TEST_F(DrawnChanges, TheNextSnapshotShowsWhatAnActionChanged) {
  struct Case {
    const char* what;
    const char* op;
    const char* target;  // the node the action aims at
    const char* extra;
    std::vector<const char*> changed;  // the areas that must change; the others stay
  };
  const Case cases[] = {
      {"text set as the selected text", "type", "Ann", R"("text": " Lee")", {kName.name}},
      // The focus moves from the name field (its ring goes) to the text area.
      {"text typed as keystrokes", "type", "Notes", R"("text": "hi")", {kNotes.name, kName.name}},
      {"a check box pressed", "click", "Agree", "", {kAgree.name}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(testing::kFormScene);
    platform::Image before = image();
    std::string id = snapshot();
    run(c.op, at(id, c.target, c.extra));
    platform::Image after = image();
    ASSERT_EQ(after.width, before.width);
    for (const Area& area : {kName, kAgree, kNotes}) {
      SCOPED_TRACE(area.name);
      if (std::find(c.changed.begin(), c.changed.end(), area.name) != c.changed.end()) {
        EXPECT_NE(pixels(after, area), pixels(before, area));
      } else {
        EXPECT_EQ(pixels(after, area), pixels(before, area));
      }
    }
  }
}

}  // namespace
}  // namespace drivane
