// The workspace area on a Linux desktop: running applications are the processes that own
// windows or accessible applications, matched to their desktop entries; installed applications
// are the desktop entries of the XDG application folders; opening one goes through GIO's
// desktop-entry launcher. Files are the real file system.
#pragma once

#include "platform/atspi/atspi_accessibility.h"
#include "platform/atspi/desktop_entries.h"
#include "platform/workspace.h"
#include "platform/x11/x11_windows.h"

namespace drivane::platform::x11 {

class X11Workspace : public Workspace {
 public:
  X11Workspace(X11Windows& windows, atspi::AtspiAccessibility& accessibility, XDisplay& display,
               std::string sessionBusAddress)
      : windows_(windows),
        accessibility_(accessibility),
        x_(display),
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
  std::optional<atspi::DesktopEntry> entryOf(std::int32_t pid,
                                             const std::vector<atspi::DesktopEntry>& entries,
                                             const std::vector<XTopLevel>& windows);
  RunningApplication describe(std::int32_t pid, const std::vector<atspi::DesktopEntry>& entries,
                              const std::vector<XTopLevel>& windows, Window active);
  // The entry that opening `path` starts: the desktop entry at that path, or the entry in
  // effect whose Exec runs the executable at that path.
  std::optional<atspi::DesktopEntry> entryToOpen(const std::string& path);

  X11Windows& windows_;
  atspi::AtspiAccessibility& accessibility_;
  XDisplay& x_;
  std::string sessionBusAddress_;
};

}  // namespace drivane::platform::x11
