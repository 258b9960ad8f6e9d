#include "capture/png_encoder.h"

#include <gtest/gtest.h>

#include "common/helper_error.h"
#include "image_testing.h"

namespace drivane {
namespace {

using testing::Rgba;

TEST(PngEncoder, RoundTripsEveryPixelExactly) {
  // An opaque image (written without its alpha channel) and one with every level of alpha;
  // both must decode to exactly the pixels given. A single pixel and an odd-sized image too.
  struct Case {
    const char* name;
    platform::Image image;
  };
  const Case cases[] = {
      {"opaque",
       testing::drawn(
           37, 23,
           [](int x, int y) {
             return Rgba{std::uint8_t(x * 7), std::uint8_t(y * 11), std::uint8_t(x * y), 255};
           })},
      {"translucent",
       testing::drawn(
           64, 16,
           [](int x, int y) {
             return Rgba{std::uint8_t(x * 4), 200, std::uint8_t(y * 16), std::uint8_t(x * 4 + y)};
           })},
      {"one pixel", testing::solid(1, 1, {9, 8, 7, 6})},
      // A single pixel that is not opaque keeps the alpha channel, wherever it is.
      {"one translucent pixel inside",
       testing::drawn(8, 5,
                      [](int x, int y) {
                        return Rgba{10, 20, 30, std::uint8_t(x == 5 && y == 3 ? 128 : 255)};
                      })},
      {"last pixel translucent",
       testing::drawn(3, 1,
                      [](int x, int) {
                        return Rgba{10, 20, 30, std::uint8_t(x == 2 ? 254 : 255)};
                      })},
      // Each row is stored as its difference from the row above: content that changes along
      // rows, across them, and everywhere.
      {"gradient", testing::drawn(50, 40,
                                  [](int x, int y) {
                                    std::uint8_t v = std::uint8_t((x + y) * 3);
                                    return Rgba{v, std::uint8_t(v / 2), std::uint8_t(255 - v), 255};
                                  })},
      {"stripes", testing::drawn(50, 40,
                                 [](int x, int) {
                                   std::uint8_t v = x % 3 ? 250 : 20;
                                   return Rgba{v, v, 40, 255};
                                 })},
      {"noise", testing::drawn(33, 40,
                               [](int x, int y) {
                                 unsigned h = (x * 73856093u) ^ (y * 19349663u);
                                 h = h * 2654435761u;
                                 return Rgba{std::uint8_t(h >> 24), std::uint8_t(h >> 16),
                                             std::uint8_t(h >> 8), std::uint8_t(h | 1)};
                               })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Image decoded = testing::decodePng(PngEncoder::encode(c.image));
    EXPECT_EQ(decoded.width, c.image.width);
    EXPECT_EQ(decoded.height, c.image.height);
    EXPECT_EQ(decoded.pixels, c.image.pixels);
  }
}

TEST(PngEncoder, ImagesWithoutPixelsFailAsEncodingErrors) {
  const platform::Image cases[] = {
      platform::Image{}, platform::Image{0, 5, {}}, platform::Image{-2, 3, {}},
      platform::Image{2, 2, std::vector<std::uint8_t>(15)},  // one byte short
  };
  for (const platform::Image& image : cases) {
    SCOPED_TRACE(::testing::Message()
                 << image.width << "x" << image.height << ", " << image.pixels.size() << " bytes");
    try {
      PngEncoder::encode(image);
      ADD_FAILURE() << "no error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e, fail("internal", "PNG encoding failed"));
    }
  }
}

}  // namespace
}  // namespace drivane
