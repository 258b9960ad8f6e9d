// Where an action takes place: the application's process, the window, the element that a
// snapshot reference stands for, and the point on the screen.
#pragma once

#include <cstdint>
#include <optional>

#include "ax/ax_win.h"
#include "platform/element.h"
#include "platform/geometry.h"
#include "server/args.h"

namespace drivane {

struct Target {
  std::int32_t pid = 0;
  AXWin window;                              // with its current frame
  std::optional<platform::Element> element;  // for a reference; none for a point or the window
  platform::Point screenPoint;               // global screen points

  // The target of an action request: the "ref" (which wins) or the image point "x", "y" of
  // the snapshot "snapshotId", checked to still match its window; or, when neither is given
  // and `refOptional`, the centre of the application's target window. Checks the session and
  // the permission first. Throws what those checks, the application choice and the snapshot
  // store throw, and "unknown_ref" and "bad_request" of its own. Changes nothing.
  static Target resolve(const Args& args, bool refOptional);
};

}  // namespace drivane
