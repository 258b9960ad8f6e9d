// Given windows with capture outcomes, both capture paths answer as the scene says: drawn or
// pictured pixels at the window's native size, errors, late or missing completions.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/sim/window_renderer.h"
#include "support/sim_fixture.h"

namespace drivane::platform::sim {
namespace {

// Checks window capture on the simulated desktop through its two paths: a direct call that returns
// an image or nothing, and a request whose completion is delivered later. Scenes are loaded from
// JSON, a request's answer lands in a record shared with its completion, and the fixture's tests
// move the clock by hand, so an answer may be read only after the clock has advanced far enough.
// Images are compared by their pixels and, where sharing matters, by their address. The last test
// runs on the real clock and waits for a signal instead.
struct Captured {
  // Separates a completion that brought neither image nor error from one that has not run; both
  // leave the other fields empty.
  bool called = false;
  SharedImage image;
  std::optional<PlatformError> error;
};

class Capture : public drivane::testing::SimTest {
 protected:
  WindowServer& server() { return platform().windowServer(); }
  // Returns before the completion has run. The callback holds its own share of the record, so a
  // completion that comes after the test has let go of its pointer still writes to live memory.
  std::shared_ptr<Captured> capture(std::uint32_t id, int width = 10, int height = 10) {
    auto out = std::make_shared<Captured>();
    server().captureWindow(id, width, height,
                           [out](SharedImage image, std::optional<PlatformError> error) {
                             out->called = true;
                             out->image = std::move(image);
                             out->error = std::move(error);
                           });
    return out;
  }
  // Moves the clock by zero itself, so no advance is needed after it. An empty result means either
  // a refusal or no answer at all; the called flag tells which.
  std::optional<std::vector<std::uint32_t>> shareable(bool* called = nullptr) {
    std::optional<std::vector<std::uint32_t>> ids;
    bool done = false;
    server().requestShareableContent(
        [&](std::optional<std::vector<std::uint32_t>> list, std::optional<PlatformError>) {
          ids = std::move(list);
          done = true;
        });
    advance(0);
    if (called != nullptr) *called = done;
    return ids;
  }
};

// Rows are packed from the top at four bytes a pixel: (4, 5) in a 40-wide image starts at (5 * 40
// + 4) * 4 = 816. Alpha is dropped and the coordinates are not checked.
Rgb pixel(const Image& image, int x, int y) {
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2]};
}

TEST_F(Capture, AWindowIsDrawnFromItsElementsAtNativeSize) {
  // At scale 2 the button's frame, counted from the window's corner, covers pixels x 20 to 59 and
  // y 10 to 29; the checkbox covers x 0 to 19 and y 40 to 59.
  load(R"({"screens": [{"frame": [0, 0, 1000, 800], "scale": 2}],
           "apps": [{"pid": 1, "windows": [{"id": 2, "frame": [100, 100, 40, 30], "children": [
             {"role": "AXButton", "frame": [10, 5, 20, 10]},
             {"role": "AXCheckBox", "value": 1, "frame": [0, 20, 10, 10]}]}]}]})");
  auto image = server().captureWindowLegacy(2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 80);
  EXPECT_EQ(image->height, 60);
  ASSERT_EQ(image->pixels.size(), 80u * 60 * 4);
  EXPECT_EQ(pixel(*image, 2, 2), kTitleBarColour);
  // This point is also inside the checkbox's frame, so it shows that a checkbox does not fill its
  // whole frame.
  EXPECT_EQ(pixel(*image, 2, 58), roleColour("AXWindow"));                 // below the title bar
  EXPECT_EQ(pixel(*image, 40, 20), roleColour("AXButton"));                // inside the button
  EXPECT_EQ(pixel(*image, 20, 10), borderColour(roleColour("AXButton")));  // its edge
  EXPECT_EQ(pixel(*image, 4, 42), kAccentColour);                          // the checked box
  EXPECT_EQ(image->pixels[3], 255);                                        // opaque

  // The modern path gives the same pixels, whatever size was asked for.
  auto modern = capture(2, 5, 5);
  EXPECT_FALSE(modern->called);  // completions run when the clock is moved
  advance(0);
  ASSERT_TRUE(modern->called);
  ASSERT_TRUE(modern->image);
  EXPECT_EQ(modern->image->pixels, image->pixels);
  auto captures = events("capture");
  ASSERT_EQ(captures.size(), 2u);
  // The log records the size asked for, not the 80 x 60 delivered.
  EXPECT_EQ(
      drivane::testing::toJson(captures[1]),
      R"({"kind":"capture","path":"modern","window":2,"width":5,"height":5,"outcome":"image","t":0.0})");
}

