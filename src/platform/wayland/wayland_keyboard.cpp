#include "platform/wayland/wayland_keyboard.h"

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>

#include "platform/atspi/key_table.h"
#include "platform/atspi/mac_keycodes.h"
#include "platform/wayland/input_source.h"

namespace drivane::platform::wayland {

std::shared_ptr<const KeyLayout> WaylandKeyboard::currentLayout() {
  // The layout and variant only, "us" when the setting names none.
  const InputSource source = sessionInputSource();
  const std::string layout = source.layout.empty() ? "us" : source.layout;
  const std::string& variant = source.variant;
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
      xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
  if (!context) return nullptr;
  xkb_rule_names names{};
  names.layout = layout.c_str();
  names.variant = variant.c_str();
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
      xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
      xkb_keymap_unref);
  if (!keymap) return nullptr;
  return atspi::keyTable([&](std::uint16_t code) -> std::uint32_t {
    std::optional<std::uint16_t> evdev = atspi::evdevCode(code);
    if (!evdev) return 0;
    // xkb numbers keys as X does: evdev plus 8. The first layout's plain level.
    const xkb_keysym_t* symbols = nullptr;
    int count = xkb_keymap_key_get_syms_by_level(keymap.get(), *evdev + 8u, 0, 0, &symbols);
    if (count < 1) return 0;
    return xkb_keysym_to_utf32(symbols[0]);
  });
}

bool WaylandKeyboard::secureInputEnabled() {
  // The focused element of the focused window's application, when it is a password entry.
  std::uint32_t active = windows_.activeWindow();
  if (active == 0) return false;
  std::int32_t pid = windows_.ownerOf(active);
  if (pid == 0) return false;
  return accessibility_.passwordHasFocus(pid);
}

}  // namespace drivane::platform::wayland
