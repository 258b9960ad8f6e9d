// What the AT-SPI reader and the desktop-entry workspace need of the window system below them.
// AT-SPI knows an application's windows and elements but not where a window is on screen, which
// one has the focus, or how to raise one; each real desktop answers these from its own window
// list (X11's EWMH, a compositor's interface on Wayland).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace drivane::platform::atspi {

// A top-level window as the window system lists it.
struct SystemWindow {
  std::uint32_t number = 0;  // the window list's number for it
  std::int32_t pid = 0;      // 0 when unknown
  std::string title;
  Rect bounds;            // the frame the user sees, global points
  bool managed = false;   // a window of the window manager's (not a pop-up of a toolkit's own)
  bool viewable = false;  // shown and not minimized
  bool minimized = false;
  // Of managed windows: what names the application, for matching it to a desktop entry: its
  // application id, then its window classes (instance and class on X11); empty when unknown.
  // Kept with the list, so that matching costs the window system no round trip.
  std::optional<std::string> applicationId;
  std::vector<std::string> classes;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Every top-level window, front to back.
  virtual std::vector<SystemWindow> windows() = 0;
  // The managed windows of a process, front to back.
  virtual std::vector<SystemWindow> windowsOf(std::int32_t pid) = 0;
  // One window by number; none when it is gone.
  virtual std::optional<SystemWindow> window(std::uint32_t number) = 0;
  // The window with the keyboard focus (0 when none).
  virtual std::uint32_t activeWindow() = 0;
  // The owner of a window (0 when unknown).
  virtual std::int32_t ownerOf(std::uint32_t number) = 0;
  // The process's window that best matches an accessible window: the same title, then the
  // nearest frame. 0 when the process has none.
  virtual std::uint32_t match(std::int32_t pid, const std::string& title,
                              const std::optional<Rect>& extents) = 0;
  // Raises and focuses the window (restoring it when minimized); false when refused.
  virtual bool activate(std::uint32_t number) = 0;
  virtual bool minimize(std::uint32_t number) = 0;

  // Whether the extents that toolkits report in screen coordinates are already global points
  // (X11); when not (Wayland, where a client does not know where it is), elementOrigin says
  // where they start.
  virtual bool extentsAreGlobal() = 0;
  // The global point where the element coordinates of a window start, for a toolkit named as
  // AT-SPI names it ("GTK", "Qt"...), given the size the toolkit reports for its accessible
  // window (toolkits that decorate their windows themselves may count from inside their
  // decorations); none when the window is gone.
  virtual std::optional<Point> elementOrigin(std::uint32_t number, const std::string& toolkit,
                                             const std::optional<Size>& reported) = 0;

  // Whether `area` (element extents as the toolkit reports them) of a shown window of the
  // process holds a single colour: a widget there draws nothing. False when it cannot be told.
  virtual bool drawsNothing(std::int32_t pid, const Rect& area) = 0;

  // Taken just before an application is opened without activation: given the process once it
  // is known, keeps the focus on the window that has it now while the process shows its first
  // window (a toolkit may take the focus regardless of how it was launched). Watches in the
  // background and holds nothing of this object, so it may run after it has gone; does nothing
  // when no window has the focus.
  virtual std::function<void(std::int32_t pid)> focusKeeper() = 0;
  // The environment that places a launched application on this desktop (DISPLAY,
  // WAYLAND_DISPLAY).
  virtual std::map<std::string, std::string> launchEnvironment() = 0;
};

}  // namespace drivane::platform::atspi
