#include "capture/image_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "capture/opacity.h"

namespace drivane::ImageScaler {
namespace {

using platform::Image;

// Far beyond any display. A larger target is refused like a bitmap that cannot be allocated,
// rather than trying to allocate it.
constexpr int kMaxEdge = 32768;

// For each output pixel along one axis, the source pixels it covers and the share of each,
// flattened so that the inner loops walk contiguous memory: output i reads `count[i]` source
// pixels from `first[i]` on, with weights from `weights[offset[i]]` on.
struct Spans {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<std::size_t> offset;
  std::vector<float> weights;
};

// Output pixel i covers [i * ratio, (i + 1) * ratio) in source pixels; each source pixel
// weighs the length of its overlap with that interval, divided by the interval's length.
Spans spans(int sourceSize, int targetSize) {
  const double ratio = static_cast<double>(sourceSize) / targetSize;
  Spans result;
  for (int i = 0; i < targetSize; ++i) {
    const double begin = i * ratio;
    const double end = std::min<double>((i + 1) * ratio, sourceSize);
    const int first = std::min(static_cast<int>(begin), sourceSize - 1);
    const int last = std::max(first, std::min(static_cast<int>(std::ceil(end)), sourceSize) - 1);
    result.first.push_back(first);
    result.count.push_back(last - first + 1);
    result.offset.push_back(result.weights.size());
    for (int s = first; s <= last; ++s) {
      const double overlap = std::min<double>(end, s + 1) - std::max<double>(begin, s);
      result.weights.push_back(static_cast<float>(std::max(overlap, 0.0) / (end - begin)));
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

// Halving, opaque: every weight of the general average is 1/2 on both axes, so its float sums
// are exact quarters and rounding to the nearest byte is (sum of four + 2) / 4 in integers.
// With SSE2, four output pixels at a time straight from the two rows, their alpha bytes gathered
// on the way; the rest (and every pixel without SSE2) through one row of 16-bit vertical sums,
// then horizontal pairs. Each pair of rows is checked for opacity as it is read, so that the
// capture is read from memory once; false, with `out` unfinished, at the first pair of rows
// that is not opaque.
bool halveOpaque(const Image& image, Image& out, std::vector<std::uint16_t>& pairs) {
  const std::size_t sourceRow = static_cast<std::size_t>(image.width) * 4;
  const std::size_t outRow = static_cast<std::size_t>(out.width) * 4;
  std::uint8_t* to = out.pixels.data();
  for (int y = 0; y < out.height; ++y, to += outRow) {
    const std::uint8_t* top = image.pixels.data() + static_cast<std::size_t>(2 * y) * sourceRow;
    const std::uint8_t* bottom = top + sourceRow;
    std::size_t x = 0;
    bool opaque = true;
#if defined(__SSE2__)
    // Four output pixels at a time from 32 bytes of each row: vertical sums widened to 16 bits,
    // the left and right halves of each pair added, rounded and narrowed; the same integer
    // arithmetic as the loop below.
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    auto quarter = [&](__m128i l, __m128i r) {
      return _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi64(l, r), _mm_unpackhi_epi64(l, r)), two), 2);
    };
    __m128i all = _mm_set1_epi8(-1);
    // The next pair of rows is asked for while this one is worked on: the hardware's own
    // prefetching alone leaves the loop waiting for memory (twice as slow, measured).
    const std::uint8_t* nextTop = y + 1 < out.height ? bottom + sourceRow : top;
    for (; x + 4 <= static_cast<std::size_t>(out.width); x += 4) {
      const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 8 * x));
      const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 8 * x + 16));
      const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 8 * x));
      const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 8 * x + 16));
      all = _mm_and_si128(all, _mm_and_si128(_mm_and_si128(t0, t1), _mm_and_si128(b0, b1)));
      _mm_prefetch(reinterpret_cast<const char*>(nextTop + 8 * x), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(nextTop + sourceRow + 8 * x), _MM_HINT_T0);
      const __m128i a = _mm_add_epi16(_mm_unpacklo_epi8(t0, zero), _mm_unpacklo_epi8(b0, zero));
      const __m128i b = _mm_add_epi16(_mm_unpackhi_epi8(t0, zero), _mm_unpackhi_epi8(b0, zero));
      const __m128i c = _mm_add_epi16(_mm_unpacklo_epi8(t1, zero), _mm_unpacklo_epi8(b1, zero));
      const __m128i d = _mm_add_epi16(_mm_unpackhi_epi8(t1, zero), _mm_unpackhi_epi8(b1, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * x),
                       _mm_packus_epi16(quarter(a, b), quarter(c, d)));
    }
    // Alpha is byte 3 of each pixel: every one of them 0xff.
    const __m128i alphas = _mm_set1_epi32(static_cast<int>(0xff000000u));
    opaque = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(all, alphas), alphas)) == 0xffff;
