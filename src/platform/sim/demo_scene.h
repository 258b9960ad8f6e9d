// The built-in demo scene (examples/scenes/demo.json, embedded at build time).
#pragma once

#include <string_view>

namespace drivane::platform::sim {

std::string_view demoScene();

}  // namespace drivane::platform::sim
