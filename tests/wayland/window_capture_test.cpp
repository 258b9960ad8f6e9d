// Pictures of the session's windows through the compositor's screen cast, read from PipeWire.
#include "platform/wayland/window_capture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <set>

#include "platform/wayland/frame_pixels.h"
#include "platform/wayland/remote_input.h"
#include "wayland/atspi_reading.h"
#include "wayland/gnome_session.h"

namespace drivane::testing {
namespace {

using platform::wayland::WindowCapture;

class WindowCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onGnomeSession()) GTEST_SKIP() << kNoGnomeSession;
    apps_ = desktopApps();
    ASSERT_TRUE(apps_.count("gtk3-widget-factory")) << "the session script starts it";
    std::string error;
    capture_ = WindowCapture::start(error);
    ASSERT_TRUE(capture_) << error;
  }

  // The window's frame within its surface: what the window list calls the window.
  static WindowCapture::Area frameArea(const ListedWindow& window) {
    return {window.frame.x - window.buffer.x, window.frame.y - window.buffer.y, window.frame.width,
            window.frame.height};
  }

  std::map<std::string, std::int32_t> apps_;
  std::unique_ptr<WindowCapture> capture_;
};

// The share of opaque pixels, and how many colours the opaque ones have.
struct Content {
  double opaque = 0;
  std::size_t colours = 0;
};
Content contentOf(const platform::Image& image, int fromX = 0, int toX = -1) {
  if (toX < 0) toX = image.width;
  std::set<std::uint32_t> colours;
  std::size_t opaque = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = fromX; x < toX; ++x) {
      const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
      if (p[3] != 255) continue;
      ++opaque;
      colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
    }
  }
  const double all = static_cast<double>(image.height) * (toX - fromX);
  return {all > 0 ? static_cast<double>(opaque) / all : 0, colours.size()};
}

TEST_F(WindowCaptureTest, PictureOfTheWidgetFactoryHasItsFrameSizeAndShowsIt) {
  // Given gtk3-widget-factory's window, captured at its frame within its surface.
  std::optional<ListedWindow> window = windowOf(apps_["gtk3-widget-factory"]);
  ASSERT_TRUE(window);
  WindowCapture::Result result =
      capture_->capture(window->id, frameArea(*window), std::chrono::seconds(5));
  ASSERT_TRUE(result.image) << result.error->localizedDescription;
  // Then the picture is the frame's size (the session's monitor is large enough for the whole
  // window to be sent) and shows controls: opaque, many colours.
  EXPECT_EQ(result.image->width, window->frame.width);
  EXPECT_EQ(result.image->height, window->frame.height);
  Content shown = contentOf(*result.image);
  EXPECT_GT(shown.opaque, 0.99);
  EXPECT_GT(shown.colours, 100u);
}

TEST_F(WindowCaptureTest, StreamIsKeptForTheNextPictureAndEndsWhenForgotten) {
  std::optional<ListedWindow> window = windowOf(apps_["gtk3-widget-factory"]);
  ASSERT_TRUE(window);
  const WindowCapture::Area area = frameArea(*window);
  ASSERT_TRUE(capture_->capture(window->id, area, std::chrono::seconds(5)).image);
  // The second picture reads the same stream: no new session, and quick.
  const auto before = std::chrono::steady_clock::now();
  WindowCapture::Result again = capture_->capture(window->id, area, std::chrono::seconds(5));
  const auto took = std::chrono::steady_clock::now() - before;
  ASSERT_TRUE(again.image);
  EXPECT_EQ(capture_->openStreams(), 1u);
  EXPECT_LT(took, std::chrono::milliseconds(500));
  capture_->forget(window->id);
  EXPECT_EQ(capture_->openStreams(), 0u);
}

TEST_F(WindowCaptureTest, EachWindowHasItsOwnPicture) {
  // mousepad is smaller than the monitor: its whole frame is sent.
  ASSERT_TRUE(apps_.count("mousepad"));
  std::optional<ListedWindow> pad = windowOf(apps_["mousepad"]);
  std::optional<ListedWindow> factory = windowOf(apps_["gtk3-widget-factory"]);
  ASSERT_TRUE(pad && factory);
  WindowCapture::Result padPicture =
      capture_->capture(pad->id, frameArea(*pad), std::chrono::seconds(5));
  WindowCapture::Result factoryPicture =
      capture_->capture(factory->id, frameArea(*factory), std::chrono::seconds(5));
  ASSERT_TRUE(padPicture.image && factoryPicture.image);
  EXPECT_EQ(padPicture.image->width, pad->frame.width);
  EXPECT_EQ(padPicture.image->height, pad->frame.height);
  EXPECT_GT(contentOf(*padPicture.image).opaque, 0.99);
  EXPECT_EQ(capture_->openStreams(), 2u);
}

