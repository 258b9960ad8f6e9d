#include "platform/platform_factory.h"

#include <iterator>

#include "platform/sim/demo_scene.h"
#include "platform/sim/sim_platform.h"
#if DRIVANE_HAVE_X11
#include "platform/x11/x11_platform.h"
#endif
#if DRIVANE_HAVE_WAYLAND
#include "platform/wayland/wayland_platform.h"
#endif

namespace drivane::platform {
namespace {

using Environment = std::map<std::string, std::string>;

// An unset variable and one set to nothing both give an empty string, so callers treat them alike.
std::string lookup(const Environment& environment, const char* name) {
  auto it = environment.find(name);
  return it == environment.end() ? std::string() : it->second;
}

std::unique_ptr<Platform> createSim(const Environment& environment) {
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

// A session that is plainly Wayland: a Wayland display and no X display beside it (Xwayland).
bool plainlyWayland(const Environment& environment) {
  if (!lookup(environment, "DISPLAY").empty()) return false;
  return !lookup(environment, "WAYLAND_DISPLAY").empty() ||
         lookup(environment, "XDG_SESSION_TYPE") == "wayland";
}

#if DRIVANE_HAVE_X11
std::unique_ptr<Platform> createX11(const Environment& environment) {
  try {
    return x11::X11Platform::start(environment);
  } catch (const x11::StartError& error) {
    std::string reason = error.what();
    if (plainlyWayland(environment)) {
      reason += " (this is a Wayland session";
#if DRIVANE_HAVE_WAYLAND
      reason += ": DRIVANE_DESKTOP=wayland drives GNOME's";
#endif
      reason += ")";
    }
    throw DesktopUnavailable("the x11 desktop cannot start: " + reason);
  }
}
#endif

#if DRIVANE_HAVE_WAYLAND
std::unique_ptr<Platform> createWayland(const Environment& environment) {
  try {
    return wayland::WaylandPlatform::start(environment);
  } catch (const wayland::StartError& error) {
    throw DesktopUnavailable(std::string("the wayland desktop cannot start: ") + error.what());
  }
}
#endif

struct Backend {
  const char* name;
  std::unique_ptr<Platform> (*create)(const Environment&);
};

// The default first.
constexpr Backend kBackends[] = {
    {"sim", createSim},
#if DRIVANE_HAVE_X11
    {"x11", createX11},
#endif
#if DRIVANE_HAVE_WAYLAND
    {"wayland", createWayland},
#endif
};

}  // namespace

std::vector<std::string> desktopNames() {
  std::vector<std::string> names;
  for (const Backend& backend : kBackends) names.emplace_back(backend.name);
  return names;
}

std::string startNote(const Environment& environment) {
  if (!lookup(environment, kDesktopVariable).empty() || !plainlyWayland(environment)) return {};
  std::string note = std::string(kDesktopVariable) +
                     " is not set: serving the simulated desktop, although this is a Wayland "
                     "session";
#if DRIVANE_HAVE_WAYLAND
  note += " (" + std::string(kDesktopVariable) + "=wayland drives GNOME's)";
#else
  note += " (this build has no Wayland desktop)";
#endif
  return note;
}

std::unique_ptr<Platform> createPlatform(const Environment& environment) {
  std::string name = lookup(environment, kDesktopVariable);
  if (name.empty()) name = kBackends[0].name;
  for (const Backend& backend : kBackends) {
    if (name == backend.name) return backend.create(environment);
  }
  std::string known;
  for (const Backend& backend : kBackends)
    known += (known.empty() ? "" : ", ") + std::string(backend.name);
  throw DesktopUnavailable("unknown desktop \"" + name + "\" in " + kDesktopVariable +
                           " (known: " + known + ")");
}

}  // namespace drivane::platform
