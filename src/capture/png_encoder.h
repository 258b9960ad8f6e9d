// PNG encoding of captured window images.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/image.h"

namespace drivane::PngEncoder {

// The bytes of a complete PNG file showing `image`. An image whose pixels are all opaque is
// written without its alpha channel (the file shows the same pixels, smaller and sooner).
// Throws "internal" / "PNG encoder unavailable" when the compressor cannot be set up and
// "internal" / "PNG encoding failed" when the file cannot be written, an empty image included.
std::vector<std::uint8_t> encode(const platform::Image& image);

}  // namespace drivane::PngEncoder
