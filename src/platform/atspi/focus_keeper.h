// Keeping the focus where it was while an application opened without activation shows its first
// window: the loop both real desktops run, over the questions each answers on a connection of
// its own.
#pragma once

#include <cstdint>
#include <optional>

namespace drivane::platform::atspi {

// What the keeper asks of a window system. Windows are named by the window system's own ids
// (X11's window, the compositor's id on Wayland).
class FocusWatch {
 public:
  virtual ~FocusWatch() = default;

  // Drops what was read before; false when the watch must end (the window list cannot be read,
  // or the window that had the focus is gone).
  virtual bool refresh() = 0;
  // The window with the focus; none when no window has it.
  virtual std::optional<std::uint64_t> focused() = 0;
  // The owner of a window (0 when unknown).
  virtual std::int32_t ownerOf(std::uint64_t window) = 0;
  // Whether the process shows a window.
  virtual bool showsWindow(std::int32_t pid) = 0;
  virtual void activate(std::uint64_t window) = 0;
};

// Watches for as long as a launcher waits for a window: gives the focus back to `previous` when
// the process `pid` takes it; ends once another window is focused, or the process's window has
// been shown for a moment without taking the focus.
void keepFocus(FocusWatch& watch, std::int32_t pid, std::uint64_t previous);

}  // namespace drivane::platform::atspi
