#include "platform/wayland/wayland_platform.h"

#include "platform/atspi/atspi_accessibility.h"
#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/desktop_workspace.h"
#include "platform/wayland/action_moment.h"
#include "platform/wayland/shell_window_server.h"
#include "platform/wayland/shell_windows.h"
#include "platform/wayland/wayland_accessibility.h"
#include "platform/wayland/wayland_input.h"
#include "platform/wayland/wayland_keyboard.h"
#include "platform/wayland/wayland_window_system.h"
#include "platform/wayland/window_capture.h"

namespace drivane::platform::wayland {

std::unique_ptr<WaylandPlatform> WaylandPlatform::start(
    const std::map<std::string, std::string>& environment) {
  auto found = environment.find("WAYLAND_DISPLAY");
  std::string display = found != environment.end() ? found->second : std::string();
  if (display.empty()) throw StartError("WAYLAND_DISPLAY is not set");
  // Checked before anything asks for the session bus: GIO and libdbus, finding none, could
  // start one (autolaunch), which outlives this process.
  std::optional<std::string> session = atspi::AtspiBus::sessionBusAddress(environment);
  if (!session) {
    throw StartError(atspi::AtspiBus::kNoSessionBus);
  }
  std::unique_ptr<WaylandPlatform> platform(new WaylandPlatform());
  platform->actions_ = std::make_unique<ActionMoment>();
  try {
    platform->shell_ = std::make_unique<ShellWindows>(*session);
    // Wayland has no root window to publish the accessibility bus on: the session bus knows it.
    platform->bus_ = std::make_unique<atspi::AtspiBus>(std::nullopt, *session);
  } catch (const std::runtime_error& error) {
    throw StartError(error.what());
  }
  platform->windows_ = std::make_unique<WaylandWindowSystem>(*platform->shell_, display, *session);
  platform->accessibility_ =
      std::make_unique<atspi::AtspiAccessibility>(*platform->bus_, *platform->windows_);
  std::string captureError;
  std::unique_ptr<WindowCapture> capture = WindowCapture::start(captureError);
  platform->windowServer_ =
      std::make_unique<ShellWindowServer>(*platform->shell_, *platform->actions_, *session,
                                          std::move(capture), std::move(captureError));
  // Without the compositor's remote desktop or idle monitor, input is refused, never faked.
  std::string inputError;
  std::unique_ptr<RemoteInput> remote = RemoteInput::start(inputError);
  std::unique_ptr<BusConnection> idleBus = BusConnection::open(inputError);
  auto input = std::make_unique<WaylandInput>(*platform->shell_, *platform->actions_,
                                              std::move(remote), std::move(idleBus));
  WaylandInput* keyboard = input.get();
  platform->input_ = std::move(input);
  platform->trusted_ = std::make_unique<WaylandAccessibility>(
      *platform->accessibility_, *platform->shell_, *platform->actions_,
      [keyboard] { keyboard->ensureKeyboard(); });
  platform->keyboard_ =
      std::make_unique<WaylandKeyboard>(*platform->windows_, *platform->accessibility_);
  platform->workspace_ = std::make_unique<atspi::DesktopWorkspace>(
      *platform->windows_, *platform->accessibility_, *session);
  platform->clock_ = newRealClock();
  // Applications already running are met now, so that those which wait for an assistive
  // technology have their trees ready by the first request that needs them.
  platform->accessibility_->applications();
  return platform;
}

WaylandPlatform::~WaylandPlatform() = default;

Accessibility& WaylandPlatform::accessibility() {
  return *trusted_;
}
InputEvents& WaylandPlatform::input() {
  return *input_;
}
WindowServer& WaylandPlatform::windowServer() {
  return *windowServer_;
}
Keyboard& WaylandPlatform::keyboard() {
  return *keyboard_;
}
Workspace& WaylandPlatform::workspace() {
  return *workspace_;
}
Clock& WaylandPlatform::clock() {
  return *clock_;
}

void WaylandPlatform::beginRequest() {
  bus_->beginRequest();
  accessibility_->forget();
  shell_->forget();
}

void WaylandPlatform::cancelRequest() {
  bus_->cancel();
}

}  // namespace drivane::platform::wayland
