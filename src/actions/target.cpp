#include "actions/target.h"

#include <string>
#include <utility>

#include "apps/app_matcher.h"
#include "ax/ax_windows.h"
#include "server/helper_error.h"
#include "snapshot/snapshot_store.h"
#include "system/system_state.h"

namespace drivane {
namespace {

platform::Point centre(const platform::Rect& rect) {
  return {rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2};
}

// Half-open: a point on the right or bottom edge lies outside.
bool contains(const platform::Rect& rect, platform::Point point) {
  return rect.minX() <= point.x && point.x < rect.maxX() && rect.minY() <= point.y &&
         point.y < rect.maxY();
}

}  // namespace

Target Target::resolve(const Args& args, bool refOptional) {
  SystemState::requireActionable();
  Target target;
  target.pid = AppMatcher::pick(AppMatcher::parse(args.object("app"))).pid;

  const std::optional<std::string> ref = args.string("ref");
  const std::optional<double> x = args.number("x");
  const std::optional<double> y = args.number("y");
  const bool point = x && y;

  if (ref || point) {
    FreshSnap fresh = Snapshots::fresh(args.string("snapshotId"), target.pid);
    target.window = std::move(fresh.window);
    if (ref) {
      auto found = fresh.snap->refs.find(*ref);
      if (found == fresh.snap->refs.end()) {
        throw fail("unknown_ref", "Unknown ref " + *ref + ": call app_snapshot again.");
      }
      target.element = found->second;
      // An element that no longer reports a frame is aimed at through its window.
      target.screenPoint = centre(AXWindows::frame(found->second).value_or(target.window.frame));
    } else {
      // Image pixels to screen points, against the window's frame as it is now: a window that
      // moved since the snapshot still gets the action at the right place.
      const platform::Rect& frame = target.window.frame;
      target.screenPoint = {frame.minX() + *x / fresh.snap->scale,
                            frame.minY() + *y / fresh.snap->scale};
      if (!contains(frame, target.screenPoint)) {
        throw fail("bad_request", "x and y are outside the window.");
      }
    }
    return target;
  }

  if (!refOptional) {
    throw fail("bad_request", "Give a ref or x and y from the last app_snapshot.");
  }
  target.window = AXWindows::target(target.pid, std::nullopt);
  target.screenPoint = centre(target.window.frame);
  return target;
}

}  // namespace drivane
