// The window-server area: the on-screen window list, screens, the session, display sleep,
// screen-capture permission and window capture, and the system version.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ax_value.h"
#include "platform/geometry.h"
#include "platform/image.h"

namespace drivane::platform {

// One entry of the on-screen window list. Fields are optional because the platform may leave
// any of them out. The layer and the alpha come as the platform gives them (normally an integer
// and a floating-point number): the core applies its own type tests to them.
struct WindowInfo {
  std::optional<std::uint32_t> number;
  std::optional<std::int64_t> ownerPid;
  std::optional<std::string> ownerName;
  std::optional<std::string> name;
  std::optional<Value> layer;
  std::optional<Value> alpha;
  std::optional<Rect> bounds;  // global screen points, origin top left of the main display
};

// A display. `frame` is in bottom-left-origin coordinates (y grows upward); the first screen
// of the list is the primary display.
struct Screen {
  Rect frame;
  double backingScale = 1.0;
};

struct SystemVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

// What the system is, as the host is told: the operating system and the display system.
struct SystemIdentity {
  std::string os;       // "mac", "linux"
  std::string display;  // "mac" (Quartz), "x11"
};

// An error reported by an asynchronous platform service.
struct PlatformError {
  std::string domain;
  std::int64_t code = 0;
  std::string localizedDescription;
};

class WindowServer {
 public:
  virtual ~WindowServer() = default;

  // On-screen windows without desktop elements, front to back; none when the query fails.
  virtual std::optional<std::vector<WindowInfo>> onScreenWindows() = 0;
  // The current session's information, normally a dictionary ("CGSSessionScreenIsLocked",
  // "kCGSSessionOnConsoleKey"...) but handed on whatever its kind; none when there is no session
  // information.
  virtual std::optional<Value> sessionDictionary() = 0;
  virtual bool mainDisplayAsleep() = 0;
  virtual std::vector<Screen> screens() = 0;
  virtual SystemVersion systemVersion() = 0;
  virtual SystemIdentity systemIdentity() = 0;
  // Whether windows are captured through the shareable-content pair below (macOS 14 and
  // later, X11) rather than through captureWindowLegacy (earlier macOS).
  virtual bool shareableContentCapture() = 0;

  // Screen capture permission: the check never prompts; the request may show a prompt and
  // does not wait for the user.
  virtual bool screenCaptureAllowed() = 0;
  virtual void requestScreenCapture() = 0;

  // Capture before macOS 14: one window at its own bounds and best resolution; null on any
  // failure.
  virtual SharedImage captureWindowLegacy(std::uint32_t windowId) = 0;

  // Capture from macOS 14 on, in two asynchronous steps. Completions may run on any thread,
  // late, or (when the platform misbehaves) never.
  using ContentCompletion = std::function<void(std::optional<std::vector<std::uint32_t>> windowIds,
                                               std::optional<PlatformError> error)>;
  // The numbers of the shareable windows, desktop and off-screen windows included.
  virtual void requestShareableContent(ContentCompletion completion) = 0;
  using CaptureCompletion =
      std::function<void(SharedImage image, std::optional<PlatformError> error)>;
  // One image of one window at the given pixel size (each at least 1), cursor not shown.
  virtual void captureWindow(std::uint32_t windowId, int width, int height,
                             CaptureCompletion completion) = 0;
};

}  // namespace drivane::platform
