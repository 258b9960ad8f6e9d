// The window-server area on X11: the on-screen window list, screens (RandR), the session's lock
// state (the screen saver, and logind where there is one), display sleep (DPMS), and window
// capture through Composite, so that covered windows keep their pixels.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/window_server.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_shared_pixels.h"

namespace drivane::platform::x11 {

class X11WindowServer : public WindowServer {
 public:
  // `sharedMemory` false reads every capture over the socket, as on a server that offers no
  // shared memory.
  X11WindowServer(XDisplay& display, X11Windows& windows, bool sharedMemory = true);
  ~X11WindowServer() override;

  std::optional<std::vector<WindowInfo>> onScreenWindows() override;
  std::optional<Value> sessionDictionary() override;
  bool mainDisplayAsleep() override;
  std::vector<Screen> screens() override;
  SystemVersion systemVersion() override;
  SystemIdentity systemIdentity() override { return {"linux", "x11"}; }
  bool shareableContentCapture() override { return true; }
  bool screenCaptureAllowed() override;
  void requestScreenCapture() override {}
  SharedImage captureWindowLegacy(std::uint32_t windowId) override;
  void requestShareableContent(ContentCompletion completion) override;
  void captureWindow(std::uint32_t windowId, int width, int height,
                     CaptureCompletion completion) override;

  // Whether captures are read through shared memory.
  bool sharesMemory() const { return shared_.usable(); }

 private:
  // The window's pixels, or the reason there are none.
  std::optional<Image> capture(std::uint32_t windowId, PlatformError& error);

  XDisplay& x_;
  X11Windows& windows_;
  SharedPixels shared_;
  bool composite_ = false;
  std::chrono::steady_clock::time_point redirectedAt_;
};

}  // namespace drivane::platform::x11
