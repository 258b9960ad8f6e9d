#include "capture/window_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/helper_error.h"
#include "image_testing.h"
#include "platform/forwarding_platform.h"
#include "support/sim_fixture.h"

namespace drivane {
namespace {

using testing::Rgba;

const HelperError kDeclinedModern =
    fail("permission_screen",
         "macOS refused the capture: Screen Recording is not granted to « Velmora Drivane ».");
const HelperError kDeclinedLegacy =
    fail("permission_screen", "The window could not be captured (Screen Recording).");
const HelperError kNoWindow = fail("no_window", "The window is no longer available for capture.");
const HelperError kTimedOut = fail("internal", "capture timed out");

AXWin windowNumbered(std::uint32_t id) {
  AXWin window;
  window.id = id;
  return window;
}

// The outcome of one capture: the decoded image, or the error.
struct Outcome {
  std::optional<platform::Image> image;
  std::optional<HelperError> error;
};

Outcome capture(std::uint32_t windowId, std::int64_t width, std::int64_t height) {
  try {
    return {testing::decodeCapture(WindowCapture::png(windowNumbered(windowId), width, height)),
            std::nullopt};
  } catch (const HelperError& e) {
    return {std::nullopt, e};
  }
}

std::string describe(const std::optional<HelperError>& error) {
  return error ? error->code() + " / " + error->message() : "no error";
}

class WindowCaptureTest : public testing::SimTest {
 protected:
  // A PNG file for a window's "picture", so that the capture gives exactly these pixels.
  std::string picture(const platform::Image& image) {
    // Tests run as parallel processes that share the temporary folder: the pid keeps their
    // files apart.
    std::string path = ::testing::TempDir() + "capture_picture_" + std::to_string(::getpid()) +
                       "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "_" +
                       std::to_string(pictures_++) + ".png";
    testing::writePng(path, image);
    files_.push_back(path);
    return path;
  }

  // One application with window 7 showing `image`; `system` and `window` add keys.
  void loadWindow(const platform::Image& image, const std::string& system = "",
                  const std::string& window = "") {
    load(R"({"system": {)" + system +
         R"(}, "apps": [{"pid": 42, "windows": [{"id": 7, "picture": ")" + picture(image) + "\"" +
         (window.empty() ? "" : ", " + window) + "}]}]}");
  }

  void TearDown() override {
    testing::SimTest::TearDown();
    for (const std::string& path : files_) std::remove(path.c_str());
  }

