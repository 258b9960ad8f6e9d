// Cutting a part of a screen-cast frame into the platform's image: byte orders, premultiplied
// alpha, and parts that reach beyond what the compositor sent.
#include "platform/wayland/frame_pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace drivane::testing {
namespace {

using platform::wayland::cutFrame;
using platform::wayland::FramePixels;
using platform::wayland::PixelOrder;

std::array<std::uint8_t, 4> at(const platform::Image& image, int x, int y) {
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(FramePixelsTest, ByteOrdersAndAlpha) {
  struct Case {
    PixelOrder order;
    std::array<std::uint8_t, 4> in;
    std::array<std::uint8_t, 4> rgba;
  };
  const Case cases[] = {
      {PixelOrder::BGRx, {10, 20, 30, 0}, {30, 20, 10, 255}},
      {PixelOrder::RGBx, {10, 20, 30, 7}, {10, 20, 30, 255}},
      {PixelOrder::BGRA, {10, 20, 30, 255}, {30, 20, 10, 255}},
      // Premultiplied: half-transparent red stored as 128 becomes full red at alpha 128.
      {PixelOrder::RGBA, {128, 0, 64, 128}, {255, 0, 128, 128}},
      {PixelOrder::BGRA, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.order));
    FramePixels pixels{c.in.data(), 1, 1, 4, c.order};
    platform::Image image = cutFrame(pixels, 0, 0, 1, 1);
    EXPECT_EQ(at(image, 0, 0), c.rgba);
  }
}

TEST(FramePixelsTest, PartsBeyondTheFrameAreTransparentAndRowsFollowTheStride) {
  // Given a 3 x 2 frame with padded rows (stride 16), each pixel's red its x, green its y.
  std::vector<std::uint8_t> frame(16 * 2, 99);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      std::uint8_t* p = &frame[static_cast<std::size_t>(y) * 16 + static_cast<std::size_t>(x) * 4];
      p[0] = static_cast<std::uint8_t>(10 + x);
      p[1] = static_cast<std::uint8_t>(20 + y);
      p[2] = 0;
      p[3] = 255;
    }
  }
  FramePixels pixels{frame.data(), 3, 2, 16, PixelOrder::RGBA};
  // When a 4 x 4 part from (-1, 1) is cut: it holds row 1 of the frame at its top.
  platform::Image image = cutFrame(pixels, -1, 1, 4, 4);
  ASSERT_EQ(image.width, 4);
  ASSERT_EQ(image.height, 4);
  EXPECT_EQ(at(image, 0, 0)[3], 0);  // left of the frame
  EXPECT_EQ(at(image, 1, 0), (std::array<std::uint8_t, 4>{10, 21, 0, 255}));
  EXPECT_EQ(at(image, 3, 0), (std::array<std::uint8_t, 4>{12, 21, 0, 255}));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(at(image, x, 1)[3], 0);  // below the frame
  // A part wholly outside is all transparent, at the size asked for.
  platform::Image outside = cutFrame(pixels, 50, 50, 2, 3);
  EXPECT_EQ(outside.width, 2);
  EXPECT_EQ(outside.height, 3);
  for (std::uint8_t byte : outside.pixels) EXPECT_EQ(byte, 0);
}

}  // namespace
}  // namespace drivane::testing
