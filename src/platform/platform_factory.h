// How the program picks its desktop.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/platform.h"

namespace drivane::platform {

// A scene that cannot be used. what() names the file, the place in it and what is wrong.
class SceneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The environment variable naming a scene file for the simulated desktop.
inline constexpr const char* kSceneVariable = "DRIVANE_SCENE";

// With DRIVANE_SCENE set, the simulated desktop of that scene; otherwise the best available
// backend, which on this system is the simulated desktop of the built-in demo scene.
// Throws SceneError; never returns a half-loaded platform.
std::unique_ptr<Platform> createPlatform(const std::map<std::string, std::string>& environment);

}  // namespace drivane::platform
