// The app selector of a request, and the choice of the running instance an operation uses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "platform/workspace.h"

namespace drivane {

// Parsed selector; at least one field is present. When both are, the path decides.
struct AppMatch {
  std::optional<std::string> bundleId;
  std::optional<std::string> path;  // canonical form
  friend bool operator==(const AppMatch&, const AppMatch&) = default;
};

namespace AppMatcher {

// `selector` is the request's "app" value when it is a JSON object, else nullptr.
// Throws "bad_request" / "Missing app." or "unsupported".
AppMatch parse(const json::Object* selector);
// Absolute, symbolic links resolved, "." and ".." removed, no trailing separator.
std::string canonical(const std::string& path);
// Every running, not terminated application that matches, in the system's order.
std::vector<platform::RunningApplication> runningInstances(const AppMatch& match);
// The instance to work on: the first active one, else the one owning the frontmost normal
// window. Throws "not_running".
platform::RunningApplication pick(const AppMatch& match);

}  // namespace AppMatcher
}  // namespace drivane
