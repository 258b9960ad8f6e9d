// The entry point: picks the process's one mode from its arguments, two environment markers
// and its parent, then serves, launches the disclaimed child, or refuses.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace drivane::platform {
class Platform;
}

namespace drivane::Entry {

using Environment = std::map<std::string, std::string>;

// Environment markers; each is on only when its value is exactly "1".
inline constexpr const char* kChildMarker = "VELMORA_DRIVANE_CHILD";
inline constexpr const char* kInheritMarker = "VELMORA_DRIVANE_INHERIT";

// Exit statuses of the entry point itself (the launcher's own are in responsibility.h).
inline constexpr int exitUsage = 64;
inline constexpr int exitRefused = 4;
inline constexpr int exitBadScene = 78;
// The desktop named by DRIVANE_DESKTOP is unknown or cannot start (no display, no accessibility
// bus).
inline constexpr int exitNoDesktop = 69;

enum class Mode {
  usage,     // the second argument is missing or is not "serve"
  inherit,   // serve at once, keeping the responsibility of whoever started us
  child,     // the disclaimed copy: serve if the parent is the launcher
  launcher,  // check the parent is the host, then start the disclaimed copy and wait for it
};

// Whether `name` is set to exactly "1".
bool markerOn(const Environment& environment, std::string_view name);

// The mode for these arguments (program path first) and this environment.
Mode chooseMode(const std::vector<std::string>& arguments, const Environment& environment);

// The process environment, read once (the first of duplicate names wins, as with getenv).
Environment readEnvironment();

// Makes the desktop to serve from the environment: the backend table (createPlatform), handed
// in by main so that the core does not depend on the backends. Throws platform::SceneError or
// platform::DesktopUnavailable.
using DesktopFactory =
    std::function<std::unique_ptr<platform::Platform>(const Environment& environment)>;

// Runs the program. Returns the exit status when it does not serve; when it serves it never
// returns (the server ends the process at end of input).
int run(const std::vector<std::string>& arguments, const DesktopFactory& createDesktop);

}  // namespace drivane::Entry
