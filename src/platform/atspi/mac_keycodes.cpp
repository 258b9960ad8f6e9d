#include "platform/atspi/mac_keycodes.h"

#include <array>

namespace drivane::platform::atspi {
namespace {

// Linux input event codes (linux/input-event-codes.h) of each virtual key code 0 to 127; 0 for
// none.
constexpr std::array<std::uint16_t, 128> kEvdev = [] {
  std::array<std::uint16_t, 128> t{};
  t[0x00] = 30;   // A
  t[0x01] = 31;   // S
  t[0x02] = 32;   // D
  t[0x03] = 33;   // F
  t[0x04] = 35;   // H
  t[0x05] = 34;   // G
  t[0x06] = 44;   // Z
  t[0x07] = 45;   // X
  t[0x08] = 46;   // C
  t[0x09] = 47;   // V
  t[0x0A] = 86;   // the ISO key left of Z
  t[0x0B] = 48;   // B
  t[0x0C] = 16;   // Q
  t[0x0D] = 17;   // W
  t[0x0E] = 18;   // E
  t[0x0F] = 19;   // R
  t[0x10] = 21;   // Y
  t[0x11] = 20;   // T
  t[0x12] = 2;    // 1
  t[0x13] = 3;    // 2
  t[0x14] = 4;    // 3
  t[0x15] = 5;    // 4
  t[0x16] = 7;    // 6
  t[0x17] = 6;    // 5
  t[0x18] = 13;   // =
  t[0x19] = 10;   // 9
  t[0x1A] = 8;    // 7
  t[0x1B] = 12;   // -
  t[0x1C] = 9;    // 8
  t[0x1D] = 11;   // 0
  t[0x1E] = 27;   // ]
  t[0x1F] = 24;   // O
  t[0x20] = 22;   // U
  t[0x21] = 26;   // [
  t[0x22] = 23;   // I
  t[0x23] = 25;   // P
  t[0x24] = 28;   // Return
  t[0x25] = 38;   // L
  t[0x26] = 36;   // J
  t[0x27] = 40;   // '
  t[0x28] = 37;   // K
  t[0x29] = 39;   // ;
  t[0x2A] = 43;   // backslash
  t[0x2B] = 51;   // ,
  t[0x2C] = 53;   // /
  t[0x2D] = 49;   // N
  t[0x2E] = 50;   // M
  t[0x2F] = 52;   // .
  t[0x30] = 15;   // Tab
  t[0x31] = 57;   // Space
  t[0x32] = 41;   // `
  t[0x33] = 14;   // Delete (backspace)
  t[0x35] = 1;    // Escape
  t[0x36] = 126;  // right Command: right Super
  t[0x37] = 125;  // Command: left Super
  t[0x38] = 42;   // Shift
  t[0x39] = 58;   // Caps Lock
  t[0x3A] = 56;   // Option: left Alt
  t[0x3B] = 29;   // Control
  t[0x3C] = 54;   // right Shift
  t[0x3D] = 100;  // right Option: right Alt
  t[0x3E] = 97;   // right Control
  t[0x40] = 187;  // F17
  t[0x41] = 83;   // keypad .
  t[0x43] = 55;   // keypad *
  t[0x45] = 78;   // keypad +
  t[0x47] = 69;   // keypad Clear: Num Lock's place
  t[0x48] = 115;  // volume up
  t[0x49] = 114;  // volume down
  t[0x4A] = 113;  // mute
  t[0x4B] = 98;   // keypad /
  t[0x4C] = 96;   // keypad Enter
  t[0x4E] = 74;   // keypad -
  t[0x4F] = 188;  // F18
  t[0x50] = 189;  // F19
  t[0x51] = 117;  // keypad =
  t[0x52] = 82;   // keypad 0
  t[0x53] = 79;   // keypad 1
  t[0x54] = 80;   // keypad 2
  t[0x55] = 81;   // keypad 3
  t[0x56] = 75;   // keypad 4
  t[0x57] = 76;   // keypad 5
  t[0x58] = 77;   // keypad 6
  t[0x59] = 71;   // keypad 7
  t[0x5A] = 190;  // F20
  t[0x5B] = 72;   // keypad 8
  t[0x5C] = 73;   // keypad 9
  t[0x5D] = 124;  // JIS yen
  t[0x5E] = 89;   // JIS underscore
  t[0x5F] = 95;   // JIS keypad comma
  t[0x60] = 63;   // F5
  t[0x61] = 64;   // F6
  t[0x62] = 65;   // F7
  t[0x63] = 61;   // F3
  t[0x64] = 66;   // F8
  t[0x65] = 67;   // F9
  t[0x67] = 87;   // F11
  t[0x69] = 183;  // F13
  t[0x6A] = 186;  // F16
  t[0x6B] = 184;  // F14
  t[0x6D] = 68;   // F10
  t[0x6F] = 88;   // F12
  t[0x71] = 185;  // F15
  t[0x72] = 110;  // Help sits where Insert is
  t[0x73] = 102;  // Home
  t[0x74] = 104;  // Page Up
  t[0x75] = 111;  // forward Delete
  t[0x76] = 62;   // F4
  t[0x77] = 107;  // End
  t[0x78] = 60;   // F2
  t[0x79] = 109;  // Page Down
  t[0x7A] = 59;   // F1
  t[0x7B] = 105;  // Left
  t[0x7C] = 106;  // Right
  t[0x7D] = 108;  // Down
  t[0x7E] = 103;  // Up
  return t;
}();

}  // namespace

std::optional<std::uint16_t> evdevCode(std::uint16_t virtualKey) {
  if (virtualKey >= kEvdev.size() || kEvdev[virtualKey] == 0) return std::nullopt;
  return kEvdev[virtualKey];
}

std::optional<std::uint8_t> xKeycode(std::uint16_t virtualKey) {
  std::optional<std::uint16_t> code = evdevCode(virtualKey);
  if (!code) return std::nullopt;
  return static_cast<std::uint8_t>(*code + 8);
}

}  // namespace drivane::platform::atspi
