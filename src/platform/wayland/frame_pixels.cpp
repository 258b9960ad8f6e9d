/*
 * Copies a rectangle of a frame into a new RGBA image. The overlap of the two is worked out first,
 * and just those pixels are read, reordered and freed of their premultiplied alpha.
 */
#include "platform/wayland/frame_pixels.h"

#include <algorithm>
#include <cstddef>

namespace drivane::platform::wayland {
namespace {

// Undoes the premultiplication, rounding to nearest: colour 64 at alpha 128 gives (16320 + 64) /
// 128 = 128. The cap at 255 matters for a colour larger than its alpha, which would otherwise wrap
// in the cast.
std::uint8_t straight(std::uint8_t colour, std::uint8_t alpha) {
  if (alpha == 255) return colour;
  if (alpha == 0) return 0;
  return static_cast<std::uint8_t>(std::min(255, (colour * 255 + alpha / 2) / alpha));
}

}  // namespace

Image cutFrame(const FramePixels& pixels, int x, int y, int width, int height) {
  Image image;
  image.width = std::max(width, 1);
  image.height = std::max(height, 1);
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
  const int fromX = std::max(x, 0);
  const int toX = std::min(x + image.width, pixels.width);
  const int fromY = std::max(y, 0);
  const int toY = std::min(y + image.height, pixels.height);
  if (pixels.data == nullptr || fromX >= toX || fromY >= toY) return image;
  const bool blueFirst = pixels.order == PixelOrder::BGRA || pixels.order == PixelOrder::BGRx;
  const bool alpha = pixels.order == PixelOrder::BGRA || pixels.order == PixelOrder::RGBA;
  for (int row = fromY; row < toY; ++row) {
    const std::uint8_t* in = pixels.data + static_cast<std::ptrdiff_t>(row) * pixels.stride +
                             static_cast<std::ptrdiff_t>(fromX) * 4;
    // The target is offset by what was clipped: with x = -10, fromX is 0 and writing starts at
    // column 10, leaving ten transparent pixels before it.
    std::uint8_t* out =
        image.pixels.data() + (static_cast<std::size_t>(row - y) * image.width + (fromX - x)) * 4;
    for (int column = fromX; column < toX; ++column, in += 4, out += 4) {
      const std::uint8_t a = alpha ? in[3] : 255;
      const std::uint8_t r = blueFirst ? in[2] : in[0];
      const std::uint8_t b = blueFirst ? in[0] : in[2];
      out[0] = straight(r, a);
      out[1] = straight(in[1], a);
      out[2] = straight(b, a);
      out[3] = a;
    }
  }
  return image;
}

}  // namespace drivane::platform::wayland
