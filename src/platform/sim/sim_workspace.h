// The workspace area of the simulated desktop: running applications, bundles under their
// folders, open requests answered as each bundle's scene entry says, and the file-system facts
// (home, working folder, symbolic links) of the scene.
#pragma once

#include "platform/sim/desktop.h"
#include "platform/workspace.h"

namespace drivane::platform::sim {

class SimWorkspace : public Workspace {
 public:
  explicit SimWorkspace(Desktop& desktop) : desktop_(desktop) {}

  std::vector<RunningApplication> runningApplications() override;
  std::optional<std::string> applicationPathForBundleIdentifier(
      const std::string& bundleIdentifier) override;
  void openApplication(const std::string& bundlePath, const OpenConfiguration& config,
                       std::function<void(OpenResult)> completion) override;
  ApplicationFolders applicationFolders() override;
  std::optional<Bundle> readBundle(const std::string& path) override;
  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override;
  std::string currentDirectory() override;
  std::string resolveSymlinks(const std::string& absolutePath) override;

 private:
  Desktop& desktop_;
};

}  // namespace drivane::platform::sim
