#include "platform/platform_factory.h"

#include "platform/sim/demo_scene.h"
#include "platform/sim/sim_platform.h"

namespace drivane::platform {
namespace {

std::string lookup(const std::map<std::string, std::string>& environment, const char* name) {
  auto it = environment.find(name);
  return it == environment.end() ? std::string() : it->second;
}

}  // namespace

std::unique_ptr<Platform> createPlatform(const std::map<std::string, std::string>& environment) {
  sim::SimOptions options;
  options.virtualClock = false;
  options.controlFile = lookup(environment, sim::kControlVariable);
  options.eventsFile = lookup(environment, sim::kEventsVariable);
  // Nothing in the serving program reads the event log back: the file, when asked for, is the
  // whole record, and memory stays flat however long the session.
  options.eventMemory = 0;
  std::string scene = lookup(environment, kSceneVariable);
  if (!scene.empty()) return sim::SimPlatform::fromFile(scene, std::move(options));
  options.source.label = "<built-in demo scene>";
  return sim::SimPlatform::fromText(sim::demoScene(), std::move(options));
}

}  // namespace drivane::platform
