// The keyboard area: the current layout's translation of key codes, and secure input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace drivane::platform {

struct KeyTranslation {
  std::int32_t status = 0;  // 0 on success
  std::u16string text;      // the UTF-16 units produced
};

class KeyLayout {
 public:
  virtual ~KeyLayout() = default;
  // Translates a plain key-down of `keyCode` with no modifiers and a fresh dead-key state.
  virtual KeyTranslation translate(std::uint16_t keyCode) const = 0;
};

// Which keys the core's modifier flags press on this desktop, and so which of the desktop's own
// shortcuts a key with modifiers can reach.
enum class ShortcutKeys {
  Mac,  // Command, Control, Option and Shift: the Mac's own shortcuts
  X11,  // Command and Control both press Control, Option presses Alt, Shift Shift
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The current layout's key-layout data; null when there is no layout, or it has no Unicode
  // layout data, or the data is empty.
  virtual std::shared_ptr<const KeyLayout> currentLayout() = 0;
  // Whether any process has secure keyboard input switched on.
  virtual bool secureInputEnabled() = 0;
  virtual ShortcutKeys shortcutKeys() = 0;
};

}  // namespace drivane::platform
