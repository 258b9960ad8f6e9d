// The X11 window facts that the shared AT-SPI reader and workspace ask for, from the window
// list of X11Windows: AT-SPI's screen coordinates are X11's global ones.
#pragma once

#include "platform/atspi/window_system.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/x_display.h"

namespace drivane::platform::x11 {

class X11WindowSystem : public atspi::WindowSystem {
 public:
  X11WindowSystem(X11Windows& windows, XDisplay& display) : windows_(windows), x_(display) {}

  std::vector<atspi::SystemWindow> windows() override;
  std::vector<atspi::SystemWindow> windowsOf(std::int32_t pid) override;
  std::optional<atspi::SystemWindow> window(std::uint32_t number) override;
  std::uint32_t activeWindow() override;
  std::int32_t ownerOf(std::uint32_t number) override;
  std::uint32_t match(std::int32_t pid, const std::string& title,
                      const std::optional<Rect>& extents) override;
  bool activate(std::uint32_t number) override;
  bool minimize(std::uint32_t number) override;
  bool extentsAreGlobal() override { return true; }
  std::optional<Point> elementOrigin(std::uint32_t number, const std::string& toolkit,
                                     const std::optional<Size>& reported) override;
  bool drawsNothing(std::int32_t pid, const Rect& area) override;
  std::function<void(std::int32_t pid)> focusKeeper() override;
  std::map<std::string, std::string> launchEnvironment() override;

 private:
  X11Windows& windows_;
  XDisplay& x_;
};

}  // namespace drivane::platform::x11
