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
#include "common/answer_slot.h"
#include "common/runtime.h"
#include "server/helper_error.h"

namespace drivane::WindowCapture {
namespace {

using platform::Image;
using platform::PlatformError;
using platform::SharedImage;

constexpr double kCaptureTimeoutSeconds = 8.0;
constexpr const char* kStreamErrorDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";
constexpr std::int64_t kUserDeclined = -3801;

// What the capture task hands to the waiting call: an image, or an error of either kind.
using SlotContent = std::variant<SharedImage, HelperError, PlatformError>;
using CaptureSlot = AnswerSlot<SlotContent>;

int toInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

SharedImage captureModern(std::uint32_t windowId, std::int64_t width, std::int64_t height) {
  platform::Platform& platform = thePlatform();
  platform::WindowServer& server = platform.windowServer();
  platform::Clock& clock = platform.clock();

  // Until the task answers, the slot reads as a capture that timed out.
  auto slot = CaptureSlot::make(clock, fail("internal", "capture timed out"));
  const int captureWidth = toInt(std::max<std::int64_t>(width, 1));
  const int captureHeight = toInt(std::max<std::int64_t>(height, 1));

  // The task: two chained completions, each holding the slot so that it outlives a wait that
  // gave up. Nothing keeps a handle on it; it is never cancelled.
  server.requestShareableContent([slot, &server, windowId, captureWidth, captureHeight](
                                     std::optional<std::vector<std::uint32_t>> windowIds,
                                     std::optional<PlatformError> error) {
    if (error) return slot->answer(std::move(*error));
    if (!windowIds)
      return slot->answer(fail("internal",
                               "Capture failed: the system delivered neither a window list nor "
                               "an error."));
    if (std::find(windowIds->begin(), windowIds->end(), windowId) == windowIds->end())
      return slot->answer(fail("no_window", "The window is no longer available for capture."));
    server.captureWindow(
        windowId, captureWidth, captureHeight,
        [slot](SharedImage image, std::optional<PlatformError> failure) {
          if (failure) return slot->answer(std::move(*failure));
          if (!image)
            return slot->answer(fail("internal",
                                     "Capture failed: the system delivered neither an image nor "
                                     "an error."));
          slot->answer(std::move(image));
        });
  });

  SlotContent content = slot->await(kCaptureTimeoutSeconds);

  if (auto* image = std::get_if<SharedImage>(&content)) return *image;
  if (auto* helperError = std::get_if<HelperError>(&content)) throw *helperError;
  const auto& error = std::get<PlatformError>(content);
  if (error.domain == kStreamErrorDomain && error.code == kUserDeclined)
    throw fail("permission_screen",
               "macOS refused the capture: Screen Recording is not granted to « Velmora "
               "Drivane ».");
  throw fail("internal", "Capture failed: " + error.localizedDescription);
}

// The scaled picture, kept from one capture to the next (a runtime component): a retina
// window's is megabytes, and first touching that much fresh memory costs more than scaling
// into it. Captures that share it run one at a time.
struct ScaledPicture {
  std::mutex lock;
  Image image;
};

// Kept up to this size, as the PNG encoder's buffers; a larger picture's storage goes after use.
constexpr std::size_t kMaxKeptBytes = 32u << 20;

SharedImage captureLegacy(std::uint32_t windowId) {
  SharedImage image = thePlatform().windowServer().captureWindowLegacy(windowId);
  if (!image)
    throw fail("permission_screen", "The window could not be captured (Screen Recording).");
  return image;
}

}  // namespace

std::string png(const AXWin& window, std::int64_t width, std::int64_t height) {
  // The capture is read, never changed: the platform may share it with later captures.
  const SharedImage captured = thePlatform().windowServer().shareableContentCapture()
                                   ? captureModern(window.id, width, height)
                                   : captureLegacy(window.id);

  Runtime& runtime = Runtime::current();
  PngEncoder::Buffers& buffers = runtime.component<PngEncoder::Buffers>();
  if (captured->width == width && captured->height == height)
    return Base64::encode(PngEncoder::encode(*captured, buffers));

  // One redraw into exactly the requested size. A size that cannot be drawn (0 or less) leaves
  // the capture as it is; that is not an error.
  ScaledPicture& scaled = runtime.component<ScaledPicture>();
  std::lock_guard lock(scaled.lock);
  struct Release {
    Image& image;
    ~Release() {
      if (image.pixels.capacity() > kMaxKeptBytes) image = Image{};
    }
  } release{scaled.image};
  const bool redrawn = ImageScaler::scaleInto(*captured, toInt(width), toInt(height), scaled.image);
  return Base64::encode(PngEncoder::encode(redrawn ? scaled.image : *captured, buffers));
}

}  // namespace drivane::WindowCapture
