// The window facts that the shared AT-SPI reader and workspace ask for, from GNOME Shell's
// window list. A Wayland client does not know where it is: toolkits report element extents
// relative to their own surface, so each window says where its element coordinates start, which
// depends on the toolkit (see elementOrigin).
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
  // GTK 3 counts from the top left of its whole surface, the client-side shadow included (the
  // window's buffer rectangle); GTK 4 from its visible frame; other toolkits are taken to count
  // from the frame. `toolkit` is the bridge's name and version ("GTK 3.24.38").
  std::optional<Point> elementOrigin(std::uint32_t number, const std::string& toolkit) override;
  // A no-op: see the definition.
  bool drawsNothing(std::int32_t pid, const Rect& area) override;
  std::function<void(std::int32_t pid)> focusKeeper() override;
  std::map<std::string, std::string> launchEnvironment() override;

  // Whether a toolkit counts its element coordinates from the whole surface (GTK 3).
  static bool countsFromBuffer(const std::string& toolkit);

 private:
  ShellWindows& shell_;
  std::string waylandDisplay_;
  std::string sessionBusAddress_;
};

}  // namespace drivane::platform::wayland