TEST_F(WindowCaptureTest, UnknownWindowIsRefusedWithinTheLimit) {
  const auto before = std::chrono::steady_clock::now();
  WindowCapture::Result result = capture_->capture(1, {0, 0, 10, 10}, std::chrono::seconds(3));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(3500));
  EXPECT_FALSE(result.image);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->domain, WindowCapture::kErrorDomain);
  EXPECT_EQ(result.error->code, WindowCapture::kNoSession);
  EXPECT_EQ(capture_->openStreams(), 0u);
}

TEST_F(WindowCaptureTest, PictureAfterAClickShowsItsEffect) {
  // Given the factory's picture with a check button, and the button's box in the picture.
  std::optional<ListedWindow> window = windowOf(apps_["gtk3-widget-factory"]);
  ASSERT_TRUE(window);
  ASSERT_TRUE(activate(window->id));
  atspi_init();
  Accessible app = applicationOf(window->pid);
  ASSERT_TRUE(app);
  Accessible check = findElement(app.get(), [](AtspiAccessible* element) {
    return atspi_accessible_get_role(element, nullptr) == ATSPI_ROLE_CHECK_BOX &&
           nameOf(element) == "checkbutton" && !hasState(element, ATSPI_STATE_INDETERMINATE);
  });
  ASSERT_TRUE(check);
  const AtspiRect box = boxOf(check.get());
  const WindowCapture::Area area = frameArea(*window);
  WindowCapture::Result before = capture_->capture(window->id, area, std::chrono::seconds(5));
  ASSERT_TRUE(before.image);
  std::string error;
  std::unique_ptr<platform::wayland::RemoteInput> input =
      platform::wayland::RemoteInput::start(error);
  ASSERT_TRUE(input) << error;
  ASSERT_TRUE(input->wake(error)) << error;
  // When it is clicked, and the next picture asks for a frame drawn after the click.
  auto clickIt = [&] {
    ASSERT_TRUE(
        input->pointerMotion(window->id, box.x + box.height / 2.0, box.y + box.height / 2.0, error))
        << error;
    ASSERT_TRUE(input->button(platform::wayland::RemoteInput::kButtonLeft, true, error));
    ASSERT_TRUE(input->button(platform::wayland::RemoteInput::kButtonLeft, false, error));
  };
  clickIt();
  const auto clicked = std::chrono::steady_clock::now();
  WindowCapture::Result after =
      capture_->capture(window->id, area, std::chrono::seconds(2), clicked);
  ASSERT_TRUE(after.image);
  // Then the check box's square (its box's left, height by height) is drawn otherwise.
  int changed = 0;
  for (int y = box.y - area.y; y < box.y - area.y + box.height; ++y) {
    for (int x = box.x - area.x; x < box.x - area.x + box.height; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * before.image->width + x) * 4;
      changed += before.image->pixels[at] != after.image->pixels[at] ? 1 : 0;
    }
  }
  EXPECT_GT(changed, 20);
  // And back, for the other tests.
  clickIt();
}

TEST_F(WindowCaptureTest, WindowThatWentAwayIsRefusedAndItsStreamEnds) {
  // Given a window of a process of the test's own (zenity), captured once.
  setenv("GDK_BACKEND", "wayland", 1);
  const char* argv[] = {"zenity", "--info", "--text=capture", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "zenity", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Ended however the test ends.
  struct Stop {
    pid_t pid;
    ~Stop() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  };
  std::unique_ptr<Stop> stop(new Stop{pid});
  std::optional<ListedWindow> window;
  ASSERT_TRUE(eventually(
      [&] {
        window = windowOf(pid);
        return window.has_value();
      },
      std::chrono::seconds(10)));
  // A window listed the moment it maps may have drawn nothing yet (once, under AddressSanitizer,
  // its first stream sent no frame): a fresh stream is tried until a picture comes.
  WindowCapture::Result first;
  EXPECT_TRUE(eventually(
      [&] {
        capture_->forget(window->id);
        first = capture_->capture(window->id, frameArea(*window), std::chrono::seconds(1));
        return first.image != nullptr;
      },
      std::chrono::seconds(10)));
  ASSERT_TRUE(first.image) << first.error->localizedDescription;
  EXPECT_EQ(capture_->openStreams(), 1u);
  // When the process ends, the next capture is refused within its limit, and the stream is gone.
  stop.reset();
  ASSERT_TRUE(eventually([&] { return !windowOf(pid).has_value(); }));
  const auto before = std::chrono::steady_clock::now();
  WindowCapture::Result gone =
      capture_->capture(window->id, frameArea(*window), std::chrono::seconds(2));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2500));
  EXPECT_FALSE(gone.image);
  ASSERT_TRUE(gone.error);
  EXPECT_EQ(gone.error->domain, WindowCapture::kErrorDomain);
  EXPECT_EQ(capture_->openStreams(), 0u);
  // And pointer motion in its stream is refused as well.
  std::string error;
  std::unique_ptr<platform::wayland::RemoteInput> input =
      platform::wayland::RemoteInput::start(error);
  ASSERT_TRUE(input) << error;
  EXPECT_FALSE(input->pointerMotion(window->id, 5, 5, error));
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace drivane::testing
