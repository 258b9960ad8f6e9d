// The keyboard area on GNOME Wayland: what each key types without modifiers in the session's
// first input source (xkbcommon, from GNOME's input-sources setting), and secure input, which
// Wayland does not have: it stands for a password entry holding the focus, as on X11.
#pragma once

#include "platform/atspi/atspi_accessibility.h"
#include "platform/atspi/window_system.h"
#include "platform/keyboard.h"

namespace drivane::platform::wayland {

class WaylandKeyboard : public Keyboard {
 public:
  WaylandKeyboard(atspi::WindowSystem& windows, atspi::AtspiAccessibility& accessibility)
      : windows_(windows), accessibility_(accessibility) {}

  std::shared_ptr<const KeyLayout> currentLayout() override;
  bool secureInputEnabled() override;
  // Modifiers press the keys they press on X11 (Command and Control both Control).
  ShortcutKeys shortcutKeys() override { return ShortcutKeys::X11; }

 private:
  atspi::WindowSystem& windows_;
  atspi::AtspiAccessibility& accessibility_;
};

}  // namespace drivane::platform::wayland
