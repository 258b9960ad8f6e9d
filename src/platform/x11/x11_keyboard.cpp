#include "platform/x11/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <atspi/atspi-constants.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/atspi/key_table.h"
#include "platform/atspi/mac_keycodes.h"

namespace drivane::platform::x11 {

std::shared_ptr<const KeyLayout> X11Keyboard::currentLayout() {
  std::lock_guard guard(x_.lock());
  return atspi::keyTable([&](std::uint16_t code) -> std::uint32_t {
    std::optional<std::uint8_t> x = atspi::xKeycode(code);
    if (!x) return 0;
    // The first group's plain level.
    KeySym symbol = XkbKeycodeToKeysym(x_.get(), *x, 0, 0);
    if (symbol == NoSymbol) return 0;
    return xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(symbol));
  });
}

bool X11Keyboard::secureInputEnabled() {
  // The focused element of the active window's application, when it is a password entry.
  Window active = windows_.activeWindow();
  if (active == 0) return false;
  std::int32_t pid = windows_.pidOf(active);
  if (pid == 0) return false;
  return accessibility_.passwordHasFocus(pid);
}

}  // namespace drivane::platform::x11
