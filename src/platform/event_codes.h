// The event vocabulary: event types, mouse buttons, modifier flag masks, scroll units and
// virtual key codes, as the event layer numbers them. The core builds events from them and the
// backends read events with them, so each number is written here once and nowhere else.
//
// The constants carry the names of the macOS constants with the same values.
#pragma once

#include <cstdint>

namespace drivane::platform {

// Raw event type numbers (CGEventType).
enum class EventType : std::uint32_t {
  LeftMouseDown = 1,
  LeftMouseUp = 2,
  RightMouseDown = 3,
  RightMouseUp = 4,
  MouseMoved = 5,
  KeyDown = 10,
  KeyUp = 11,
  ScrollWheel = 22,
  OtherMouseDown = 25,
  OtherMouseUp = 26,
};

// Mouse buttons (CGMouseButton).
inline constexpr std::uint32_t kCGMouseButtonLeft = 0;
inline constexpr std::uint32_t kCGMouseButtonRight = 1;
inline constexpr std::uint32_t kCGMouseButtonCenter = 2;

// Modifier flag masks (CGEventFlags); a set of modifiers is the OR of its masks.
inline constexpr std::uint64_t kCGEventFlagMaskShift = 0x20000;
inline constexpr std::uint64_t kCGEventFlagMaskControl = 0x40000;
inline constexpr std::uint64_t kCGEventFlagMaskAlternate = 0x80000;
inline constexpr std::uint64_t kCGEventFlagMaskCommand = 0x100000;

// Scroll-wheel units (CGScrollEventUnit).
inline constexpr std::int32_t kCGScrollEventUnitPixel = 0;
inline constexpr std::int32_t kCGScrollEventUnitLine = 1;

// Virtual key codes of the ANSI keyboard (position-based: what a key types depends on the
// keyboard layout, which is asked for everything but these).
inline constexpr std::uint16_t kVK_ANSI_A = 0x00;  // also the key code of text events
inline constexpr std::uint16_t kVK_Return = 0x24;  // the main Return key, not keypad Enter
inline constexpr std::uint16_t kVK_Tab = 0x30;
inline constexpr std::uint16_t kVK_Space = 0x31;
inline constexpr std::uint16_t kVK_Delete = 0x33;  // deletes backwards ("backspace")
inline constexpr std::uint16_t kVK_Escape = 0x35;
inline constexpr std::uint16_t kVK_F5 = 0x60;
inline constexpr std::uint16_t kVK_F6 = 0x61;
inline constexpr std::uint16_t kVK_F7 = 0x62;
inline constexpr std::uint16_t kVK_F3 = 0x63;
inline constexpr std::uint16_t kVK_F8 = 0x64;
inline constexpr std::uint16_t kVK_F9 = 0x65;
inline constexpr std::uint16_t kVK_F11 = 0x67;
inline constexpr std::uint16_t kVK_F10 = 0x6D;
inline constexpr std::uint16_t kVK_F12 = 0x6F;
inline constexpr std::uint16_t kVK_Home = 0x73;
inline constexpr std::uint16_t kVK_PageUp = 0x74;
inline constexpr std::uint16_t kVK_ForwardDelete = 0x75;
inline constexpr std::uint16_t kVK_F4 = 0x76;
inline constexpr std::uint16_t kVK_End = 0x77;
inline constexpr std::uint16_t kVK_F2 = 0x78;
inline constexpr std::uint16_t kVK_PageDown = 0x79;
inline constexpr std::uint16_t kVK_F1 = 0x7A;
inline constexpr std::uint16_t kVK_LeftArrow = 0x7B;
inline constexpr std::uint16_t kVK_RightArrow = 0x7C;
inline constexpr std::uint16_t kVK_DownArrow = 0x7D;
inline constexpr std::uint16_t kVK_UpArrow = 0x7E;

}  // namespace drivane::platform
