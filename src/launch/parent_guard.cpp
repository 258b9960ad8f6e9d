#include "launch/parent_guard.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "launch/responsibility.h"

namespace drivane::ParentGuard {

namespace fs = std::filesystem;

bool isVelmoraPath(std::string_view parentPath, const std::optional<std::string>& outerBundle) {
  if (parentPath.empty()) return false;
  if (outerBundle) return parentPath.starts_with(*outerBundle + "/Contents/MacOS/");
  return parentPath.ends_with("/Electron.app/Contents/MacOS/Electron");
}

bool isLauncherPath(std::string_view parentPath, std::string_view ownPath) {
  return !parentPath.empty() && parentPath == ownPath;
}

std::optional<std::string> enclosingAppBundle(std::string_view ownBundle) {
  // The search starts above the program's own bundle, so a helper that is itself an
  // application bundle inside the host finds the host.
  fs::path current = fs::path(ownBundle).lexically_normal();
  if (current.has_relative_path() && !current.has_filename()) current = current.parent_path();
  current = current.parent_path();
  while (!current.empty() && current != current.root_path()) {
    if (current.extension() == ".app") return current.string();
    current = current.parent_path();
  }
  return std::nullopt;
}

std::string resolvedPath(std::string_view path) {
  if (path.empty()) return "";
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::path(path), error);
  if (error) return std::string(path);
  return resolved.string();
}

std::string parentPath() {
  return resolvedPath(Responsibility::path(getppid()));
}

std::optional<std::string> outerAppBundle() {
  // Without a bundle of its own, the program's bundle is the folder that holds its executable.
  const std::string exe = resolvedPath(Responsibility::ownExecutable());
  if (exe.empty()) return std::nullopt;
  return enclosingAppBundle(resolvedPath(fs::path(exe).parent_path().string()));
}

bool launcherParentIsVelmora() {
  return isVelmoraPath(parentPath(), outerAppBundle());
}

bool childParentIsLauncher() {
  return isLauncherPath(parentPath(), resolvedPath(Responsibility::ownExecutable()));
}

}  // namespace drivane::ParentGuard
