// Captures one window, scales it to the requested pixel size and encodes it as PNG.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ax/ax_win.h"

namespace drivane::WindowCapture {

// The standard padded Base64 text (no line breaks) of a PNG of `window` at width x height
// pixels. Throws "permission_screen", "no_window" or "internal" as documented.
std::string png(const AXWin& window, std::int64_t width, std::int64_t height);

// The same capture started ahead of the moment its picture is wanted, so that the caller can
// do other work meanwhile (a snapshot reads the window's elements). Where the platform
// captures asynchronously and screen recording is allowed when it starts, the capture, the
// scaling and the encoding run on the platform's completion, and png() waits for them, the
// capture's deadline counting from its start. Otherwise nothing runs ahead and png() captures
// then. Either way png() gives or throws exactly what the function above does; a capture that
// is never asked for is left to finish unread, and nothing of it is seen.
class Early {
 public:
  Early(const AXWin& window, std::int64_t width, std::int64_t height);
  ~Early();
  Early(const Early&) = delete;
  Early& operator=(const Early&) = delete;

  // Call it once.
  std::string png();

  struct Started;

 private:
  AXWin window_;
  std::int64_t width_;
  std::int64_t height_;
  std::unique_ptr<Started> started_;
};

}  // namespace drivane::WindowCapture
