// Two queries over the on-screen window list.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "platform/geometry.h"

namespace drivane::WindowOrder {

// Owners of the on-screen layer-0 windows, front to back, one entry per window.
std::vector<std::int32_t> ownerPidsFrontToBack();
// Owner of the frontmost visible window of any layer containing `point`, skipping `ignoring`.
std::optional<std::int32_t> ownerPid(platform::Point point, const std::set<std::int32_t>& ignoring);

}  // namespace drivane::WindowOrder
