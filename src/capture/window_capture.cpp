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
#include "common/helper_error.h"
#include "common/runtime.h"

namespace drivane::WindowCapture {
namespace {

using platform::Image;
using platform::PlatformError;
using platform::SharedImage;

constexpr double kCaptureTimeoutSeconds = 8.0;
constexpr const char* kStreamErrorDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";
constexpr std::int64_t kUserDeclined = -3801;

// The scaled picture and the encoder's buffers, kept from one capture to the next: a retina
// window's picture is megabytes, and first touching that much fresh memory costs more than
// scaling into it. Captures that share them run one at a time. Held through a shared pointer
// (a runtime component hands it out) so that a completion still running when the program
// ends keeps what it uses.
struct Encoding {
  std::mutex lock;
  Image scaled;
  PngEncoder::Buffers buffers;
};
struct SharedEncoding {
  std::shared_ptr<Encoding> encoding = std::make_shared<Encoding>();
};

// Kept up to this size, as the PNG encoder's buffers; a larger picture's storage goes after use.
constexpr std::size_t kMaxKeptBytes = 32u << 20;

int toInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// The Base64 PNG of a capture at width x height pixels.
std::string encode(const Image& captured, std::int64_t width, std::int64_t height,
                   Encoding& encoding) {
  if (captured.width == width && captured.height == height)
    return Base64::encode(PngEncoder::encode(captured, encoding.buffers));

  // One redraw into exactly the requested size. A size that cannot be drawn (0 or less) leaves
  // the capture as it is; that is not an error.
  std::lock_guard lock(encoding.lock);
  struct Release {
    Image& image;
    ~Release() {
      if (image.pixels.capacity() > kMaxKeptBytes) image = Image{};
    }
  } release{encoding.scaled};
  const bool redrawn =
      ImageScaler::scaleInto(captured, toInt(width), toInt(height), encoding.scaled);
  return Base64::encode(PngEncoder::encode(redrawn ? encoding.scaled : captured, encoding.buffers));
}

// What the capture task hands to the waiting call: the encoded picture, or an error of either
// kind.
using SlotContent = std::variant<std::string, HelperError, PlatformError>;
using CaptureSlot = AnswerSlot<SlotContent>;

// Starts the capture through the asynchronous path; the slot gets the encoded picture.
std::shared_ptr<CaptureSlot> startModern(std::uint32_t windowId, std::int64_t width,
                                         std::int64_t height) {
  Runtime& runtime = Runtime::current();
  platform::Platform& platform = runtime.platform();
  platform::WindowServer& server = platform.windowServer();
  std::shared_ptr<Encoding> encoding = runtime.component<SharedEncoding>().encoding;

  // Until the task answers, the slot reads as a capture that timed out.
  auto slot = CaptureSlot::make(platform.clock(), fail("internal", "capture timed out"));
  const int captureWidth = toInt(std::max<std::int64_t>(width, 1));
  const int captureHeight = toInt(std::max<std::int64_t>(height, 1));

  // The task: two chained completions, each holding the slot so that it outlives a wait that
  // gave up. Nothing keeps a handle on it; it is never cancelled. The picture is scaled and
  // encoded on the completion, which may run while the caller does other work.
  server.requestShareableContent([slot, &server, encoding, windowId, width, height, captureWidth,
                                  captureHeight](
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
        [slot, encoding, width, height](SharedImage image, std::optional<PlatformError> failure) {
          if (failure) return slot->answer(std::move(*failure));
          if (!image)
            return slot->answer(fail("internal",
                                     "Capture failed: the system delivered neither an image nor "
                                     "an error."));
          // Nobody waits any more: the picture would be dropped.
          if (slot->abandoned()) return;
          try {
            slot->answer(encode(*image, width, height, *encoding));
          } catch (const HelperError& e) {
            slot->answer(e);
          } catch (const std::exception&) {
            slot->answer(fail("internal", "PNG encoding failed"));
          }
        });
  });
  return slot;
}

// The picture of a capture started at `start` (platform clock), waiting until its deadline.
std::string finishModern(CaptureSlot& slot, double start) {
  platform::Clock& clock = thePlatform().clock();
  const double left = std::max(0.0, start + kCaptureTimeoutSeconds - clock.now());
  SlotContent content = slot.await(left);

  if (auto* picture = std::get_if<std::string>(&content)) return std::move(*picture);
  if (auto* helperError = std::get_if<HelperError>(&content)) throw *helperError;
  const auto& error = std::get<PlatformError>(content);
  if (error.domain == kStreamErrorDomain && error.code == kUserDeclined)
    throw fail("permission_screen",
               "macOS refused the capture: Screen Recording is not granted to « Velmora "
               "Drivane ».");
  throw fail("internal", "Capture failed: " + error.localizedDescription);
}

std::string captureLegacy(std::uint32_t windowId, std::int64_t width, std::int64_t height) {
  // The capture is read, never changed: the platform may share it with later captures.
  SharedImage image = thePlatform().windowServer().captureWindowLegacy(windowId);
  if (!image)
    throw fail("permission_screen", "The window could not be captured (Screen Recording).");
  return encode(*image, width, height, *Runtime::current().component<SharedEncoding>().encoding);
}

}  // namespace

std::string png(const AXWin& window, std::int64_t width, std::int64_t height) {
  if (!thePlatform().windowServer().shareableContentCapture())
    return captureLegacy(window.id, width, height);
  const double start = thePlatform().clock().now();
  std::shared_ptr<CaptureSlot> slot = startModern(window.id, width, height);
  return finishModern(*slot, start);
}

struct Early::Started {
  double start = 0;
  std::shared_ptr<CaptureSlot> slot;
};

Early::Early(const AXWin& window, std::int64_t width, std::int64_t height)
    : window_(window), width_(width), height_(height) {
  platform::Platform& platform = thePlatform();
  platform::WindowServer& server = platform.windowServer();
  // Without the permission the capture is not tried ahead: png() decides then, as it would
  // have without this start.
  if (!server.shareableContentCapture() || !server.screenCaptureAllowed()) return;
  started_ = std::make_unique<Started>();
  started_->start = platform.clock().now();
  started_->slot = startModern(window.id, width, height);
}

Early::~Early() {
  if (started_) started_->slot->abandon();
}

std::string Early::png() {
  if (!started_) return WindowCapture::png(window_, width_, height_);
  std::unique_ptr<Started> started = std::move(started_);
  return finishModern(*started->slot, started->start);
}

}  // namespace drivane::WindowCapture
