#include "capture/image_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace drivane::ImageScaler {
namespace {

using platform::Image;

// Far beyond any display. A larger target is refused like a bitmap that cannot be allocated,
// rather than trying to allocate it.
constexpr int kMaxEdge = 32768;

// The source pixels that one output pixel covers along one axis, with the share of each.
struct Span {
  int first = 0;
  std::vector<float> weights;
};

// Output pixel i covers [i * ratio, (i + 1) * ratio) in source pixels; each source pixel
// weighs the length of its overlap with that interval, divided by the interval's length.
std::vector<Span> spans(int sourceSize, int targetSize) {
  const double ratio = static_cast<double>(sourceSize) / targetSize;
  std::vector<Span> result(static_cast<std::size_t>(targetSize));
  for (int i = 0; i < targetSize; ++i) {
    const double begin = i * ratio;
    const double end = std::min<double>((i + 1) * ratio, sourceSize);
    int first = std::min(static_cast<int>(begin), sourceSize - 1);
    int last = std::max(first, std::min(static_cast<int>(std::ceil(end)), sourceSize) - 1);
    Span& span = result[static_cast<std::size_t>(i)];
    span.first = first;
    for (int s = first; s <= last; ++s) {
      double overlap = std::min<double>(end, s + 1) - std::max<double>(begin, s);
      span.weights.push_back(static_cast<float>(std::max(overlap, 0.0) / (end - begin)));
    }
  }
  return result;
}

bool valid(const Image& image) {
  return image.width > 0 && image.height > 0 && image.width <= kMaxEdge &&
         image.height <= kMaxEdge &&
         image.pixels.size() ==
             static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

bool opaque(const Image& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] != 255) return false;
  return true;
}

std::uint8_t toByte(float value) {
  return static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

// Adds `weight` times one source row to the running sums, colour premultiplied by alpha.
void accumulate(const std::uint8_t* row, std::size_t count, float weight, bool premultiply,
                float* sums) {
  if (!premultiply) {
    for (std::size_t i = 0; i < count * 4; ++i) sums[i] += weight * row[i];
    return;
  }
  for (std::size_t p = 0; p < count; ++p, row += 4, sums += 4) {
    const float alpha = row[3];
    const float share = weight * alpha * (1.0f / 255.0f);
    sums[0] += share * row[0];
    sums[1] += share * row[1];
    sums[2] += share * row[2];
    sums[3] += weight * alpha;
  }
}

}  // namespace

std::optional<Image> scale(const Image& image, int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxEdge || height > kMaxEdge || !valid(image))
    return std::nullopt;
  try {
    const std::vector<Span> columns = spans(image.width, width);
    const std::vector<Span> rows = spans(image.height, height);
    const bool premultiplied = !opaque(image);
    const std::size_t sourceRow = static_cast<std::size_t>(image.width) * 4;

    Image scaled{width, height,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(width) *
                                           static_cast<std::size_t>(height) * 4)};
    // Vertical first, into one row of sums at the source width (contiguous, so the inner loop
    // vectorises), then horizontal along that row.
    std::vector<float> sums(sourceRow);
    std::uint8_t* out = scaled.pixels.data();
    for (const Span& row : rows) {
      std::fill(sums.begin(), sums.end(), 0.0f);
      for (std::size_t k = 0; k < row.weights.size(); ++k)
        accumulate(image.pixels.data() + (row.first + k) * sourceRow,
                   static_cast<std::size_t>(image.width), row.weights[k], premultiplied,
                   sums.data());
      for (const Span& column : columns) {
        float pixel[4] = {0, 0, 0, 0};
        const float* in = sums.data() + static_cast<std::size_t>(column.first) * 4;
        for (std::size_t k = 0; k < column.weights.size(); ++k, in += 4) {
          const float w = column.weights[k];
          pixel[0] += w * in[0];
          pixel[1] += w * in[1];
          pixel[2] += w * in[2];
          pixel[3] += w * in[3];
        }
        if (premultiplied) {
          // Back to straight colour; a pixel that ends up invisible has no colour.
          const float alpha = pixel[3];
          const float unpremultiply = alpha > 0.0f ? 255.0f / alpha : 0.0f;
          for (int c = 0; c < 3; ++c) pixel[c] *= unpremultiply;
        }
        for (int c = 0; c < 4; ++c) *out++ = toByte(pixel[c]);
      }
    }
    return scaled;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace drivane::ImageScaler
