// The window-server area on GNOME Wayland: the window list from GNOME Shell's extension
// (shell_windows.h), the monitors from mutter's DisplayConfig, the lock from the shell's
// screen saver, the version of the shell, and pictures of windows from mutter's screen casts
// (window_capture.h) on a thread of their own, so that the core reads the window's elements
// meanwhile.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/atspi/serial_worker.h"
#include "platform/wayland/action_moment.h"
#include "platform/wayland/shell_windows.h"
#include "platform/wayland/window_capture.h"
#include "platform/window_server.h"

namespace drivane::platform::wayland {

class ShellWindowServer : public WindowServer {
 public:
  // Calls the shell's and the compositor's interfaces over its own session-bus connection.
  // Without `capture` (no screen casts here), captures fail with `captureError`.
  // A capture within kRepaintWait of an action (`actions`) waits, for the rest of that time, for
  // a frame the window drew after it.
  ShellWindowServer(ShellWindows& windows, ActionMoment& actions,
                    const std::string& sessionBusAddress, std::unique_ptr<WindowCapture> capture,
                    std::string captureError);
  static constexpr std::chrono::milliseconds kRepaintWait{250};
  ~ShellWindowServer() override;
  ShellWindowServer(const ShellWindowServer&) = delete;
  ShellWindowServer& operator=(const ShellWindowServer&) = delete;

  std::optional<std::vector<WindowInfo>> onScreenWindows() override;
  std::optional<Value> sessionDictionary() override;
  bool mainDisplayAsleep() override;
  std::vector<Screen> screens() override;
  // GNOME Shell's version ("43.9").
  SystemVersion systemVersion() override;
  SystemIdentity systemIdentity() override { return {"linux", "wayland"}; }
  bool shareableContentCapture() override { return true; }
  bool screenCaptureAllowed() override;
  void requestScreenCapture() override {}
  SharedImage captureWindowLegacy(std::uint32_t) override { return nullptr; }
  void requestShareableContent(ContentCompletion completion) override;
  void captureWindow(std::uint32_t windowId, int width, int height,
                     CaptureCompletion completion) override;

 private:
  // A method's reply on the session bus; null when the call fails.
  GVariant* call(const char* name, const char* path, const char* interface, const char* method,
                 GVariant* arguments, const char* replyType);
  GVariant* property(const char* name, const char* path, const char* interface,
                     const char* property);

  ShellWindows& windows_;
  ActionMoment& actions_;
  struct CloseBus {
    void operator()(GDBusConnection* bus) const;
  };
  std::unique_ptr<GDBusConnection, CloseBus> bus_;
  std::unique_ptr<WindowCapture> capture_;
  std::string captureError_;
  // Captures run one after another on their thread, started with the first. Last, so that it
  // stops before anything a capture uses goes; captures still waiting then are dropped
  // unanswered.
  atspi::SerialWorker captures_;
};

}  // namespace drivane::platform::wayland
