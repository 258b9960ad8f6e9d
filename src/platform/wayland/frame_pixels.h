// The pixels of one screen-cast frame as PipeWire hands them over, and cutting a part of them
// into the platform's image (8-bit RGBA, straight alpha, top row first).
#pragma once

#include <cstdint>

#include "platform/image.h"

namespace drivane::platform::wayland {

// Byte order of a pixel in memory. The alpha orders come from the compositor's drawing, whose
// colours are premultiplied by their alpha; the x orders carry no alpha.
enum class PixelOrder { BGRA, BGRx, RGBA, RGBx };

struct FramePixels {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes from one row to the next
  PixelOrder order = PixelOrder::BGRx;
};

// The part of `pixels` at (x, y) of size width x height, which may reach beyond them (a window
// larger than what the compositor sends): what lies outside is transparent. Width and height
// at least 1.
Image cutFrame(const FramePixels& pixels, int x, int y, int width, int height);

}  // namespace drivane::platform::wayland
