// Where an action takes place: the application's process, the window, the element that a
// snapshot reference stands for, and the point on the screen.
#pragma once

#include <cstdint>
#include <optional>

#include "ax/ax_win.h"
#include "common/args.h"
#include "platform/element.h"
#include "platform/geometry.h"

namespace drivane {

struct Target {
  std::int32_t pid = 0;
  AXWin window;                              // with its current frame
  std::optional<platform::Element> element;  // for a reference; none for a point or the window
  platform::Point screenPoint;               // global screen points
  // False for a reference whose element reports no usable frame: `screenPoint` is then the
  // window's centre, which is no place to aim the pointer or the wheel at.
  bool placed = true;

  // The target of an action request: the "ref" (which wins) or the image point "x", "y" of
  // the snapshot "snapshotId", checked to still match its window; or, when neither is given
  // and `refOptional`, the centre of the application's target window. Checks the session and
  // the permission first. Throws what those checks, the application choice and the snapshot
  // store throw, and "unknown_ref" and "bad_request" of its own, and "stale_snapshot" for a
  // reference whose element is gone or is no longer in the snapshot's window. Changes nothing.
  static Target resolve(const Args& args, bool refOptional);

  // Throws "bad_request" when the target is an element with no usable frame: nothing may be
  // posted at the window's centre in its stead.
  void requirePlaced() const;
};

}  // namespace drivane
