// The one place where the program produces input events: clicks at a screen point, keystrokes
// with modifier flags, text as Unicode keystrokes and scroll-wheel events. It also measures how
// long the user has been idle, refuses to act while the user is busy, and keeps track of every
// button and key it holds down so that a cancel or the end of input can release them at once.
//
// Every pause is taken on the platform clock. Clicks and releases go to the session (they move
// and press the real pointer); keystrokes, text and scrolling go to the target process only.
#pragma once

#include <cstdint>
#include <string>

#include "input/held_input.h"
#include "platform/geometry.h"

namespace drivane::Input {

// The user counts as active when the last hardware input is less than this many seconds old.
inline constexpr double kUserQuietSeconds = 3.0;
// The pause after every posted event.
inline constexpr double kEventPause = 0.008;

// Seconds since the user's last hardware input event of any kind (fractional).
double secondsSinceUserInput();
// Throws "user_active" when the user's last input is less than kUserQuietSeconds old. A value
// that is not a number passes.
void requireUserQuiet();

// A move to `point` (global screen points), then `count` clicks clamped to 1 to 3 with click
// states 1, 2, 3. Button 0 is left, 1 right, 2 middle; any other number uses the left
// button's event types. Throws "cancelled" before the first click and between clicks, never
// between a down and its up.
void click(platform::Point point, std::uint32_t button, std::int64_t count);
// One wheel event of `dx`, `dy` lines (the caller keeps them within -50 to 50) to the process,
// its wheel values negated. Throws "covered" with nothing posted when the wheel would turn over
// another process's window.
void scroll(platform::Point point, std::int32_t dx, std::int32_t dy, std::int32_t pid);
// A key down and up with `flags` on both; the modifier keys themselves are never pressed.
// Throws "cancelled" before the down, and "covered" with nothing posted when the key would
// reach another process (the keyboard focus elsewhere).
void key(std::uint16_t code, std::uint64_t flags, std::int32_t pid);
// The text as one keystroke per UTF-16 unit, each carrying its unit. Throws "bad_request" with
// nothing posted when the desktop cannot type one of its characters, "cancelled" before any
// unit, "secure_input" before every 20th unit from the first, and "covered" before a unit that
// would reach another process.
void text(const std::string& utf8, std::int32_t pid);

// Releases every button and key held down: up events to the session at the pointer's
// location, buttons before keys. Never fails; safe from any thread (the reader thread calls it
// for "cancel" and at the end of input, possibly while the worker is inside a click).
void releaseAll();

// The runtime's record of what is held down.
HeldInput& held();

}  // namespace drivane::Input