#endif
    std::uint16_t* sums = pairs.data();
    for (std::size_t i = 8 * x; i < sourceRow; ++i) {
      sums[i] = static_cast<std::uint16_t>(top[i] + bottom[i]);
      if (i % 4 == 3 && (top[i] & bottom[i]) != 0xff) opaque = false;
    }
    if (!opaque) return false;
    for (; x < static_cast<std::size_t>(out.width); ++x) {
      const std::uint16_t* left = sums + 8 * x;
      for (std::size_t c = 0; c < 4; ++c)
        to[4 * x + c] = static_cast<std::uint8_t>((left[c] + left[4 + c] + 2) >> 2);
    }
  }
  return true;
}

// Halving with transparency: the general average's own float operations in its own order
// (premultiplied sums of two rows, then of two columns, each weighed 1/2), without its
// tables of spans, so that rounding comes out the same in every bit.
void halveTranslucent(const Image& image, Image& out, std::vector<float>& sums) {
  const std::size_t sourceRow = static_cast<std::size_t>(image.width) * 4;
  const std::size_t width = static_cast<std::size_t>(out.width);
  std::uint8_t* to = out.pixels.data();
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* top = image.pixels.data() + static_cast<std::size_t>(2 * y) * sourceRow;
    std::fill(sums.begin(), sums.end(), 0.0f);
    accumulate(top, static_cast<std::size_t>(image.width), 0.5f, true, sums.data());
    accumulate(top + sourceRow, static_cast<std::size_t>(image.width), 0.5f, true, sums.data());
    for (std::size_t x = 0; x < width; ++x) {
      const float* in = sums.data() + 8 * x;
      float pixel[4] = {0, 0, 0, 0};
      for (int c = 0; c < 4; ++c) pixel[c] += 0.5f * in[c];
      for (int c = 0; c < 4; ++c) pixel[c] += 0.5f * in[4 + c];
      const float alpha = pixel[3];
      const float unpremultiply = alpha > 0.0f ? 255.0f / alpha : 0.0f;
      for (int c = 0; c < 3; ++c) pixel[c] *= unpremultiply;
      for (int c = 0; c < 4; ++c) *to++ = toByte(pixel[c]);
    }
  }
}

// `out` sized for width x height pixels, keeping its storage when it is large enough (the
// bytes are all written afterwards).
void resize(Image& out, int width, int height) {
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
}

