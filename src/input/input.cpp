#include "input/input.h"

#include "common/runtime.h"

namespace drivane::Input {

double secondsSinceUserInput() {
  return thePlatform().input().secondsSinceLastInput();
}

void releaseAll() {
  // Nothing is held down yet: keys and buttons are only pressed by event synthesis.
}

}  // namespace drivane::Input
