#include "platform/wayland/wayland_keyboard.h"

#include <gio/gio.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>

#include "platform/atspi/key_table.h"
#include "platform/atspi/mac_keycodes.h"

namespace drivane::platform::wayland {
namespace {

// The layout and variant of GNOME's first xkb input source ("us", "de+nodeadkeys"); "us" when
// the setting cannot be read.
std::pair<std::string, std::string> firstInputSource() {
  std::pair<std::string, std::string> source{"us", ""};
  GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
  // Looked up first: GSettings ends the process on a schema it does not know.
  GSettingsSchema* schema =
      schemas != nullptr
          ? g_settings_schema_source_lookup(schemas, "org.gnome.desktop.input-sources", TRUE)
          : nullptr;
  if (schema == nullptr) return source;
  g_settings_schema_unref(schema);
  GSettings* settings = g_settings_new("org.gnome.desktop.input-sources");
  GVariant* sources = g_settings_get_value(settings, "sources");
  const std::size_t count = g_variant_n_children(sources);
  for (std::size_t i = 0; i < count; ++i) {
    const char* type = nullptr;
    const char* id = nullptr;
    g_variant_get_child(sources, i, "(&s&s)", &type, &id);
    if (type == nullptr || id == nullptr || std::string(type) != "xkb") continue;
    std::string name = id;
    std::size_t plus = name.find('+');
    source = plus == std::string::npos
                 ? std::pair<std::string, std::string>{name, ""}
                 : std::pair<std::string, std::string>{name.substr(0, plus), name.substr(plus + 1)};
    break;
  }
  g_variant_unref(sources);
  g_object_unref(settings);
  return source;
}

}  // namespace

std::shared_ptr<const KeyLayout> WaylandKeyboard::currentLayout() {
  auto [layout, variant] = firstInputSource();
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
