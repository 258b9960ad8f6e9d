// posix_spawn as the launcher meets it, for preloading into the program under test. Spawns
// that pass spawn attributes (the launcher's; the stand-in host passes none) are changed:
// with SPAWN_FAILS they fail; otherwise they succeed and a SIGTERM is sent to the caller before
// posix_spawn returns, as a termination request that arrives right after the child started.
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

namespace {

using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                      const posix_spawnattr_t*, char* const[], char* const[]);

}  // namespace

extern "C" __attribute__((visibility("default"))) int posix_spawn(
    pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
    const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  static const auto real = reinterpret_cast<Spawn>(dlsym(RTLD_NEXT, "posix_spawn"));
  if (attributes == nullptr) return real(pid, path, actions, attributes, argv, envp);
#if SPAWN_FAILS
  return EPERM;
#else
  const int result = real(pid, path, actions, attributes, argv, envp);
  if (result == 0) kill(getpid(), SIGTERM);
  return result;
#endif
}
