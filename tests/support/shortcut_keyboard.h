#pragma once

#include "platform/forwarding_platform.h"
#include "platform/keyboard.h"

namespace drivane::testing {

// A keyboard that says which keys the modifiers press, forwarding everything else: the same
// desktop can then stand for the Mac and for X11.
class ShortcutKeyboard : public platform::ForwardingKeyboard {
 public:
  ShortcutKeyboard(platform::Keyboard& target, platform::ShortcutKeys keys)
      : ForwardingKeyboard(target), keys_(keys) {}
  platform::ShortcutKeys shortcutKeys() override { return keys_; }

 private:
  platform::ShortcutKeys keys_;
};

}  // namespace drivane::testing
