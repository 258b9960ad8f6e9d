// A colour of the simulated desktop's drawings.
#pragma once

#include <cstdint>

namespace drivane::platform::sim {

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

}  // namespace drivane::platform::sim
