// Whether an image needs its alpha channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/image.h"

namespace drivane::Opacity {

// True when every pixel's alpha is 255. Window captures are mostly opaque, and this runs over
// every pixel before each scale and encode: it reads eight bytes at a time, a loop the
// compiler vectorises, instead of testing each alpha byte.
inline bool allOpaque(const platform::Image& image) {
  constexpr std::uint64_t kAlphas = 0xff000000ff000000ull;  // bytes 3 and 7: two pixels' alpha
  const std::uint8_t* bytes = image.pixels.data();
  const std::size_t size = image.pixels.size();
  std::uint64_t all = ~0ull;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    all &= word;
  }
  if ((all & kAlphas) != kAlphas) return false;
  for (i += 3; i < size; i += 4)
    if (bytes[i] != 255) return false;
  return true;
}

}  // namespace drivane::Opacity
