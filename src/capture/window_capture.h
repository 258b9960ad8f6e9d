// Captures one window, scales it to the requested pixel size and encodes it as PNG.
#pragma once

#include <cstdint>
#include <string>

#include "ax/ax_win.h"

namespace drivane::WindowCapture {

// The standard padded Base64 text (no line breaks) of a PNG of `window` at width x height
// pixels. Throws "permission_screen", "no_window" or "internal" as documented.
std::string png(const AXWin& window, std::int64_t width, std::int64_t height);

}  // namespace drivane::WindowCapture
