#include "apps/app_matcher.h"

#include <cstddef>
#include <limits>

#include "apps/window_order.h"
#include "common/helper_error.h"
#include "common/runtime.h"
#include "common/unicode.h"

namespace drivane::AppMatcher {
namespace {

// A string with at least one character; any other value, and no value, is absent.
std::optional<std::string> nonEmpty(const json::Value* value) {
  if (value == nullptr || !value->isString() || value->asString().empty()) return std::nullopt;
  return value->asString();
}

// "." and ".." removed and repeated separators collapsed, without touching the file system.
// ".." at the root stays at the root.
std::string removeDotSegments(const std::string& absolutePath) {
  // The parts are views into absolutePath and are joined before it goes away. For "/a//b/./../c",
  // the empty part and "." are skipped, ".." drops "b", and the result is "/a/c".
  std::vector<std::string_view> parts;
  std::string_view rest(absolutePath);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  // With no parts left the loop below would give an empty string, so "/" and "/.." are answered
  // here.
  if (parts.empty()) return "/";
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out;
}

bool matches(const platform::RunningApplication& app, const AppMatch& match) {
  if (match.path) {
    if (app.executablePath && canonical(*app.executablePath) == *match.path) return true;
    if (app.bundlePath && canonical(*app.bundlePath) == *match.path) return true;
    return false;
  }
  if (match.bundleId) {
    return app.bundleIdentifier && Unicode::caselessEqual(*app.bundleIdentifier, *match.bundleId);
  }
  return false;
}

}  // namespace

AppMatch parse(const json::Object* selector) {
  if (selector == nullptr) throw fail("bad_request", "Missing app.");
  // The object is searched as a sequence of pairs, so the first entry with the name wins.
  auto lookup = [&](std::string_view key) -> const json::Value* {
    for (const auto& [name, value] : *selector) {
      if (name == key) return &value;
    }
    return nullptr;
  };
  // Empty strings count as absent, so an empty "path" beside a filled "mac" selects by identifier
  // and does not become the current directory.
  std::optional<std::string> path = nonEmpty(lookup("path"));
  std::optional<std::string> bundleId = nonEmpty(lookup("mac"));
  if (path) return AppMatch{std::move(bundleId), canonical(*path)};
  if (bundleId) return AppMatch{std::move(bundleId), std::nullopt};
  throw fail("unsupported", "This app has no macOS identifier in the project's list.");
}

std::string canonical(const std::string& path) {
  platform::Workspace& workspace = thePlatform().workspace();
  std::string absolute = path;
  if (absolute.empty() || absolute.front() != '/') {
    std::string base = workspace.currentDirectory();
    // The separator is added only when missing: "/tmp" and "/tmp/" both turn "x" into "/tmp/x".
    if (base.empty() || base.back() != '/') base += '/';
    absolute = base + absolute;
  }
  // Links are resolved before the textual clean-up. The other way round, "/link/../x" would become
  // "/x" even when the link leads to another directory.
  return removeDotSegments(workspace.resolveSymlinks(absolute));
}

std::vector<platform::RunningApplication> runningInstances(const AppMatch& match) {
  std::vector<platform::RunningApplication> found;
  for (platform::RunningApplication& app : thePlatform().workspace().runningApplications()) {
    if (app.terminated) continue;
    if (matches(app, match)) found.push_back(std::move(app));
  }
  return found;
}

platform::RunningApplication pick(const AppMatch& match) {
  std::vector<platform::RunningApplication> instances = runningInstances(match);
  if (instances.empty()) {
    // Launcher::launch recognises this code and opens the application instead of failing, so the
    // two must stay in step.
    throw fail("not_running", "The app is not running: use app_launch first.");
  }
  for (const platform::RunningApplication& app : instances) {
    if (app.active) return app;
  }
  // With one instance the window order cannot change the choice: it is not asked for.
  if (instances.size() == 1) return instances[0];

  // The instance owning the frontmost normal window wins; ties keep the system's order.
  const std::vector<std::int32_t> owners = WindowOrder::ownerPidsFrontToBack();
  // A lower rank is nearer the front, and a process owning no listed window ranks last. With
  // owners {30, 20} and instances 10, 20 and 30, the ranks are maximum, 1 and 0, so 30 is chosen.
  auto rank = [&](std::int32_t pid) {
    for (std::size_t i = 0; i < owners.size(); ++i) {
      if (owners[i] == pid) return i;
    }
    return std::numeric_limits<std::size_t>::max();
  };
  std::size_t chosen = 0;
  std::size_t chosenRank = rank(instances[0].pid);
  for (std::size_t i = 1; i < instances.size(); ++i) {
    std::size_t r = rank(instances[i].pid);
    // The strict comparison keeps the earlier instance when ranks are equal, for example when no
    // instance owns a window.
    if (r < chosenRank) {
      chosen = i;
      chosenRank = r;
    }
  }
  return instances[chosen];
}

}  // namespace drivane::AppMatcher
