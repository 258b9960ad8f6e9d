// A display as a real desktop lists it, and the screens the core sees made of them.
#pragma once

#include <vector>

#include "platform/geometry.h"
#include "platform/window_server.h"

namespace drivane::platform::atspi {

struct Monitor {
  Rect frame;  // global points, top-left origin, y growing downward
  double backingScale = 1.0;
  bool primary = false;
};

// The screens of `monitors`, the primary first (the others in their order), in the bottom-left
// coordinates of the primary display: y grows upward. None without monitors.
std::vector<Screen> screensOf(std::vector<Monitor> monitors);

}  // namespace drivane::platform::atspi
