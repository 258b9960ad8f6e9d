// The user's input as the program sees it: how long the user has been idle, and the keys and
// mouse buttons that the program itself holds down.
#pragma once

namespace drivane::Input {

// Seconds since the user's last hardware input event of any kind (fractional).
double secondsSinceUserInput();

// Releases every key and mouse button that the program holds down. Never fails; safe to call
// from any thread (the reader thread calls it for "cancel" and at end of input).
void releaseAll();

}  // namespace drivane::Input
