// Re-launching the program as its own responsible process, and the executable-path lookups the
// parent checks rely on.
//
// The launcher starts a second copy of its executable with responsibility disclaimed, so that
// privacy permissions are asked for and recorded for this program rather than for the host that
// started it. The disclaim call is looked up by name at run time; where the system has none,
// launching is refused and only inherit mode can serve.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace drivane::Responsibility {

// Launcher status when responsibility cannot be disclaimed.
inline constexpr int exitNoDisclaim = 3;
// Launcher status when the child could not be started.
inline constexpr int exitSpawnFailed = 2;

// The system call that marks spawn attributes as disclaiming responsibility, found by this name
// among the loaded libraries: int (posix_spawnattr_t*, int flag), 0 on success.
inline constexpr const char* kDisclaimFunction = "responsibility_spawnattrs_setdisclaim";

// The executable path of process `pid` (from /proc/PID/exe, so symbolic links are already
// resolved), or "" when it cannot be had: no such process, or no permission to look.
std::string path(pid_t pid);

// This program's executable path (/proc/self/exe), or, when that cannot be read, the first
// command-line argument as received.
std::string ownExecutable();

// Starts ownExecutable() with `arguments` after it, responsibility disclaimed, inheriting the
// standard streams and the current environment; forwards SIGTERM to it while waiting and
// returns its exit code (0 when it was ended by a signal). Returns exitNoDisclaim without
// starting anything when the disclaim call is missing or refuses, exitSpawnFailed when the
// spawn fails; both are logged. Blocks until the child has ended.
int spawnDisclaimed(const std::vector<std::string>& arguments);

}  // namespace drivane::Responsibility
