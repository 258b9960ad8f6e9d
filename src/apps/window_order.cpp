#include "apps/window_order.h"

#include "common/runtime.h"

namespace drivane::WindowOrder {
namespace {

// Windows at or below this opacity let clicks through to what lies under them.
constexpr double kInvisibleAlpha = 0.01;

std::vector<platform::WindowInfo> onScreenWindows() {
  return thePlatform().windowServer().onScreenWindows().value_or(
      std::vector<platform::WindowInfo>{});
}

// Half-open: a point on the right or bottom edge lies outside.
bool contains(const platform::Rect& rect, platform::Point point) {
  return rect.minX() <= point.x && point.x < rect.maxX() && rect.minY() <= point.y &&
         point.y < rect.maxY();
}

}  // namespace

std::vector<std::int32_t> ownerPidsFrontToBack() {
  std::vector<std::int32_t> pids;
  for (const platform::WindowInfo& window : onScreenWindows()) {
    if (!window.layer || *window.layer != 0) continue;
    if (window.ownerPid) pids.push_back(static_cast<std::int32_t>(*window.ownerPid));
  }
  return pids;
}

std::optional<std::int32_t> ownerPid(platform::Point point,
                                     const std::set<std::int32_t>& ignoring) {
  for (const platform::WindowInfo& window : onScreenWindows()) {
    if (!window.ownerPid) continue;
    const auto pid = static_cast<std::int32_t>(*window.ownerPid);
    if (ignoring.count(pid) != 0) continue;
    if (window.alpha && !(*window.alpha > kInvisibleAlpha)) continue;
    if (!window.bounds) continue;
    if (contains(*window.bounds, point)) return pid;
  }
  return std::nullopt;
}

}  // namespace drivane::WindowOrder
