// One window of an application, as read through the accessibility interface.
#pragma once

#include <cstdint>
#include <string>

#include "platform/element.h"
#include "platform/geometry.h"

namespace drivane {

// Invariant: `id` is never 0 and `frame` was read; a window without either is never an AXWin.
struct AXWin {
  platform::Element element;
  std::uint32_t id = 0;  // the window-server number
  std::string title;     // "" when the window has none; always valid UTF-8
  std::string subrole;   // "" when the window has none
  bool minimized = false;
  platform::Rect frame;  // global screen points, origin top left, y down
};

}  // namespace drivane
