// The accessibility the GNOME Wayland desktop answers with: AT-SPI's, trusted only while GNOME
// Shell's window list for Drivane (the project's extension) answers, since without it no window
// can be found, placed or raised. Its refusal says what the user must enable. Every action and
// setting is marked for the pictures that follow, and a setting first makes sure the seat has a
// keyboard, without which no element can hold the focus (a headless compositor has none).
#pragma once

#include <functional>

#include "platform/ax_names.h"
#include "platform/forwarding_platform.h"
#include "platform/wayland/action_moment.h"
#include "platform/wayland/shell_windows.h"

namespace drivane::platform::wayland {

class WaylandAccessibility : public ForwardingAccessibility {
 public:
  WaylandAccessibility(Accessibility& atspi, ShellWindows& shell, ActionMoment& actions,
                       std::function<void()> ensureKeyboard)
      : ForwardingAccessibility(atspi),
        shell_(shell),
        actions_(actions),
        ensureKeyboard_(std::move(ensureKeyboard)) {}

  bool isProcessTrusted() override {
    return shell_.available() && ForwardingAccessibility::isProcessTrusted();
  }
  std::string trustAdvice() override {
    return shell_.available() ? ForwardingAccessibility::trustAdvice()
                              : std::string(kShellWindowsAdvice);
  }
  std::int32_t setAttributeValue(const Element& element, const std::string& attribute,
                                 const Value& value) override {
    // Asking the application to build its accessibility tree (every snapshot does) changes
    // nothing it shows and needs no focus: the picture that follows waits for no new frame.
    if (attribute == kAXManualAccessibilityAttribute) {
      return ForwardingAccessibility::setAttributeValue(element, attribute, value);
    }
    ensureKeyboard_();
    std::int32_t status = ForwardingAccessibility::setAttributeValue(element, attribute, value);
    actions_.mark();
    return status;
  }
  std::int32_t performAction(const Element& element, const std::string& action) override {
    std::int32_t status = ForwardingAccessibility::performAction(element, action);
    actions_.mark();
    return status;
  }

 private:
  ShellWindows& shell_;
  ActionMoment& actions_;
  std::function<void()> ensureKeyboard_;
};

}  // namespace drivane::platform::wayland
