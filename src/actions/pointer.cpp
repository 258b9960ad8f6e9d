#include "actions/pointer.h"

#include <optional>

#include "apps/window_order.h"
#include "ax/ax_windows.h"
#include "common/helper_error.h"
#include "common/runtime.h"
#include "input/input.h"
#include "platform/ax_names.h"
#include "server/cancel_flag.h"

namespace drivane::Pointer {

void prepare(const Target& target, const std::set<std::int32_t>& ignoring) {
  Input::requireUserQuiet();

  platform::Platform& platform = thePlatform();
  platform::Accessibility& ax = platform.accessibility();
  // Outcomes not examined: the cover test below decides whether the click may go ahead.
  ax.setAttributeValue(AXWindows::appElement(target.pid), platform::kAXFrontmostAttribute,
                       platform::Number::boolean(true));
  ax.performAction(target.window.element, platform::kAXRaiseAction);

  platform.clock().sleepFor(kSettleSeconds);
  cancelFlag().check();

  // Only the owner counts: the application's own sheet or panel above the window does not
  // cover it, and a point over no window at all does.
  std::optional<std::int32_t> owner = WindowOrder::ownerPid(target.screenPoint, ignoring);
  if (!owner || *owner != target.pid) {
    throw fail("covered", "Another window covers this point: the click was not made.");
  }
}

}  // namespace drivane::Pointer
