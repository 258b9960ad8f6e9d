/*
 * Guards the pressed buttons and keys with one mutex, so that the worker's updates and another
 * thread's take-all never overlap.
 */
#include "input/held_input.h"

#include <utility>

namespace drivane {

void HeldInput::pressButton(std::uint32_t button) {
  std::lock_guard guard(lock_);
  held_.buttons.insert(button);
}

void HeldInput::releaseButton(std::uint32_t button) {
  std::lock_guard guard(lock_);
  held_.buttons.erase(button);
}

void HeldInput::pressKey(std::uint16_t code) {
  std::lock_guard guard(lock_);
  held_.keys.insert(code);
}

void HeldInput::releaseKey(std::uint16_t code) {
  std::lock_guard guard(lock_);
  held_.keys.erase(code);
}

// Swapping under the lock hands each recorded press to one caller only.
HeldInput::Held HeldInput::takeAll() {
  std::lock_guard guard(lock_);
  return std::exchange(held_, Held{});
}

HeldInput::Held HeldInput::current() {
  std::lock_guard guard(lock_);
  return held_;
}

}  // namespace drivane
