#include "launch/entry.h"

#include <stdlib.h>

#include <memory>
#include <utility>

#include "common/runtime.h"
#include "launch/parent_guard.h"
#include "launch/responsibility.h"
#include "launch/standard_streams.h"
#include "platform/platform_factory.h"
#include "server/log.h"
#include "server/server.h"

extern char** environ;

namespace drivane::Entry {
namespace {

// Serves on the desktop chosen by the environment. Never returns once serving has begun;
// returns exitBadScene or exitNoDesktop when the desktop cannot be created.
int serve(const Environment& environment, const DesktopFactory& createDesktop) {
  std::unique_ptr<platform::Platform> desktop;
  try {
    desktop = createDesktop(environment);
  } catch (const platform::SceneError& error) {
    Log::error(error.what());
    return exitBadScene;
  } catch (const platform::DesktopUnavailable& error) {
    Log::error(error.what());
    return exitNoDesktop;
  }
  // This frame lives as long as the process: the server ends it with _exit at end of input.
  Runtime runtime(std::move(desktop));
  Runtime::Scope installed(runtime);
  Server::start();
}

}  // namespace

bool markerOn(const Environment& environment, std::string_view name) {
  auto found = environment.find(std::string(name));
  return found != environment.end() && found->second == "1";
}

Mode chooseMode(const std::vector<std::string>& arguments, const Environment& environment) {
  if (arguments.size() < 2 || arguments[1] != "serve") return Mode::usage;
  // Inherit first, so it wins over the child marker.
  if (markerOn(environment, kInheritMarker)) return Mode::inherit;
  if (markerOn(environment, kChildMarker)) return Mode::child;
  return Mode::launcher;
}

Environment readEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

int run(const std::vector<std::string>& arguments, const DesktopFactory& createDesktop) {
  // Before anything opens a file.
  StandardStreams::ensureOpen();
  if (arguments.size() < 2 || arguments[1] != "serve") {
    Log::error("usage: " + (arguments.empty() ? std::string() : arguments[0]) + " serve");
    return exitUsage;
  }
  const Environment environment = readEnvironment();
  switch (chooseMode(arguments, environment)) {
    case Mode::usage:  // handled above, before the environment is read
      return exitUsage;
    case Mode::inherit:
      return serve(environment, createDesktop);
    case Mode::child:
      if (!ParentGuard::childParentIsLauncher()) {
        Log::error("refusing to serve: not started by the Drivane launcher");
        return exitRefused;
      }
      return serve(environment, createDesktop);
    case Mode::launcher:
      if (!ParentGuard::launcherParentIsVelmora()) {
        Log::error("refusing to serve: not started by Velmora");
        return exitRefused;
      }
      // Replaces any value, so the child always sees the marker on.
      setenv(kChildMarker, "1", 1);
      return Responsibility::spawnDisclaimed({"serve"});
  }
  return exitUsage;
}

}  // namespace drivane::Entry
