// The window-server area of the simulated desktop: the window list in stack order, screens,
// session, permissions, and both capture paths with the outcomes the scene gives each window.
#pragma once

#include <memory>

#include "platform/sim/desktop.h"
#include "platform/sim/text_renderer.h"
#include "platform/window_server.h"

namespace drivane::platform::sim {

class SimWindowServer : public WindowServer {
 public:
  explicit SimWindowServer(Desktop& desktop) : desktop_(desktop) {}

  std::optional<std::vector<WindowInfo>> onScreenWindows() override;
  std::optional<Value> sessionDictionary() override;
  bool mainDisplayAsleep() override;
  std::vector<Screen> screens() override;
  SystemVersion systemVersion() override;
  SystemIdentity systemIdentity() override;
  bool shareableContentCapture() override;
  bool screenCaptureAllowed() override;
  void requestScreenCapture() override;
  SharedImage captureWindowLegacy(std::uint32_t windowId) override;
  void requestShareableContent(ContentCompletion completion) override;
  void captureWindow(std::uint32_t windowId, int width, int height,
                     CaptureCompletion completion) override;

 private:
  Desktop& desktop_;
  // Loaded on the first drawing; used with the desktop's lock held.
  std::unique_ptr<TextRenderer> text_;
};

}  // namespace drivane::platform::sim