// A drawing is handed out again, not drawn again, until something it shows changes: a value
// (also of an element that another window lists by reference), the window's size, a patch.
TEST_F(Capture, ADrawingIsKeptUntilTheDesktopChanges) {
  load(R"({"screens": [{"frame": [0, 0, 1000, 800], "scale": 1}],
           "apps": [{"pid": 1, "windows": [
             {"id": 2, "frame": [0, 0, 40, 30], "children": [
               {"role": "AXCheckBox", "id": "box", "value": 0, "frame": [0, 0, 20, 20]}]},
             {"id": 3, "frame": [50, 0, 40, 30], "children": [{"ref": "box"}]}]}]})");
  auto first = server().captureWindowLegacy(2);
  auto other = server().captureWindowLegacy(3);
  ASSERT_TRUE(first && other);
  // A redraw would give equal pixels, so the addresses are compared. The first images are still
  // held, which keeps a new one from reusing their address.
  EXPECT_EQ(server().captureWindowLegacy(2).get(), first.get());
  EXPECT_EQ(server().captureWindowLegacy(3).get(), other.get());
  const Rgb mark = kAccentColour;  // a checked box; at (4, 5) in either window
  EXPECT_NE(pixel(*other, 4, 5), mark);

  // Window 3, which only refers to the box, is captured first afterwards; dropping just the owning
  // window's drawing would fail here.
  ASSERT_EQ(platform().accessibility().performAction(sim().element("box"), "AXPress"), kAXSuccess);
  auto pressed = server().captureWindowLegacy(3);
  ASSERT_TRUE(pressed);
  EXPECT_NE(pressed.get(), other.get());
  EXPECT_EQ(pixel(*pressed, 4, 5), mark);
  EXPECT_NE(pixel(*first, 4, 5), mark);  // a handed-out one never changes
  EXPECT_EQ(pixel(*server().captureWindowLegacy(2), 4, 5), mark);

  ASSERT_EQ(
      platform().accessibility().setAttributeValue(sim().window(2), "AXSize", Value(Size{60, 30})),
      kAXSuccess);
  auto resized = server().captureWindowLegacy(2);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->width, 60);

  // The press had checked the box, so the mark can disappear only if the patch, too, causes a new
  // drawing.
  patch(R"({"op": "replace", "path": "/apps/0/windows/0/children/0/value", "value": 0})");
  EXPECT_NE(pixel(*server().captureWindowLegacy(2), 4, 5), mark);
}

TEST(CapturePicture, APictureIsUsedAsIsWithPathsRelativeToTheScene) {
  // A 3 x 2 picture with one distinct pixel, written where the scene's folder is.
  std::string folder = ::testing::TempDir();
  std::string name = "picture_" + std::to_string(::getpid()) + ".png";
  // Alpha is 200 as well, so the comparison below also proves that partly transparent pixels are
  // neither made opaque nor premultiplied.
  std::vector<std::uint8_t> pixels(3 * 2 * 4, 200);
  // In a 3-wide picture (1, 1) is pixel 1 * 3 + 1 = 4. Being off the first row, it would reveal
  // rows in the wrong order.
  pixels[4 * 4 + 0] = 10;  // the pixel at (1, 1)
  pixels[4 * 4 + 1] = 20;
  pixels[4 * 4 + 2] = 30;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = 3;
  png.height = 2;
  png.format = PNG_FORMAT_RGBA;
  ASSERT_NE(
      png_image_write_to_file(&png, (folder + "/" + name).c_str(), 0, pixels.data(), 0, nullptr),
      0);
  SimOptions options;
  // A scene given as text has no location of its own; the bare file name in it is resolved against
  // this folder.
  options.source.folder = folder;
  auto sim = SimPlatform::fromText(
      R"({"apps": [{"pid": 1, "windows": [{"id": 2, "frame": [0, 0, 100, 100], "picture": ")" +
          name + R"("}]}]})",
      options);
  auto image = sim->windowServer().captureWindowLegacy(2);
  ASSERT_TRUE(image);
  // The frame is 100 x 100, yet the picture keeps its own size: it is not scaled to the window.
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->pixels, pixels);
  // The picture is handed out, not copied: every capture shares the one decoded image.
  EXPECT_EQ(sim->windowServer().captureWindowLegacy(2).get(), image.get());
  std::remove((folder + "/" + name).c_str());
}

