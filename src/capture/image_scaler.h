// High-quality resizing of captured window images.
#pragma once

#include <optional>

#include "platform/image.h"

namespace drivane::ImageScaler {

// `image` stretched to exactly width x height pixels (no aspect correction) by area
// averaging: each output pixel is the mean of the source area it covers, weighted by how much
// of each source pixel falls inside it, so that thin text strokes blend instead of dropping
// out. Partly transparent pixels are averaged premultiplied, so that the colour of invisible
// pixels never bleeds into their neighbours. None when the target size is 0 or less (or
// beyond any display) or the source holds no pixels.
std::optional<platform::Image> scale(const platform::Image& image, int width, int height);

}  // namespace drivane::ImageScaler
