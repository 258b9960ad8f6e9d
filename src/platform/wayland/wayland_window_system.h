// The window facts that the shared AT-SPI reader and workspace ask for, from GNOME Shell's
// window list. A Wayland client does not know where it is: toolkits report element extents
// relative to a corner of their own window, so each window says where its element coordinates
// start, which depends on the toolkit (see originIn).
#pragma once

#include "platform/atspi/window_system.h"
#include "platform/wayland/shell_windows.h"

namespace drivane::platform::wayland {

class WaylandWindowSystem : public atspi::WindowSystem {
 public:
  // `sessionBusAddress`: where a watch of its own reads the shell's list (focusKeeper).
  WaylandWindowSystem(ShellWindows& shell, std::string waylandDisplay,
                      std::string sessionBusAddress)
      : shell_(shell),
        waylandDisplay_(std::move(waylandDisplay)),
        sessionBusAddress_(std::move(sessionBusAddress)) {}

  std::vector<atspi::SystemWindow> windows() override;
  std::vector<atspi::SystemWindow> windowsOf(std::int32_t pid) override;
  std::optional<atspi::SystemWindow> window(std::uint32_t number) override;
  std::uint32_t activeWindow() override;
  std::int32_t ownerOf(std::uint32_t number) override;
  std::uint32_t match(std::int32_t pid, const std::string& title,
                      const std::optional<Rect>& extents) override;
  bool activate(std::uint32_t number) override;
  bool minimize(std::uint32_t number) override;
  bool extentsAreGlobal() override { return false; }
  // See originIn.
  std::optional<Point> elementOrigin(std::uint32_t number, const std::string& toolkit,
                                     const std::optional<Size>& reported) override;
  // A no-op: see the definition.
  bool drawsNothing(std::int32_t pid, const Rect& area) override;
  std::function<void(std::int32_t pid)> focusKeeper() override;
  std::map<std::string, std::string> launchEnvironment() override;

  // Where a toolkit's element coordinates start in a window, measured on GNOME 43: GTK 3 and
  // Chromium count from the top left of the whole surface, their client-side shadow included
  // (the buffer rectangle); GTK 4 from the visible frame; Qt 5 from inside the title bar and
  // borders it draws itself within its surface (its accessible window has the size of the
  // content: the borders left, right and below are equally wide, the title bar takes the rest);
  // other toolkits are taken to count from the frame. `toolkit` is the bridge's name and version
  // ("GTK 3.24.38", "Qt 5.15.8", "Chromium 1.0"); `reported` the accessible window's size.
  static Point originIn(const ShellWindow& window, const std::string& toolkit,
                        const std::optional<Size>& reported);

 private:
  ShellWindows& shell_;
  std::string waylandDisplay_;
  std::string sessionBusAddress_;
};

}  // namespace drivane::platform::wayland
