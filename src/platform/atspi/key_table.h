// A key layout read once from a keymap: the text of each virtual key code, shared by the real
// Linux desktops (X11 reads its server's keymap, Wayland compiles GNOME's input source).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/keyboard.h"

namespace drivane::platform::atspi {

// The layout whose key codes type what `characterOf` gives for them: the Unicode character of
// the key's plain level in the keymap, 0 for a key that types nothing. Null when no key types
// anything.
std::shared_ptr<const KeyLayout> keyTable(
    const std::function<std::uint32_t(std::uint16_t virtualKey)>& characterOf);

}  // namespace drivane::platform::atspi
