// How the program picks its desktop: a table of backends chosen by name.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace drivane::platform {

// A scene that cannot be used. what() names the file, the place in it and what is wrong.
class SceneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A desktop that cannot be served: an unknown backend name, or a backend whose system pieces
// are missing (no display, no accessibility bus). what() says which and why, in one line.
class DesktopUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The environment variable naming the backend: "sim" (the default), "x11" or "wayland".
inline constexpr const char* kDesktopVariable = "DRIVANE_DESKTOP";
// The environment variable naming a scene file for the simulated desktop.
inline constexpr const char* kSceneVariable = "DRIVANE_SCENE";

// The names of the backends built into this program, the default first.
std::vector<std::string> desktopNames();

// A line to tell before serving, empty when there is none: that DRIVANE_DESKTOP is unset on a
// session that is plainly Wayland (WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland, no DISPLAY),
// where the simulated desktop is served and the real one is reached by naming it.
std::string startNote(const std::map<std::string, std::string>& environment);

// The backend that DRIVANE_DESKTOP names, or the simulated desktop when it is unset or empty.
// The simulated desktop serves the scene of DRIVANE_SCENE, or the built-in demo scene.
// Throws SceneError or DesktopUnavailable; never returns a half-started platform.
std::unique_ptr<Platform> createPlatform(const std::map<std::string, std::string>& environment);

}  // namespace drivane::platform
