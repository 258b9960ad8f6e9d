#include "capture/image_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image_testing.h"

namespace drivane {
namespace {

using testing::Rgba;

// Whether every channel of every pixel is within `tolerance` of `want`.
::testing::AssertionResult allNear(const platform::Image& image, Rgba want, int tolerance = 1) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      Rgba got = testing::pixelAt(image, x, y);
      if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
          std::abs(got.b - want.b) > tolerance || std::abs(got.a - want.a) > tolerance)
        return ::testing::AssertionFailure()
               << "pixel (" << x << "," << y << ") is " << got << ", want " << want;
    }
  return ::testing::AssertionSuccess();
}

TEST(ImageScaler, GivesExactlyTheRequestedSizeAndKeepsAFlatColour) {
  // Down and up, by whole and fractional ratios, down to single pixels and stretched out of
  // proportion. A flat colour must come out as that colour (a resampler that subsamples
  // colour internally shifts it on small images).
  struct Case {
    int fromWidth, fromHeight, toWidth, toHeight;
  };
  const Case cases[] = {
      {2, 2, 1, 1}, {8, 8, 3, 3}, {1600, 1000, 1280, 800}, {2560, 1600, 1280, 800},
      {3, 1, 1, 1}, {1, 1, 4, 3}, {10, 10, 40, 2},         {640, 400, 641, 401}};
  const Rgba colour{10, 200, 77, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.fromWidth << "x" << c.fromHeight << " -> " << c.toWidth << "x" << c.toHeight);
    auto scaled = ImageScaler::scale(testing::solid(c.fromWidth, c.fromHeight, colour), c.toWidth,
                                     c.toHeight);
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ(scaled->width, c.toWidth);
    EXPECT_EQ(scaled->height, c.toHeight);
    EXPECT_EQ(scaled->pixels.size(), static_cast<std::size_t>(c.toWidth) * c.toHeight * 4);
    EXPECT_TRUE(allNear(*scaled, colour));
  }
}

TEST(ImageScaler, HalvingACheckerboardAveragesToGrey) {
  auto scaled = ImageScaler::scale(testing::checkerboard(64, 40), 32, 20);
  ASSERT_TRUE(scaled.has_value());
  EXPECT_TRUE(allNear(*scaled, {128, 128, 128, 255}));
}

TEST(ImageScaler, ThinLinesBlendInsteadOfDroppingOut) {
  // One-pixel white lines every 4 pixels, as in text strokes, at a quarter of the width: each
  // output pixel covers exactly one line. Point sampling (nearest or bilinear) would see
  // either the line or the gaps; averaging the area gives a quarter of white everywhere.
  platform::Image lines = testing::drawn(64, 8, [](int x, int) {
    std::uint8_t v = x % 4 == 0 ? 255 : 0;
    return Rgba{v, v, v, 255};
  });
  auto scaled = ImageScaler::scale(lines, 16, 8);
  ASSERT_TRUE(scaled.has_value());
  EXPECT_TRUE(allNear(*scaled, {64, 64, 64, 255}));
}

TEST(ImageScaler, NonIntegerRatioKeepsTheAverageBrightness) {
  // 1600 -> 1280 (4:5): every output pixel mixes parts of two source pixels, and the overall
  // brightness of a fine pattern is kept.
  platform::Image stripes = testing::drawn(1600, 10, [](int x, int) {
    std::uint8_t v = x % 2 ? 255 : 0;
    return Rgba{v, v, v, 255};
  });
  auto scaled = ImageScaler::scale(stripes, 1280, 8);
  ASSERT_TRUE(scaled.has_value());
  double sum = 0;
  for (int x = 0; x < scaled->width; ++x) sum += testing::pixelAt(*scaled, x, 4).r;
  EXPECT_NEAR(sum / scaled->width, 127.5, 1.0);
}

// The mean of the source area under output pixel (x, y), computed the long way: the overlap of
// the pixel's rectangle with every source pixel, in two dimensions.
Rgba areaMean(const platform::Image& source, int width, int height, int x, int y) {
  const double sx = double(source.width) / width, sy = double(source.height) / height;
  const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
  double sums[4] = {0, 0, 0, 0};
  for (int j = 0; j < source.height; ++j)
    for (int i = 0; i < source.width; ++i) {
      double w = std::max(0.0, std::min(x1, i + 1.0) - std::max(x0, double(i))) *
                 std::max(0.0, std::min(y1, j + 1.0) - std::max(y0, double(j))) / (sx * sy);
      Rgba c = testing::pixelAt(source, i, j);
      sums[0] += w * c.r;
      sums[1] += w * c.g;
      sums[2] += w * c.b;
      sums[3] += w * c.a;
    }
  auto byte = [](double v) { return std::uint8_t(std::lround(v)); };
  return {byte(sums[0]), byte(sums[1]), byte(sums[2]), byte(sums[3])};
}

