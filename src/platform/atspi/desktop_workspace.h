// The workspace area on a Linux desktop: running applications are the processes that own
// windows or accessible applications, matched to their desktop entries; installed applications
// are the desktop entries of the XDG application folders; opening one goes through GIO's
// desktop-entry launcher, placed on the desktop the window system names. Files are the real
// file system.
#pragma once

#include "platform/atspi/atspi_accessibility.h"
#include "platform/atspi/desktop_entries.h"
#include "platform/atspi/window_system.h"
#include "platform/workspace.h"

namespace drivane::platform::atspi {

class DesktopWorkspace : public Workspace {
 public:
  DesktopWorkspace(WindowSystem& windows, AtspiAccessibility& accessibility,
                   std::string sessionBusAddress)
      : windows_(windows),
        accessibility_(accessibility),
        sessionBusAddress_(std::move(sessionBusAddress)) {}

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
  // The desktop entry of a running process, found by its application id, window class, or
  // executable, in that order.
  std::optional<DesktopEntry> entryOf(std::int32_t pid, const std::vector<DesktopEntry>& entries,
                                      const std::vector<SystemWindow>& windows);
  // `activePid`: the process of the active window (0 when none).
  RunningApplication describe(std::int32_t pid, const std::vector<DesktopEntry>& entries,
                              const std::vector<SystemWindow>& windows, std::int32_t activePid);
  // The entry that opening `path` starts: the desktop entry at that path, or the entry in
  // effect whose Exec runs the executable at that path.
  std::optional<DesktopEntry> entryToOpen(const std::string& path);

  WindowSystem& windows_;
  AtspiAccessibility& accessibility_;
  std::string sessionBusAddress_;
};

}  // namespace drivane::platform::atspi
