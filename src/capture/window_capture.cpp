#include "capture/window_capture.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "capture/base64.h"
#include "capture/image_scaler.h"
#include "capture/png_encoder.h"
#include "common/runtime.h"
#include "server/helper_error.h"

namespace drivane::WindowCapture {
namespace {

using platform::Image;
using platform::PlatformError;

constexpr double kCaptureTimeoutSeconds = 8.0;
constexpr const char* kStreamErrorDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";
constexpr std::int64_t kUserDeclined = -3801;

using SlotContent = std::variant<Image, HelperError, PlatformError>;

// What the capture task hands to the waiting call. The task may finish after the wait gave
// up, on another thread, at the very moment of the deadline: the lock makes the read see either
// the initial timeout or a complete result, and a result written after the read is dropped.
class CaptureSlot {
 public:
  // The task's one write; anything after the first write or after the read is dropped.
  void fill(SlotContent content) {
    std::lock_guard lock(mutex_);
    if (written_ || read_) return;
    content_ = std::move(content);
    written_ = true;
  }

  // The waiting call's one read.
  SlotContent take() {
    std::lock_guard lock(mutex_);
    read_ = true;
    return std::move(content_);
  }

 private:
  std::mutex mutex_;
  bool written_ = false;
  bool read_ = false;
  SlotContent content_{fail("internal", "capture timed out")};
};

int toInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// Stores what a completion delivered and wakes the waiting call.
void finish(CaptureSlot& slot, platform::Signal& signal, SlotContent content) {
  slot.fill(std::move(content));
  signal.notify();
}

Image captureModern(std::uint32_t windowId, std::int64_t width, std::int64_t height) {
  platform::Platform& platform = thePlatform();
  platform::WindowServer& server = platform.windowServer();
  platform::Clock& clock = platform.clock();

  auto slot = std::make_shared<CaptureSlot>();
  std::shared_ptr<platform::Signal> signal = clock.makeSignal();
  const int captureWidth = toInt(std::max<std::int64_t>(width, 1));
  const int captureHeight = toInt(std::max<std::int64_t>(height, 1));

  // The task: two chained completions, each holding the slot and the signal so that both
  // outlive a wait that gave up. Nothing keeps a handle on it; it is never cancelled.
  server.requestShareableContent(
      [slot, signal, &server, windowId, captureWidth, captureHeight](
          std::optional<std::vector<std::uint32_t>> windowIds, std::optional<PlatformError> error) {
        if (error) return finish(*slot, *signal, std::move(*error));
        if (!windowIds)
          return finish(*slot, *signal,
                        fail("internal",
                             "Capture failed: the system delivered neither a window list nor "
                             "an error."));
        if (std::find(windowIds->begin(), windowIds->end(), windowId) == windowIds->end())
          return finish(*slot, *signal,
                        fail("no_window", "The window is no longer available for capture."));
        server.captureWindow(
            windowId, captureWidth, captureHeight,
            [slot, signal](std::optional<Image> image, std::optional<PlatformError> error) {
              if (error) return finish(*slot, *signal, std::move(*error));
              if (!image)
                return finish(*slot, *signal,
                              fail("internal",
                                   "Capture failed: the system delivered neither an image nor "
                                   "an error."));
              finish(*slot, *signal, std::move(*image));
            });
      });

  // Whether the wait was woken or ran out does not matter: the slot says what happened.
  signal->waitUntil(clock.now() + kCaptureTimeoutSeconds);
  SlotContent content = slot->take();

  if (auto* image = std::get_if<Image>(&content)) return std::move(*image);
  if (auto* helperError = std::get_if<HelperError>(&content)) throw *helperError;
  const auto& error = std::get<PlatformError>(content);
  if (error.domain == kStreamErrorDomain && error.code == kUserDeclined)
    throw fail("permission_screen",
               "macOS refused the capture: Screen Recording is not granted to « Velmora "
               "Drivane ».");
  throw fail("internal", "Capture failed: " + error.localizedDescription);
}

Image captureLegacy(std::uint32_t windowId) {
  std::optional<Image> image = thePlatform().windowServer().captureWindowLegacy(windowId);
  if (!image)
    throw fail("permission_screen", "The window could not be captured (Screen Recording).");
  return std::move(*image);
}

}  // namespace

std::string png(const AXWin& window, std::int64_t width, std::int64_t height) {
  Image image = thePlatform().windowServer().shareableContentCapture()
                    ? captureModern(window.id, width, height)
                    : captureLegacy(window.id);

  // One redraw into exactly the requested size, and only when needed. A size that cannot be
  // drawn (0 or less) leaves the capture as it is; that is not an error.
  if (image.width != width || image.height != height) {
    if (std::optional<Image> scaled = ImageScaler::scale(image, toInt(width), toInt(height)))
      image = std::move(*scaled);
  }

  return Base64::encode(
      PngEncoder::encode(image, Runtime::current().component<PngEncoder::Buffers>()));
}

}  // namespace drivane::WindowCapture
