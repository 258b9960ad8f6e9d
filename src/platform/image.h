// A captured bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace drivane::platform {

// 8-bit RGBA, straight (not premultiplied) alpha, rows top to bottom, no padding:
// pixels.size() == width * height * 4.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// A captured image handed out read-only: a desktop can give the picture it holds to every
// capture without copying megabytes of pixels each time.
using SharedImage = std::shared_ptr<const Image>;

}  // namespace drivane::platform
