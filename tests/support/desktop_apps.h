// The applications the private desktop scripts (scripts/desktop.sh, scripts/gnome-desktop.sh)
// started for the tests, as they list them in DRIVANE_DESKTOP_APPS.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace drivane::testing {

// The "name=pid" pairs of DRIVANE_DESKTOP_APPS; empty when it is unset.
std::map<std::string, std::int32_t> desktopApps();

}  // namespace drivane::testing
