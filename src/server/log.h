// Diagnostics on standard error: "[drivane] " + message, one line per call.
#pragma once

#include <string_view>

namespace drivane::Log {

// Writes the line in one write(2), so lines from different processes sharing the descriptor
// do not mix. Used by the entry point and the launcher only; the serving process logs nothing.
void error(std::string_view message);

}  // namespace drivane::Log
