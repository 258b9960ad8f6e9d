// The accessibility the GNOME Wayland desktop answers with: AT-SPI's, trusted only while GNOME
// Shell's window list for Drivane (the project's extension) answers, since without it no window
// can be found, placed or raised. Its refusal says what the user must enable.
#pragma once

#include "platform/forwarding_platform.h"
#include "platform/wayland/shell_windows.h"

namespace drivane::platform::wayland {

class WaylandAccessibility : public ForwardingAccessibility {
 public:
  WaylandAccessibility(Accessibility& atspi, ShellWindows& shell)
      : ForwardingAccessibility(atspi), shell_(shell) {}

  bool isProcessTrusted() override {
    return shell_.available() && ForwardingAccessibility::isProcessTrusted();
  }
  std::string trustAdvice() override {
    return shell_.available() ? ForwardingAccessibility::trustAdvice()
                              : std::string(kShellWindowsAdvice);
  }

 private:
  ShellWindows& shell_;
};

}  // namespace drivane::platform::wayland
