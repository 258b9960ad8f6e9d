/*
 * Keeps a map of open window streams and cuts pictures out of their frames. A capture looks up or
 * opens the window's stream, reads a frame through a callback and copies the wanted area out of
 * it. Expired, broken and surplus streams are dropped only when a new one has to be opened. One
 * mutex guards the map and is held for the whole capture, so captures of different windows also
 * run one after another.
 */
#include "platform/wayland/window_capture.h"

#include <algorithm>

#include "platform/wayland/frame_pixels.h"

namespace drivane::platform::wayland {
std::unique_ptr<WindowCapture> WindowCapture::start(std::string& error) {
  std::unique_ptr<BusConnection> bus = BusConnection::open(error);
  if (!bus) return nullptr;
  std::unique_ptr<PipeWireFrames> pipewire = PipeWireFrames::connect(error);
  if (!pipewire) return nullptr;
  return std::unique_ptr<WindowCapture>(new WindowCapture(std::move(bus), std::move(pipewire)));
}

WindowCapture::~WindowCapture() {
  // Streams before the PipeWire connection, sessions before the bus connection.
  std::lock_guard guard(lock_);
  // Within an entry the stream goes before its session, since members are destroyed in reverse
  // order of declaration.
  casts_.clear();
}

void WindowCapture::dropUnused(std::chrono::steady_clock::time_point now) {
  for (auto it = casts_.begin(); it != casts_.end();) {
    const Cast& cast = it->second;
    if (now - cast.used > kUnusedFor || cast.session->closed() || cast.frames->failed()) {
      it = casts_.erase(it);
    } else {
      ++it;
    }
  }
  // Stops below the limit to leave room for the stream about to be added: with 4 kept, the least
  // recently used goes and 3 remain.
  while (casts_.size() >= kKeptStreams) {
    auto oldest = std::min_element(casts_.begin(), casts_.end(), [](const auto& a, const auto& b) {
      return a.second.used < b.second.used;
    });
    casts_.erase(oldest);
  }
}

WindowCapture::Cast* WindowCapture::castOf(std::uint64_t windowId,
                                           std::chrono::steady_clock::time_point deadline,
                                           PlatformError& error) {
  const auto now = std::chrono::steady_clock::now();
  if (auto found = casts_.find(windowId); found != casts_.end()) {
    Cast& cast = found->second;
    if (!cast.session->closed() && !cast.frames->failed()) {
      cast.used = now;
      return &cast;
    }
    casts_.erase(found);
  }
  dropUnused(now);
  std::string reason;
  Cast cast;
  // Until it is stored in the map, the new entry is a local, so a failed step ends whatever was
  // already opened.
  cast.session = ScreenCastSession::recordWindow(*bus_, windowId, "", timeLeft(deadline), reason);
  if (!cast.session || !cast.session->start(timeLeft(deadline), reason)) {
    error = {kErrorDomain, kNoSession, reason};
    return nullptr;
  }
  cast.frames = pipewire_->open(*cast.session->nodeId(), reason);
  if (!cast.frames) {
    error = {kErrorDomain, kStreamFailed, reason};
    return nullptr;
  }
  cast.used = now;
  // Map nodes do not move, so the pointer holds until this entry is erased; the caller must keep
  // the lock while using it.
  return &casts_.insert_or_assign(windowId, std::move(cast)).first->second;
}

WindowCapture::Result WindowCapture::capture(
    std::uint64_t windowId, const Area& area, std::chrono::milliseconds limit,
    std::optional<std::chrono::steady_clock::time_point> after) {
  // Taken before the lock, so waiting for another capture uses up this one's limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::lock_guard guard(lock_);
  PlatformError error;
  Cast* cast = castOf(windowId, deadline, error);
  if (cast == nullptr) return {nullptr, error};
  std::optional<Image> image;
  std::string reason;
  const bool read = cast->frames->read(
      [&](const PipeWireFrames::Stream::View& view) {
        // The window's surface starts at the crop region's top left; beyond the region the
        // compositor sent nothing.
        FramePixels surface = view.pixels;
        // Four bytes a pixel: a crop at x 10, y 2 with a stride of 400 starts 2 * 400 + 10 * 4 =
        // 840 bytes in.
        surface.data += static_cast<std::ptrdiff_t>(view.cropY) * surface.stride +
                        static_cast<std::ptrdiff_t>(view.cropX) * 4;
        surface.width = std::min(view.cropWidth, view.pixels.width - view.cropX);
        surface.height = std::min(view.cropHeight, view.pixels.height - view.cropY);
        image = cutFrame(surface, area.x, area.y, area.width, area.height);
      },
      timeLeft(deadline), after, kQuiet, reason);
  if (!read) {
    // Worked out before the erase, which leaves `cast` dangling. A mere timeout keeps the stream
    // for the next capture.
    const bool failed = cast->frames->failed() || cast->session->closed();
    if (failed) casts_.erase(windowId);
    return {nullptr, PlatformError{kErrorDomain, failed ? kStreamFailed : kNoFrame, reason}};
  }
  return {std::make_shared<const Image>(std::move(*image)), std::nullopt};
}

void WindowCapture::forget(std::uint64_t windowId) {
  std::lock_guard guard(lock_);
  casts_.erase(windowId);
}

std::size_t WindowCapture::openStreams() {
  std::lock_guard guard(lock_);
  return casts_.size();
}

}  // namespace drivane::platform::wayland