 private:
  int pictures_ = 0;
  std::vector<std::string> files_;
};

// A small image with a different colour and alpha in every pixel.
platform::Image pattern(int width, int height) {
  return testing::drawn(width, height, [](int x, int y) {
    return Rgba{std::uint8_t(40 * x), std::uint8_t(60 * y), std::uint8_t(200 - 10 * x),
                std::uint8_t(255 - 20 * y)};
  });
}

TEST_F(WindowCaptureTest, CaptureAtTheRequestedSizeComesBackPixelForPixel) {
  // One pixel is invisible but coloured: it keeps its colour only if the image is not redrawn
  // (a redraw averages premultiplied colour, which is none for it).
  platform::Image shown = pattern(5, 3);
  const std::uint8_t invisible[] = {200, 100, 50, 0};
  std::copy(std::begin(invisible), std::end(invisible), shown.pixels.end() - 4);
  loadWindow(shown);

  Outcome got = capture(7, 5, 3);

  ASSERT_TRUE(got.image) << describe(got.error);
  EXPECT_EQ(got.image->width, 5);
  EXPECT_EQ(got.image->height, 3);
  EXPECT_EQ(got.image->pixels, shown.pixels);
  // The capture itself was asked for the requested size.
  auto captures = events("capture");
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(testing::toJson(captures[0]["width"]), "5");
  EXPECT_EQ(testing::toJson(captures[0]["height"]), "3");
}

TEST_F(WindowCaptureTest, LargerCaptureIsAveragedDownToTheRequestedSize) {
  // The window's pixels are a one-pixel checkerboard at twice the size asked for: every
  // output pixel covers two black and two white pixels.
  loadWindow(testing::checkerboard(64, 40));

  Outcome got = capture(7, 32, 20);

  ASSERT_TRUE(got.image) << describe(got.error);
  ASSERT_EQ(got.image->width, 32);
  ASSERT_EQ(got.image->height, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 32; ++x) {
      Rgba c = testing::pixelAt(*got.image, x, y);
      ASSERT_NEAR(c.r, 128, 1) << x << "," << y;
      ASSERT_EQ(c.r, c.g);
      ASSERT_EQ(c.r, c.b);
      ASSERT_EQ(c.a, 255);
    }
}

TEST_F(WindowCaptureTest, SizeOfZeroOrLessEncodesTheCaptureAsItIs) {
  // The capture is still asked for at least 1 x 1; the image cannot be drawn at the requested
  // size, so the capture goes out at its own size, and that is not an error.
  struct Case {
    std::int64_t width, height;
    const char* askedWidth;
    const char* askedHeight;
  };
  const Case cases[] = {
      {0, 0, "1", "1"}, {-4, 10, "1", "10"}, {10, 0, "10", "1"}, {0, -1, "1", "1"}};
  const platform::Image shown = pattern(6, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    loadWindow(shown);

    Outcome got = capture(7, c.width, c.height);

    ASSERT_TRUE(got.image) << describe(got.error);
    EXPECT_EQ(got.image->width, 6);
    EXPECT_EQ(got.image->height, 4);
    EXPECT_EQ(got.image->pixels, shown.pixels);
    auto captures = events("capture");
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(testing::toJson(captures[0]["width"]), c.askedWidth);
    EXPECT_EQ(testing::toJson(captures[0]["height"]), c.askedHeight);
  }
}

TEST_F(WindowCaptureTest, SystemVersionChoosesTheCapturePath) {
  struct Case {
    const char* version;
    const char* path;
  };
  const Case cases[] = {{"12.0.0", "legacy"}, {"13.6.1", "legacy"}, {"13.99.99", "legacy"},
                        {"14.0.0", "modern"}, {"14.4", "modern"},   {"15", "modern"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    loadWindow(pattern(3, 2), std::string(R"("version": ")") + c.version + "\"");

    Outcome got = capture(7, 3, 2);

    ASSERT_TRUE(got.image) << describe(got.error);
    EXPECT_EQ(got.image->pixels, pattern(3, 2).pixels);
    auto captures = events("capture");
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(testing::toJson(captures[0]["path"]), std::string("\"") + c.path + "\"");
  }
}

TEST_F(WindowCaptureTest, EveryCaptureFailureHasItsError) {
  struct Case {
    const char* name;
    std::string system;  // keys of "system"
    std::string window;  // keys of window 7
    std::uint32_t windowId;
    HelperError want;
  };
  const Case cases[] = {
      // Modern path.
      {"window capture declined", "", R"("capture": "declined")", 7, kDeclinedModern},
      {"shareable content declined", R"("shareableContent": "declined")", "", 7, kDeclinedModern},
      {"no screen recording permission", R"("screenRecording": false)", "", 7, kDeclinedModern},
      {"content error", R"("shareableContent": {"error": "The display is asleep.", "code": -3805})",
       "", 7, fail("internal", "Capture failed: The display is asleep.")},
      {"capture error", "", R"("capture": {"error": "Stream stopped.", "code": -3802})", 7,
       fail("internal", "Capture failed: Stream stopped.")},
      {"code -3801 of another domain", "",
       R"("capture": {"error": "Denied elsewhere.", "code": -3801, "domain": "NSOSStatusErrorDomain"})",
       7, fail("internal", "Capture failed: Denied elsewhere.")},
      {"window closed before the capture", "", R"("capture": "vanished")", 7, kNoWindow},
      {"window never existed", "", "", 99, kNoWindow},
      {"capture with neither image nor error", "", R"("capture": "null")", 7,
       fail("internal", "Capture failed: the system delivered neither an image nor an error.")},
      {"content never answers", R"("shareableContent": "never")", "", 7, kTimedOut},
      {"content with neither list nor error", R"("shareableContent": "null")", "", 7,
       fail("internal",
            "Capture failed: the system delivered neither a window list nor an error.")},
      // The content stage spoilt by the window itself.
      {"content error while this window exists", "",
       R"("shareableContent": {"error": "A protected window is up.", "code": -3805})", 7,
       fail("internal", "Capture failed: A protected window is up.")},
      {"content declined while this window exists", "", R"("shareableContent": "declined")", 7,
       kDeclinedModern},
      {"content never answers while this window exists", "", R"("shareableContent": "never")", 7,
       kTimedOut},
      {"capture never answers", "", R"("capture": "never")", 7, kTimedOut},
      {"capture answers after the deadline", "", R"("captureDelay": 8.5)", 7, kTimedOut},
      // Legacy path: every failure reads as a missing permission.
      {"legacy declined", R"("version": "13.5.0")", R"("capture": "declined")", 7, kDeclinedLegacy},
      {"legacy no permission", R"("version": "13.5.0", "screenRecording": false)", "", 7,
       kDeclinedLegacy},
      {"legacy window closed", R"("version": "13.5.0")", R"("capture": "vanished")", 7,
       kDeclinedLegacy},
      {"legacy unknown window", R"("version": "13.5.0")", "", 99, kDeclinedLegacy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadWindow(pattern(2, 2), c.system, c.window);

    Outcome got = capture(c.windowId, 2, 2);

    ASSERT_TRUE(got.error) << "captured instead";
    EXPECT_EQ(*got.error, c.want) << describe(got.error);
  }
}

TEST_F(WindowCaptureTest, AnotherWindowCanSpoilTheContentStageUntilItCloses) {
  load(R"({"apps": [
      {"pid": 42, "windows": [{"id": 7, "picture": ")" +
       picture(pattern(2, 2)) + R"("}]},
      {"pid": 43, "windows": [{"id": 8, "minimized": true,
                              "shareableContent": {"error": "A protected window is up."}}]}]})");

  Outcome spoilt = capture(7, 2, 2);
  ASSERT_TRUE(spoilt.error) << "captured instead";
  EXPECT_EQ(*spoilt.error, fail("internal", "Capture failed: A protected window is up."));

  patch(R"({"op": "remove", "path": "/apps/1"})");
  Outcome clean = capture(7, 2, 2);
  ASSERT_TRUE(clean.image) << describe(clean.error);
  EXPECT_EQ(clean.image->pixels, pattern(2, 2).pixels);
}

TEST_F(WindowCaptureTest, SlowCaptureWithinTheDeadlineSucceeds) {
  loadWindow(pattern(2, 2), "", R"("captureDelay": 7.5)");
  const double start = platform().clock().now();

  Outcome got = capture(7, 2, 2);

  ASSERT_TRUE(got.image) << describe(got.error);
  EXPECT_DOUBLE_EQ(platform().clock().now() - start, 7.5);
}

TEST_F(WindowCaptureTest, GivesUpAfterEightSecondsAndIgnoresTheLateResult) {
  // Window 7 answers after 9 s, window 8 at once.
  load(R"({"apps": [{"pid": 42, "windows": [
      {"id": 7, "picture": ")" +
       picture(pattern(2, 2)) + R"(", "captureDelay": 9},
      {"id": 8, "picture": ")" +
       picture(testing::solid(3, 3, {1, 2, 3, 255})) + R"("}]}]})");
  const double start = platform().clock().now();

  Outcome late = capture(7, 2, 2);

  ASSERT_TRUE(late.error);
  EXPECT_EQ(*late.error, kTimedOut);
  EXPECT_DOUBLE_EQ(platform().clock().now() - start, 8.0);

  // The late image arrives while nobody waits; the next capture sees only its own result.
  advance(2.0);
  Outcome next = capture(8, 3, 3);
  ASSERT_TRUE(next.image) << describe(next.error);
  EXPECT_EQ(next.image->pixels, testing::solid(3, 3, {1, 2, 3, 255}).pixels);
}

