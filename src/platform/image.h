// A captured bitmap.
#pragma once

#include <cstdint>
#include <vector>

namespace drivane::platform {

// 8-bit RGBA, straight (not premultiplied) alpha, rows top to bottom, no padding:
// pixels.size() == width * height * 4.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace drivane::platform
