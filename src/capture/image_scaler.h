// High-quality resizing of captured window images.
#pragma once

#include <optional>

#include "platform/image.h"

namespace drivane::ImageScaler {

// `image` stretched to exactly width x height pixels (no aspect correction). Downscaling
// averages the covered source area, so that thin text strokes blend instead of dropping out;
// partly transparent pixels are averaged premultiplied, so that the colour of fully
// transparent pixels never bleeds into their neighbours. None when the target size is 0 or
// less, or when the resize cannot be set up (an empty source, an extreme aspect change).
std::optional<platform::Image> scale(const platform::Image& image, int width, int height);

}  // namespace drivane::ImageScaler
