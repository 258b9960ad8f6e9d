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
//
// Halving both sides (a window on a backing scale 2 screen) takes a shorter path that gives
// the same pixels, bit for bit, in a fraction of the time.
std::optional<platform::Image> scale(const platform::Image& image, int width, int height);

// The same into `out`, whose pixel storage is reused when it is large enough, so that a caller
// that keeps `out` between images does not touch megabytes of fresh memory each time. False
// (with `out` unspecified) where scale() gives none.
bool scaleInto(const platform::Image& image, int width, int height, platform::Image& out);

// The general area average alone, without the shorter path: what scale() must equal.
std::optional<platform::Image> scaleByArea(const platform::Image& image, int width, int height);

}  // namespace drivane::ImageScaler
