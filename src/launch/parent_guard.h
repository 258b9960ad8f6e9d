// Who may start the program: the host application (launcher mode) or the launcher itself (child
// mode). The rules are pure functions over paths so they can be checked without processes; the
// two checks feed them the real parent and the real program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drivane::ParentGuard {

// True when the parent process is the host application.
bool launcherParentIsVelmora();

// True when the parent process is this same executable (the launcher).
bool childParentIsLauncher();

// The nearest application bundle enclosing the program's own bundle (the folder holding the
// executable), symbolic links resolved; none when the program lies outside any bundle.
std::optional<std::string> outerAppBundle();

// The rules, over resolved paths.

// The host check: inside an enclosing bundle, the parent must be an executable of that bundle's
// own Contents/MacOS folder (not of a bundle nested in it); outside any bundle (a development
// setup) it must be an Electron application's executable. An empty parent path never passes.
bool isVelmoraPath(std::string_view parentPath, const std::optional<std::string>& outerBundle);

// The launcher check: the parent is this same executable.
bool isLauncherPath(std::string_view parentPath, std::string_view ownPath);

// The nearest folder named "*.app" strictly above `ownBundle`, walking up to "/".
std::optional<std::string> enclosingAppBundle(std::string_view ownBundle);

// `path` made absolute with its symbolic links resolved; as far as it exists when the rest does
// not; "" stays "".
std::string resolvedPath(std::string_view path);

// The parent process's executable path, resolved; "" when it cannot be read.
std::string parentPath();

}  // namespace drivane::ParentGuard