TEST_F(Capture, OutcomesPerWindow) {
  load(R"({"apps": [{"pid": 1, "windows": [
    {"id": 1}, {"id": 2, "capture": "declined"}, {"id": 3, "capture": "never"},
    {"id": 4, "capture": "vanished"}, {"id": 5, "capture": "null"},
    {"id": 6, "capture": {"error": "The display is busy."}},
    {"id": 7, "captureDelay": 3}]}]})");
  // Only the vanished window 4 is missing. A window whose capture will fail is still listed.
  EXPECT_EQ(shareable(), (std::vector<std::uint32_t>{1, 2, 3, 5, 6, 7}));

  auto declined = capture(2), never = capture(3), null = capture(5), error = capture(6);
  auto late = capture(7);
  // Window 7 was asked for at the same clock reading as the others, so its delay of 3 is not over
  // at 2.9 and is exactly over after the further 0.1.
  advance(2.9);
  ASSERT_TRUE(declined->called);
  EXPECT_EQ(declined->error->domain, "com.apple.ScreenCaptureKit.SCStreamErrorDomain");
  // A desktop without screen recording permission answers with the same code, so the code alone
  // does not tell the two refusals apart.
  EXPECT_EQ(declined->error->code, -3801);
  EXPECT_FALSE(never->called);
  ASSERT_TRUE(null->called);
  EXPECT_FALSE(null->image);
  EXPECT_FALSE(null->error);
  EXPECT_EQ(error->error->localizedDescription, "The display is busy.");
  EXPECT_FALSE(late->called);
  advance(0.1);
  EXPECT_TRUE(late->called);
  EXPECT_TRUE(late->image);
  advance(1000);
  EXPECT_FALSE(never->called);

  // The direct call has one empty answer for all these outcomes, so the reason is lost.
  for (std::uint32_t id : {2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(server().captureWindowLegacy(id));
  }
  EXPECT_FALSE(server().captureWindowLegacy(99));
}

TEST_F(Capture, WithoutPermissionEverythingIsDeclined) {
  load(R"({"system": {"screenRecording": false}, "apps": [{"pid": 1, "windows": [{"id": 1}]}]})");
  bool called = false;
  EXPECT_FALSE(shareable(&called));
  EXPECT_TRUE(called);
  auto result = capture(1);
  advance(0);
  EXPECT_EQ(result->error->code, -3801);
  EXPECT_FALSE(server().captureWindowLegacy(1));
}

TEST_F(Capture, TheSystemsContentRequestCanFailOrHang) {
  load(
      R"({"system": {"shareableContent": "never"}, "apps": [{"pid": 1, "windows": [{"id": 1}]}]})");
  // Starts as true so that the check proves the helper wrote false.
  bool called = true;
  shareable(&called);
  EXPECT_FALSE(called);
  load(R"({"system": {"shareableContent": {"error": "No displays.", "code": -3808}}})");
  std::optional<PlatformError> error;
  server().requestShareableContent([&](std::optional<std::vector<std::uint32_t>>,
                                       std::optional<PlatformError> e) { error = e; });
  advance(0);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, -3808);
  EXPECT_EQ(error->localizedDescription, "No displays.");
}

TEST(CaptureOnTheRealClock, CompletionsArriveOnAnotherThread) {
  SimOptions options;
  options.virtualClock = false;
  auto sim = SimPlatform::fromText(R"({"apps": [{"pid": 1, "windows": [{"id": 1}]}]})", options);
  auto signal = sim->clock().makeSignal();
  std::atomic<bool> otherThread{false};
  auto caller = std::this_thread::get_id();
  sim->windowServer().captureWindow(1, 1, 1, [&](SharedImage image, auto) {
    otherThread = image != nullptr && std::this_thread::get_id() != caller;
    // Notifying after the store means the flag is settled once the wait returns.
    signal->notify();
  });
  ASSERT_TRUE(signal->waitUntil(sim->clock().now() + 30));
  EXPECT_TRUE(otherThread);
}

}  // namespace
}  // namespace drivane::platform::sim
