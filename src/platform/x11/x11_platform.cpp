/*
 * Builds the desktop's areas on X11 and AT-SPI, owns them, and lends them out by reference.
 * start() goes from the display connections to the session bus and then to the areas, each made
 * after the objects it is given. The window server, the input and the acting accessibility share
 * one repaint watch, so a capture can wait for the effect of an event posted before it.
 * beginRequest() is to run ahead of each request, so that it does not work from what the last one
 * read.
 */
#include "platform/x11/x11_platform.h"

#include "platform/atspi/atspi_accessibility.h"
#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/desktop_workspace.h"
#include "platform/x11/repaint_watch.h"
#include "platform/x11/x11_accessibility.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_window_server.h"
#include "platform/x11/x11_window_system.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/x_display.h"

namespace drivane::platform::x11 {

// Returns a platform with every area built, or throws; the half-built one is then freed by its
// unique_ptr.
std::unique_ptr<X11Platform> X11Platform::start(
    const std::map<std::string, std::string>& environment) {
  auto found = environment.find("DISPLAY");
  std::string name = found != environment.end() ? found->second : std::string();
  // An unset DISPLAY and an empty one end here alike.
  if (name.empty()) throw StartError("DISPLAY is not set");
  // The constructor is private, out of reach of std::make_unique.
  std::unique_ptr<X11Platform> platform(new X11Platform());
  try {
    platform->display_ = std::make_unique<XDisplay>(name);
    // Input and the repaint watch get connections of their own to the same display; windows,
    // captures and the keyboard share the first.
    platform->inputDisplay_ = std::make_unique<XDisplay>(name);
    platform->repaintDisplay_ = std::make_unique<XDisplay>(name);
  } catch (const std::runtime_error& error) {
    throw StartError(error.what());
  }
  XDisplay& display = *platform->display_;
  // Checked before anything asks for the session bus: GIO and libdbus, finding none while
  // DISPLAY is set, would start one (autolaunch), which outlives this process.
  std::optional<std::string> session = atspi::AtspiBus::sessionBusAddress(environment);
  if (!session) {
    throw StartError(atspi::AtspiBus::kNoSessionBus);
  }
  try {
    // The session publishes its accessibility bus on the root window; the session bus knows
    // it too.
    platform->bus_ =
        std::make_unique<atspi::AtspiBus>(display.text(display.root(), "AT_SPI_BUS"), *session);
  } catch (const std::runtime_error& error) {
    throw StartError(error.what());
  }
  platform->repaints_ = std::make_unique<RepaintWatch>(*platform->repaintDisplay_);
  platform->windows_ = std::make_unique<X11Windows>(display);
  // A second window list, bound to the input's connection; beginRequest() has to refresh both.
  platform->inputWindows_ = std::make_unique<X11Windows>(*platform->inputDisplay_);
  platform->windowSystem_ = std::make_unique<X11WindowSystem>(*platform->windows_, display);
  platform->accessibility_ =
      std::make_unique<atspi::AtspiAccessibility>(*platform->bus_, *platform->windowSystem_);
  platform->acting_ = std::make_unique<X11Accessibility>(*platform->accessibility_,
                                                         *platform->windows_, *platform->repaints_);
  platform->windowServer_ = std::make_unique<X11WindowServer>(display, *platform->windows_, true,
                                                              platform->repaints_.get());
  platform->input_ = std::make_unique<X11Input>(*platform->inputDisplay_, *platform->inputWindows_,
                                                platform->repaints_.get());
  platform->keyboard_ =
      std::make_unique<X11Keyboard>(display, *platform->windows_, *platform->accessibility_);
  platform->workspace_ = std::make_unique<atspi::DesktopWorkspace>(
      *platform->windowSystem_, *platform->accessibility_, *session);
  platform->clock_ = newRealClock();
  // Applications already running are met now, so that those which wait for an assistive
  // technology (Chromium) have their trees ready by the first request that needs them.
  platform->accessibility_->applications();
  return platform;
}

// Defaulted here, where the member types are complete; the header only declares them. Members go
// in reverse order of declaration, so the areas are destroyed before the displays they refer to.
X11Platform::~X11Platform() = default;

// The acting wrapper is handed out, while the keyboard and workspace hold the inner
// accessibility_.
Accessibility& X11Platform::accessibility() {
  return *acting_;
}
InputEvents& X11Platform::input() {
  return *input_;
}
WindowServer& X11Platform::windowServer() {
  return *windowServer_;
}
Keyboard& X11Platform::keyboard() {
  return *keyboard_;
}
Workspace& X11Platform::workspace() {
  return *workspace_;
}
Clock& X11Platform::clock() {
  return *clock_;
}

void X11Platform::beginRequest() {
  // repaintAwaited() is read before newRequest() is called, so it tells of the request before this
  // one.
  bus_->beginRequest(repaints_->repaintAwaited());
  repaints_->newRequest();
  accessibility_->forget();
  windows_->catchUp();
  inputWindows_->forget();
}

void X11Platform::cancelRequest() {
  bus_->cancel();
}

}  // namespace drivane::platform::x11
