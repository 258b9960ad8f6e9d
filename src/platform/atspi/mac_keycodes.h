// The platform's virtual key codes (positions on an ANSI keyboard) and the Linux input codes of
// the same physical keys (evdev, as the kernel numbers them), shared by the real Linux desktops:
// Wayland compositors take evdev codes, X servers with evdev or XKB number keys evdev plus 8.
#pragma once

#include <cstdint>
#include <optional>

namespace drivane::platform::atspi {

// The evdev code of a virtual key code; none for a key Linux keyboards do not have.
std::optional<std::uint16_t> evdevCode(std::uint16_t virtualKey);
// The X key code of a virtual key code; none for a key X keyboards do not have.
std::optional<std::uint8_t> xKeycode(std::uint16_t virtualKey);

}  // namespace drivane::platform::atspi