TEST(ImageScaler, EachPixelIsTheMeanOfTheAreaItCovers) {
  // Noise, so that any pixel taken from the wrong place or with the wrong share shows; small
  // and odd sizes, where resamplers tuned for photographs tend to cut corners.
  struct Case {
    int fromWidth, fromHeight, toWidth, toHeight;
  };
  const Case cases[] = {{2, 2, 1, 1}, {3, 3, 1, 1},   {24, 3, 24, 1},   {3, 24, 1, 5},
                        {7, 5, 3, 2}, {17, 13, 4, 9}, {40, 30, 32, 24}, {5, 4, 7, 6}};
  unsigned seed = 12345;
  auto noise = [&seed](int, int) {
    auto next = [&seed] { return std::uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
    return Rgba{next(), next(), next(), 255};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.fromWidth << "x" << c.fromHeight << " -> " << c.toWidth << "x" << c.toHeight);
    const platform::Image source = testing::drawn(c.fromWidth, c.fromHeight, noise);
    auto scaled = ImageScaler::scale(source, c.toWidth, c.toHeight);
    ASSERT_TRUE(scaled.has_value());
    for (int y = 0; y < c.toHeight; ++y)
      for (int x = 0; x < c.toWidth; ++x) {
        Rgba want = areaMean(source, c.toWidth, c.toHeight, x, y);
        Rgba got = testing::pixelAt(*scaled, x, y);
        ASSERT_LE(std::max({std::abs(got.r - want.r), std::abs(got.g - want.g),
                            std::abs(got.b - want.b)}),
                  1)
            << "pixel (" << x << "," << y << ") is " << got << ", want " << want;
        ASSERT_EQ(got.a, 255);
      }
  }
}

TEST(ImageScaler, StretchesWithoutKeepingTheAspect) {
  // Left half red, right half blue, 8x2 into 2x4.
  platform::Image halves = testing::drawn(8, 2, [](int x, int) {
    return x < 4 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
  });
  auto scaled = ImageScaler::scale(halves, 2, 4);
  ASSERT_TRUE(scaled.has_value());
  for (int y = 0; y < 4; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(testing::pixelAt(*scaled, 0, y), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(testing::pixelAt(*scaled, 1, y), (Rgba{0, 0, 255, 255}));
  }
}

TEST(ImageScaler, TransparentPixelsLendNoColour) {
  // Half fully transparent red, half opaque blue: the average is half-covered blue. Averaging
  // the colour channels on their own would mix in the invisible red.
  platform::Image image = testing::drawn(2, 2, [](int x, int) {
    return x == 0 ? Rgba{255, 0, 0, 0} : Rgba{0, 0, 255, 255};
  });
  auto scaled = ImageScaler::scale(image, 1, 1);
  ASSERT_TRUE(scaled.has_value());
  EXPECT_TRUE(allNear(*scaled, {0, 0, 255, 128}));
}

TEST(ImageScaler, HalvingGivesTheGeneralAverageBitForBit) {
  // The halving path against the general average on the same source: noise in every channel,
  // opaque and with alpha (fully transparent pixels included), on odd, thin and single-pixel
  // results, and opaque but for one pixel (the very last one, or one in the middle of a top or
  // a bottom row). Equal bytes, not merely close ones; also when scaled into one picture kept
  // from case to case, as a capture keeps it.
  struct Case {
    int width, height;  // of the result; the source is twice as large
    bool opaque;
    int translucentX = -1, translucentY = -1;  // the one source pixel of alpha 254, if any
  };
  const Case cases[] = {{1, 1, true},
                        {1, 1, false},
                        {3, 1, true},
                        {1, 5, false},
                        {7, 5, true},
                        {7, 5, false},
                        {101, 67, true},
                        {101, 67, false},
                        {640, 3, true},
                        {3, 400, false},
                        {640, 400, true},
                        {1, 1, true, 1, 1},
                        {101, 67, true, 201, 133},
                        {640, 400, true, 333, 0},
                        {640, 400, true, 1000, 401}};
  platform::Image kept;
  std::uint32_t state = 2463534242u;
  auto next = [&state] {  // xorshift32: the same bytes on every platform
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<std::uint8_t>(state >> 24);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << "x" << c.height << (c.opaque ? " opaque" : " with alpha")
                 << " translucent at " << c.translucentX << "," << c.translucentY);
    const platform::Image source = testing::drawn(c.width * 2, c.height * 2, [&](int x, int y) {
      Rgba pixel{next(), next(), next(), next()};
      if (x == c.translucentX && y == c.translucentY)
        pixel.a = 254;
      else if (c.opaque)
        pixel.a = 255;
      else if (x % 7 == 0)
        pixel.a = 0;
      else if (x % 7 == 1)
        pixel.a = 255;
      return pixel;
    });
    auto fast = ImageScaler::scale(source, c.width, c.height);
    auto general = ImageScaler::scaleByArea(source, c.width, c.height);
    ASSERT_TRUE(fast.has_value() && general.has_value());
    EXPECT_EQ(fast->width, c.width);
    EXPECT_EQ(fast->height, c.height);
    ASSERT_EQ(fast->pixels.size(), general->pixels.size());
    for (std::size_t i = 0; i < fast->pixels.size(); ++i)
      ASSERT_EQ(fast->pixels[i], general->pixels[i])
          << "byte " << i << " (pixel " << i / 4 << ", channel " << i % 4 << ")";
    ASSERT_TRUE(ImageScaler::scaleInto(source, c.width, c.height, kept));
    EXPECT_EQ(kept.width, c.width);
    EXPECT_EQ(kept.height, c.height);
    EXPECT_TRUE(kept.pixels == general->pixels);
  }
}

