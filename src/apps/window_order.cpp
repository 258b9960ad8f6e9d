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

// The normal window layer: an integer number equal to 0. A real 0.0, a boolean or any other
// kind is not an integer, so the window is not a normal one.
bool normalLayer(const std::optional<platform::Value>& layer) {
  const auto* number = layer ? layer->get<platform::Number>() : nullptr;
  return number != nullptr && !number->isBoolean && number->isInteger && number->exact == 0;
}

// Only a numeric alpha can make a window invisible; a missing or non-numeric one does not.
bool invisible(const std::optional<platform::Value>& alpha) {
  const auto* number = alpha ? alpha->get<platform::Number>() : nullptr;
  return number != nullptr && !number->isBoolean && !(number->value > kInvisibleAlpha);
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
    if (!normalLayer(window.layer)) continue;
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
    if (invisible(window.alpha)) continue;
    if (!window.bounds) continue;
    if (contains(*window.bounds, point)) return pid;
  }
  return std::nullopt;
}

}  // namespace drivane::WindowOrder
