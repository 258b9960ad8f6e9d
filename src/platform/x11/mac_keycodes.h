// The platform's virtual key codes (positions on an ANSI keyboard) and the X key codes of the
// same physical keys (evdev codes plus 8, as every X server with evdev or XKB numbers them).
#pragma once

#include <cstdint>
#include <optional>

namespace drivane::platform::x11 {

// The X key code of a virtual key code; none for a key X keyboards do not have.
std::optional<std::uint8_t> xKeycode(std::uint16_t virtualKey);

}  // namespace drivane::platform::x11
