#include "platform/atspi/monitor.h"

#include <algorithm>

namespace drivane::platform::atspi {

std::vector<Screen> screensOf(std::vector<Monitor> monitors) {
  std::stable_partition(monitors.begin(), monitors.end(),
                        [](const Monitor& monitor) { return monitor.primary; });
  std::vector<Screen> result;
  if (monitors.empty()) return result;
  const double primaryBottom = monitors.front().frame.maxY();
  result.reserve(monitors.size());
  for (const Monitor& monitor : monitors) {
    Screen screen;
    screen.frame =
        Rect{{monitor.frame.origin.x, primaryBottom - monitor.frame.maxY()}, monitor.frame.size};
    screen.backingScale = monitor.backingScale;
    result.push_back(screen);
  }
  return result;
}

}  // namespace drivane::platform::atspi
