// The real Linux desktop as a platform: X11 (XTest, XInput 2, Composite, SYNC, X-Resource,
// RandR, EWMH) for windows, input and pixels, and AT-SPI over D-Bus for accessibility.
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

namespace drivane::platform::x11 {

// Why the desktop cannot be served (no display, no accessibility bus...), in a few words.
class StartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class XDisplay;
class X11Windows;
class X11WindowSystem;
class X11WindowServer;
class X11Input;
class X11Keyboard;
class RepaintWatch;
class X11Accessibility;

class X11Platform : public Platform {
 public:
  // Connects to the display of DISPLAY and to its session's accessibility bus. Throws
  // StartError when either is missing.
  static std::unique_ptr<X11Platform> start(const std::map<std::string, std::string>& environment);
  ~X11Platform() override;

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
  X11Platform() = default;

  std::unique_ptr<XDisplay> display_;
  std::unique_ptr<XDisplay> inputDisplay_;
  std::unique_ptr<XDisplay> repaintDisplay_;
  std::unique_ptr<RepaintWatch> repaints_;
  std::unique_ptr<X11Windows> windows_;
  std::unique_ptr<X11Windows> inputWindows_;
  std::unique_ptr<X11WindowSystem> windowSystem_;
  std::unique_ptr<atspi::AtspiBus> bus_;
  std::unique_ptr<atspi::AtspiAccessibility> accessibility_;
  std::unique_ptr<X11Accessibility> acting_;
  std::unique_ptr<X11WindowServer> windowServer_;
  std::unique_ptr<X11Input> input_;
  std::unique_ptr<X11Keyboard> keyboard_;
  std::unique_ptr<atspi::DesktopWorkspace> workspace_;
  std::unique_ptr<Clock> clock_;
};

}  // namespace drivane::platform::x11
