// The keyboard area of the simulated desktop: the scene's layout table and secure input.
#pragma once

#include "platform/keyboard.h"
#include "platform/sim/desktop.h"

namespace drivane::platform::sim {

class SimKeyboard : public Keyboard {
 public:
  explicit SimKeyboard(Desktop& desktop) : desktop_(desktop) {}

  std::shared_ptr<const KeyLayout> currentLayout() override {
    std::lock_guard guard(desktop_.mutex());
    return desktop_.model().system.layout;
  }
  bool secureInputEnabled() override {
    std::lock_guard guard(desktop_.mutex());
    return desktop_.model().system.secureInput;
  }
  // The simulated desktop is a Mac.
  ShortcutKeys shortcutKeys() override { return ShortcutKeys::Mac; }

 private:
  Desktop& desktop_;
};

}  // namespace drivane::platform::sim