// A window server whose shareable-content answer is given by the test.
class ScriptedContent : public platform::ForwardingWindowServer {
 public:
  using platform::ForwardingWindowServer::ForwardingWindowServer;
  std::function<void(ContentCompletion)> answer;
  void requestShareableContent(ContentCompletion completion) override {
    answer(std::move(completion));
  }
};

std::unique_ptr<platform::Platform> withScriptedContent(platform::sim::SimPlatform&,
                                                        std::unique_ptr<platform::Platform> sim) {
  auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
  forwarding->replaceWindowServer<ScriptedContent>();
  return forwarding;
}

class ScriptedCaptureTest : public WindowCaptureTest {
 protected:
  void SetUp() override {
    load(R"({"apps": [{"pid": 42, "windows": [{"id": 7, "picture": ")" + picture(pattern(2, 2)) +
             R"("}]}]})",
         withScriptedContent);
  }
  ScriptedContent& content() { return dynamic_cast<ScriptedContent&>(platform().windowServer()); }
};

TEST_F(ScriptedCaptureTest, ContentWithNeitherListNorErrorIsAnInternalFailure) {
  content().answer = [](platform::WindowServer::ContentCompletion done) {
    done(std::nullopt, std::nullopt);
  };

  Outcome got = capture(7, 2, 2);

  ASSERT_TRUE(got.error);
  EXPECT_EQ(
      *got.error,
      fail("internal", "Capture failed: the system delivered neither a window list nor an error."));
}

TEST_F(ScriptedCaptureTest, CompletionOnAnotherThreadAfterTheDeadlineIsDropped) {
  // The answer comes from a platform thread, only once the caller has given up.
  std::atomic<bool> gaveUp{false};
  std::thread platformThread;
  content().answer = [&](platform::WindowServer::ContentCompletion done) {
    platformThread = std::thread([&gaveUp, done = std::move(done)] {
      while (!gaveUp.load()) std::this_thread::yield();
      done(std::vector<std::uint32_t>{7}, std::nullopt);
    });
  };

  Outcome got = capture(7, 2, 2);
  gaveUp = true;
  platformThread.join();

  ASSERT_TRUE(got.error);
  EXPECT_EQ(*got.error, kTimedOut);
}

TEST_F(ScriptedCaptureTest, CompletionRacingTheDeadlineGivesOneWholeOutcome) {
  // The answer and the end of the wait happen at about the same moment on two threads; the
  // caller sees either the timeout or the complete failure, never a mix.
  const HelperError answered = fail("internal", "Capture failed: raced.");
  for (int round = 0; round < 50; ++round) {
    std::thread platformThread;
    content().answer = [&](platform::WindowServer::ContentCompletion done) {
      platformThread = std::thread([done = std::move(done)] {
        done(std::nullopt, platform::PlatformError{"d", 1, "raced."});
      });
    };

    Outcome got = capture(7, 2, 2);
    platformThread.join();

    ASSERT_TRUE(got.error);
    ASSERT_TRUE(*got.error == kTimedOut || *got.error == answered) << describe(got.error);
  }
}

}  // namespace
}  // namespace drivane
