// The keyboard area on X11: what each key types without modifiers in the current keymap, and
// secure input, which X does not have: it stands for a password field holding the focus.
#pragma once

#include "platform/atspi/atspi_accessibility.h"
#include "platform/keyboard.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/x_display.h"

namespace drivane::platform::x11 {

class X11Keyboard : public Keyboard {
 public:
  X11Keyboard(XDisplay& display, X11Windows& windows, atspi::AtspiAccessibility& accessibility)
      : x_(display), windows_(windows), accessibility_(accessibility) {}

  std::shared_ptr<const KeyLayout> currentLayout() override;
  bool secureInputEnabled() override;
  // What X11Input presses for the modifier flags.
  ShortcutKeys shortcutKeys() override { return ShortcutKeys::X11; }

 private:
  XDisplay& x_;
  X11Windows& windows_;
  atspi::AtspiAccessibility& accessibility_;
};

}  // namespace drivane::platform::x11
