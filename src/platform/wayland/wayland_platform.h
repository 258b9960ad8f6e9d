// The GNOME Wayland desktop as a platform: GNOME Shell's window list through the project's
// extension, mutter's screen casts and PipeWire for pictures, mutter's remote desktop for input
// and its idle monitor, AT-SPI over D-Bus for accessibility (the reading shared with X11), and
// the desktop-entry workspace shared with X11.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/platform.h"

namespace drivane::platform::atspi {
class AtspiBus;
class AtspiAccessibility;
class DesktopWorkspace;
}  // namespace drivane::platform::atspi

namespace drivane::platform::wayland {

// Why the desktop cannot be served (no Wayland display, no session bus...), in a few words.
class StartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ActionMoment;
class ShellWindows;
class WaylandWindowSystem;
class WaylandAccessibility;
class ShellWindowServer;
class WaylandKeyboard;

class WaylandPlatform : public Platform {
 public:
  // Connects to the session bus of the Wayland session of WAYLAND_DISPLAY and to its
  // accessibility bus. Throws StartError when one is missing. A missing or disabled extension
  // does not stop it: accessibility is then refused with what to enable.
  static std::unique_ptr<WaylandPlatform> start(
      const std::map<std::string, std::string>& environment);
  ~WaylandPlatform() override;

  Accessibility& accessibility() override;
  InputEvents& input() override;
  WindowServer& windowServer() override;
  Keyboard& keyboard() override;
  Workspace& workspace() override;
  Clock& clock() override;
  // Forgets what was read for the previous request.
  void beginRequest() override;
  // Ends the running request's waits for applications.
  void cancelRequest() override;

 private:
  WaylandPlatform() = default;

  std::unique_ptr<ActionMoment> actions_;
  std::unique_ptr<ShellWindows> shell_;
  std::unique_ptr<WaylandWindowSystem> windows_;
  std::unique_ptr<atspi::AtspiBus> bus_;
  std::unique_ptr<atspi::AtspiAccessibility> accessibility_;
  // Before the accessibility that asks it for a keyboard, so that it goes after it.
  std::unique_ptr<InputEvents> input_;
  std::unique_ptr<WaylandAccessibility> trusted_;
  std::unique_ptr<ShellWindowServer> windowServer_;
  std::unique_ptr<WaylandKeyboard> keyboard_;
  std::unique_ptr<atspi::DesktopWorkspace> workspace_;
  std::unique_ptr<Clock> clock_;
};

}  // namespace drivane::platform::wayland
