// The workspace area: running applications, bundles, opening applications, the file system
// facts the application logic needs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ax_value.h"

namespace drivane::platform {

enum class ActivationPolicy : int { Regular = 0, Accessory = 1, Prohibited = 2 };

struct RunningApplication {
  std::int32_t pid = 0;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> bundlePath;      // path of the bundle URL
  std::optional<std::string> executablePath;  // path of the executable URL
  std::optional<std::string> localizedName;
  bool active = false;
  bool terminated = false;
  ActivationPolicy activationPolicy = ActivationPolicy::Regular;
};

struct Bundle {
  std::optional<std::string> bundleIdentifier;
  std::optional<Dictionary> infoDictionary;
  std::optional<Dictionary> localizedInfoDictionary;
};

// Where installed applications are looked for.
struct ApplicationFolders {
  // In the order the system searches them (macOS: /Applications, /Applications/Utilities,
  // /System/Applications, /System/Applications/Utilities, ~/Applications).
  std::vector<std::string> paths;
  // How the names of application bundles in them end: ".app" on macOS, ".desktop" for the
  // desktop entries of a Linux desktop.
  std::string bundleSuffix = ".app";
};

struct OpenConfiguration {
  bool activates = true;
  bool createsNewApplicationInstance = false;
};

// What the system answers to an open request: an application, an error text, or both absent.
struct OpenResult {
  std::optional<RunningApplication> application;
  std::optional<std::string> errorDescription;
};

class Workspace {
 public:
  virtual ~Workspace() = default;

  // In the system's order, terminated ones included.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  // The bundle path of the application the system knows under this identifier.
  virtual std::optional<std::string> applicationPathForBundleIdentifier(
      const std::string& bundleIdentifier) = 0;
  // Opens the application at `bundlePath`. The completion runs once, on any thread, possibly
  // late or never.
  virtual void openApplication(const std::string& bundlePath, const OpenConfiguration& config,
                               std::function<void(OpenResult)> completion) = 0;

  // The folders that hold installed applications, as this system has them.
  virtual ApplicationFolders applicationFolders() = 0;
  // Reads a bundle; none when it cannot be opened.
  virtual std::optional<Bundle> readBundle(const std::string& path) = 0;
  // The names of a folder's direct children, in listing order; none when it cannot be listed.
  virtual std::optional<std::vector<std::string>> listDirectory(const std::string& path) = 0;
  virtual std::string currentDirectory() = 0;
  // Resolves symbolic links in an absolute path, as far as the path exists; the rest is kept.
  virtual std::string resolveSymlinks(const std::string& absolutePath) = 0;
};

}  // namespace drivane::platform
