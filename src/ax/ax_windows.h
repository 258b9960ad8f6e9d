// An application's windows, and the choice of the window an operation works on.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ax/ax_win.h"
#include "platform/element.h"
#include "platform/geometry.h"

namespace drivane::AXWindows {

// The application element, with "AXManualAccessibility" set before anything is read from it.
platform::Element appElement(std::int32_t pid);
// The application's windows in the order it reports them; windows without id or frame are
// left out. Empty when the app has none, has quit, or access is not granted.
std::vector<AXWin> list(std::int32_t pid);
// The window to work on: the requested one, else the focused one, else a standard one, else
// any. Throws "no_window" or "minimized". The result is never minimized.
AXWin target(std::int32_t pid, std::optional<std::int64_t> requested);
// The window itself, or "minimized" when it is.
AXWin usable(AXWin window);
// An element's frame from "AXPosition" and "AXSize"; none unless both read.
std::optional<platform::Rect> frame(const platform::Element& element);

}  // namespace drivane::AXWindows
