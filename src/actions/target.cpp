#include "actions/target.h"

#include <cmath>
#include <string>
#include <utility>

#include "apps/app_matcher.h"
#include "ax/ax_windows.h"
#include "common/helper_error.h"
#include "common/runtime.h"
#include "platform/ax_names.h"
#include "platform/ax_value.h"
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

// A frame the pointer can aim at: finite, with some width and height.
bool usable(const platform::Rect& rect) {
  return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) &&
         std::isfinite(rect.size.width) && std::isfinite(rect.size.height) && rect.size.width > 0 &&
         rect.size.height > 0;
}

// A reference's element must still exist and still be in the snapshot's window: the element
// is the window itself, or its "AXWindow" is the window. An element removed since the snapshot
// fails its reads as an invalid element; one moved to another window (a dialog that another
// client closed, its buttons reparented or recycled) names another window or none.
void requireInWindow(const platform::Element& element, const AXWin& window,
                     const std::string& ref) {
  if (element == window.element) return;
  platform::AXResult read =
      thePlatform().accessibility().copyAttributeValue(element, platform::kAXWindowAttribute);
  const platform::Element* owner = read.error == platform::kAXSuccess && read.value
                                       ? read.value->get<platform::Element>()
                                       : nullptr;
  if (owner == nullptr || !(*owner == window.element)) {
    throw fail("stale_snapshot", "The element of ref " + ref +
                                     " is no longer in the window: call app_snapshot again.");
  }
}

}  // namespace

void Target::requirePlaced() const {
  if (element && !placed) {
    throw fail("bad_request",
               "This element has no frame on the screen (hidden, or in a closed menu): the "
               "pointer cannot reach it.");
  }
}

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
      requireInWindow(found->second, target.window, *ref);
      target.element = found->second;
      // An element that no longer reports a frame is aimed at through its window, for the
      // actions that only need the window; the pointer ones refuse it (requirePlaced).
      std::optional<platform::Rect> frame = AXWindows::frame(found->second);
      target.placed = frame && usable(*frame);
      target.screenPoint = centre(target.placed ? *frame : target.window.frame);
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
