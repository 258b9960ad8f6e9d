// The mouse buttons and keys that the program holds down: pressed and not yet released.
//
// The worker adds a button or key just before posting its down event and removes it once the
// up event is posted; the reader thread takes everything at once to release it when a request
// is cancelled or input ends. The lock is held only for these updates, never across a post or
// a pause.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>

namespace drivane {

class HeldInput {
 public:
  struct Held {
    std::set<std::uint32_t> buttons;  // raw mouse button numbers
    std::set<std::uint16_t> keys;     // virtual key codes
  };

  void pressButton(std::uint32_t button);
  void releaseButton(std::uint32_t button);
  void pressKey(std::uint16_t code);
  void releaseKey(std::uint16_t code);
  // A copy of both sets, leaving them empty.
  Held takeAll();
  // A copy of both sets, leaving them as they are.
  Held current();

 private:
  std::mutex lock_;
  Held held_;
};

}  // namespace drivane