bool halve(const Image& image, Image& out) {
  try {
    resize(out, image.width / 2, image.height / 2);
    std::vector<std::uint16_t> pairs(static_cast<std::size_t>(image.width) * 4);
    if (!halveOpaque(image, out, pairs)) {
      std::vector<float> sums(static_cast<std::size_t>(image.width) * 4);
      halveTranslucent(image, out, sums);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// One output row of opaque pixels from the row of vertical sums: each pixel the weighted sum of
// the columns it covers, rounded to bytes. The four channels of a pixel go through the same
// float operations in the same order as one at a time, so the bytes are the same; with SSE2
// (every x86-64) the four are one vector operation each.
void averageColumns(const float* sums, const Spans& columns, int width, std::uint8_t* out) {
  for (int x = 0; x < width; ++x, out += 4) {
    const float* in = sums + static_cast<std::size_t>(columns.first[x]) * 4;
    const float* columnWeights = columns.weights.data() + columns.offset[x];
#if defined(__SSE2__)
    __m128 pixel = _mm_setzero_ps();
    for (int k = 0; k < columns.count[x]; ++k, in += 4)
      pixel = _mm_add_ps(pixel, _mm_mul_ps(_mm_set1_ps(columnWeights[k]), _mm_loadu_ps(in)));
    // toByte() on each: + 0.5, clamped to [0, 255], truncated.
    pixel = _mm_add_ps(pixel, _mm_set1_ps(0.5f));
    pixel = _mm_min_ps(_mm_max_ps(pixel, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(pixel), _mm_setzero_si128());
    const std::uint32_t bytes =
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    std::memcpy(out, &bytes, 4);
#else
    float pixel[4] = {0, 0, 0, 0};
    for (int k = 0; k < columns.count[x]; ++k, in += 4) {
      const float w = columnWeights[k];
      for (int c = 0; c < 4; ++c) pixel[c] += w * in[c];
    }
    for (int c = 0; c < 4; ++c) out[c] = toByte(pixel[c]);
#endif
  }
}

bool byArea(const Image& image, int width, int height, Image& scaled) {
  if (width <= 0 || height <= 0 || width > kMaxEdge || height > kMaxEdge || !valid(image))
    return false;
  try {
    const Spans columns = spans(image.width, width);
    const Spans rows = spans(image.height, height);
    const bool premultiplied = !Opacity::allOpaque(image);
    const std::size_t sourceRow = static_cast<std::size_t>(image.width) * 4;

    resize(scaled, width, height);
    // Vertical first, into one row of sums at the source width (contiguous, so the inner loop
    // vectorises), then horizontal along that row.
    std::vector<float> sums(sourceRow);
    std::uint8_t* out = scaled.pixels.data();
    for (int y = 0; y < height; ++y) {
      std::fill(sums.begin(), sums.end(), 0.0f);
      const float* rowWeights = rows.weights.data() + rows.offset[y];
      for (int k = 0; k < rows.count[y]; ++k)
        accumulate(image.pixels.data() + static_cast<std::size_t>(rows.first[y] + k) * sourceRow,
                   static_cast<std::size_t>(image.width), rowWeights[k], premultiplied,
                   sums.data());
      if (!premultiplied) {
        averageColumns(sums.data(), columns, width, out);
        out += static_cast<std::size_t>(width) * 4;
        continue;
      }
      for (int x = 0; x < width; ++x) {
        float pixel[4] = {0, 0, 0, 0};
        const float* in = sums.data() + static_cast<std::size_t>(columns.first[x]) * 4;
        const float* columnWeights = columns.weights.data() + columns.offset[x];
        for (int k = 0; k < columns.count[x]; ++k, in += 4) {
          const float w = columnWeights[k];
          for (int c = 0; c < 4; ++c) pixel[c] += w * in[c];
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
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

bool scaleInto(const Image& image, int width, int height, Image& out) {
  if (width > 0 && height > 0 && width <= kMaxEdge && height <= kMaxEdge && valid(image) &&
      image.width == 2 * width && image.height == 2 * height)
    return halve(image, out);
  return byArea(image, width, height, out);
}

std::optional<Image> scale(const Image& image, int width, int height) {
  Image out;
  if (!scaleInto(image, width, height, out)) return std::nullopt;
  return out;
}

std::optional<Image> scaleByArea(const Image& image, int width, int height) {
  Image out;
  if (!byArea(image, width, height, out)) return std::nullopt;
  return out;
}

}  // namespace drivane::ImageScaler