TEST(ImageScaler, OpaqueAveragesKeepTheirBytes) {
  // The bytes of opaque noise averaged at window-like and odd ratios, as the one-channel-at-a-
  // time average gave them: a faster average must round every channel the same way. The
  // sums are FNV-1a of the result's bytes.
  struct Case {
    int fromWidth, fromHeight, toWidth, toHeight;
    std::uint64_t hash;
  };
  const Case cases[] = {{1366, 741, 1280, 694, 0xe189cbd64ac75dbeull},
                        {17, 13, 4, 9, 0x3f86559e4877f3bcull},
                        {40, 30, 32, 24, 0x34bc9773adae22c2ull},
                        {1000, 10, 999, 7, 0x2c6d6b78f8b4579cull},
                        {5, 4, 7, 6, 0xadab44aa9f24693eull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.fromWidth << "x" << c.fromHeight << " -> " << c.toWidth << "x" << c.toHeight);
    std::uint32_t state = 2463534242u;
    auto next = [&state] {  // xorshift32
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return static_cast<std::uint8_t>(state >> 24);
    };
    platform::Image source{c.fromWidth, c.fromHeight,
                           std::vector<std::uint8_t>(static_cast<std::size_t>(c.fromWidth) *
                                                     static_cast<std::size_t>(c.fromHeight) * 4)};
    for (std::size_t i = 0; i < source.pixels.size(); ++i)
      source.pixels[i] = i % 4 == 3 ? 255 : next();
    auto scaled = ImageScaler::scale(source, c.toWidth, c.toHeight);
    ASSERT_TRUE(scaled.has_value());
    std::uint64_t hash = 1469598103934665603ull;
    for (std::uint8_t byte : scaled->pixels) {
      hash ^= byte;
      hash *= 1099511628211ull;
    }
    EXPECT_EQ(hash, c.hash);
  }
}

TEST(ImageScaler, RefusesSizesThatCannotBeDrawn) {
  const platform::Image image = testing::solid(4, 4, {1, 2, 3, 255});
  const int sizes[][2] = {{0, 4}, {4, 0}, {0, 0}, {-1, 4}, {4, -3}, {100000, 4}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1]);
    EXPECT_FALSE(ImageScaler::scale(image, size[0], size[1]).has_value());
  }
  EXPECT_FALSE(ImageScaler::scale(platform::Image{}, 4, 4).has_value());
  EXPECT_FALSE(ImageScaler::scale(platform::Image{4, 4, {1, 2, 3}}, 2, 2).has_value());
}

}  // namespace
}  // namespace drivane
