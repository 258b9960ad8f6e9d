// The window-server area on X11: the on-screen window list, screens (RandR), the session's lock
// state (the screen saver, and logind where there is one), display sleep (DPMS), and window
// capture through Composite, so that covered windows keep their pixels.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/atspi/serial_worker.h"
#include "platform/window_server.h"
#include "platform/x11/repaint_watch.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_shared_pixels.h"

namespace drivane::platform::x11 {

class X11WindowServer : public WindowServer {
 public:
  // `sharedMemory` false reads every capture over the socket, as on a server that offers no
  // shared memory. `repaints`, when given, makes a capture that follows an action wait for its
  // window's repaint.
  X11WindowServer(XDisplay& display, X11Windows& windows, bool sharedMemory = true,
                  RepaintWatch* repaints = nullptr);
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
  // The pixels of one top-level window (its frame), or the reason there are none.
  std::optional<Image> readPixels(Window drawable, PlatformError& error);
  // Paints the application's pop-up windows in front of `window` over its image.
  void composePopups(const XTopLevel& window, Image& image);
  // logind's view of this process's login session (none without a system bus, logind or a
  // session).
  struct LoginSession {
    bool locked = false;
    bool active = true;
  };
  std::optional<LoginSession> loginSession();

  XDisplay& x_;
  X11Windows& windows_;
  RepaintWatch* repaints_;
  SharedPixels shared_;
  bool composite_ = false;
  std::chrono::steady_clock::time_point redirectedAt_;
  std::mutex loginLock_;
  std::string loginPath_;  // this process's login session, once found
  std::chrono::steady_clock::time_point nextLoginTry_;

  // Captures run on a thread of their own, one after another, so that the caller can read the
  // window's elements meanwhile; their completions run there too. Last, so that it stops
  // before anything a capture uses goes; captures still waiting then are dropped unanswered.
  atspi::SerialWorker captures_;
};

}  // namespace drivane::platform::x11
