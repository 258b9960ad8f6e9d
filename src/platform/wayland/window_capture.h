// Pictures of single windows on GNOME Wayland: mutter's screen cast of the window
// (RecordWindow), its frames read in process from PipeWire.
//
// Each window's stream is kept while it is used, so that a capture after the first costs one
// frame conversion, not a new session: at most `kKeptStreams` windows at a time (the one used
// longest ago goes first), and a stream unused for `kUnusedFor` ends at the next capture. A
// stream whose window went away ends at once.
//
// mutter sends a window's frames at the size of the monitor the window is on, the window's
// whole surface (client-side shadow included) from the frame's top left: a window larger than
// that monitor comes cut at its right and bottom edges. A capture names the part of the surface
// it wants (normally the window's frame within its surface, from the window list's frame and
// buffer rectangles); what the compositor does not send is transparent in the picture, so the
// picture keeps the window's size and its elements stay where the tree says they are.
//
// Thread safety: capture() and forget() may be called from any thread, one at a time per
// object (they take its lock); a capture blocks its caller for at most its limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/image.h"
#include "platform/wayland/bus_connection.h"
#include "platform/wayland/pipewire_frames.h"
#include "platform/wayland/screen_cast_session.h"
#include "platform/window_server.h"

namespace drivane::platform::wayland {

class WindowCapture {
 public:
  static constexpr std::size_t kKeptStreams = 4;
  static constexpr std::chrono::seconds kUnusedFor{60};
  static constexpr std::chrono::milliseconds kQuiet{50};
  // The error domain of failed captures.
  static constexpr const char* kErrorDomain = "org.gnome.Mutter.ScreenCast";
  enum ErrorCode : std::int64_t {
    kNoSession = 1,    // mutter refused or did not answer (no screen cast, no such window)
    kNoFrame = 2,      // no frame came in time
    kStreamFailed = 3  // PipeWire or the stream failed
  };

  // Needs the session bus (a connection of its own) and PipeWire; none, with the reason, when
  // either is missing.
  static std::unique_ptr<WindowCapture> start(std::string& error);
  ~WindowCapture();

  // A part of the window's surface, in its pixels from the surface's top left (x and y may be
  // negative, the size larger than the surface).
  struct Area {
    int x = 0;
    int y = 0;
    int width = 1;
    int height = 1;
  };
  struct Result {
    SharedImage image;  // null on failure
    std::optional<PlatformError> error;
  };
  // The window's newest frame, cut to `area`, within `limit` (stream set-up included). With
  // `after` (the moment of an action), the picture shows the action's effect: a frame drawn
  // `kQuiet` after the action (a window that keeps drawing, such as one with a spinner), or a
  // frame after it followed by `kQuiet` without drawing; about 50 to 100 ms once the stream is
  // open. The newest frame is taken when the limit ends first.
  Result capture(std::uint64_t windowId, const Area& area, std::chrono::milliseconds limit,
                 std::optional<std::chrono::steady_clock::time_point> after = std::nullopt);
  // Ends the window's stream now, if there is one.
  void forget(std::uint64_t windowId);
  // How many window streams are open now.
  std::size_t openStreams();

 private:
  struct Cast {
    std::unique_ptr<ScreenCastSession> session;
    std::unique_ptr<PipeWireFrames::Stream> frames;
    std::chrono::steady_clock::time_point used;
  };
  WindowCapture(std::unique_ptr<BusConnection> bus, std::unique_ptr<PipeWireFrames> pipewire)
      : bus_(std::move(bus)), pipewire_(std::move(pipewire)) {}
  // The window's open stream, opened now when there is none; null with the reason.
  Cast* castOf(std::uint64_t windowId, std::chrono::steady_clock::time_point deadline,
               PlatformError& error);
  void dropUnused(std::chrono::steady_clock::time_point now);

  std::unique_ptr<BusConnection> bus_;
  std::unique_ptr<PipeWireFrames> pipewire_;
  std::mutex lock_;
  std::map<std::uint64_t, Cast> casts_;
};

}  // namespace drivane::platform::wayland
