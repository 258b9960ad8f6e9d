// The keyboard layout of the session: GNOME's first xkb input source, as the compositor types
// with it and as the key table reads it.
#pragma once

#include <string>

namespace drivane::platform::wayland {

// xkb's names of a layout ("de", "nodeadkeys", "compose:ralt"); empty for xkbcommon's defaults
// (US) when the setting is missing or lists no xkb source.
struct InputSource {
  std::string layout;
  std::string variant;
  std::string options;  // comma-separated, as xkb_rule_names takes them
};

InputSource sessionInputSource();

}  // namespace drivane::platform::wayland
