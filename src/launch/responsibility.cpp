#include "launch/responsibility.h"

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "server/log.h"

extern char** environ;

namespace drivane::Responsibility {
namespace {

using DisclaimFunction = int (*)(posix_spawnattr_t*, int);

// The started copy, read by the SIGTERM handler. A signal handler can reach nothing else, so
// this is the one piece of process-wide state outside the runtime object (the launcher never
// installs one). Lock-free, hence safe to read inside the handler.
std::atomic<pid_t> disclaimedChild{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

extern "C" void forwardTermination(int) {
  const int savedErrno = errno;
  const pid_t child = disclaimedChild.load();
  if (child > 0) kill(child, SIGTERM);
  errno = savedErrno;
}

// posix_spawnattr_t with its destroy tied to scope.
class SpawnAttributes {
 public:
  SpawnAttributes() { initialised_ = posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (initialised_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  bool ok() const { return initialised_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool initialised_ = false;
};

// Reads a symbolic link whole; "" when it cannot be read.
std::string readLink(const std::string& link) {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0) return "";
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);  // possibly truncated: try again with more room
  }
}

int spawnAndWait(const std::vector<std::string>& arguments, posix_spawnattr_t* attributes) {
  const std::string exe = ownExecutable();

  // The child's argv[0] is the full executable path, not the launcher's own argv[0].
  std::vector<std::string> copies;
  copies.reserve(arguments.size() + 1);
  copies.push_back(exe);
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& copy : copies) argv.push_back(copy.data());
  argv.push_back(nullptr);

  // SIGTERM is held back from just before the spawn until the handler is in place: one that
  // comes in between then reaches the child, instead of ending the launcher and leaving the
  // child to run alone. The child itself starts with the signal mask the launcher was given.
  sigset_t termination;
  sigset_t given;
  sigemptyset(&termination);
  sigaddset(&termination, SIGTERM);
  sigprocmask(SIG_BLOCK, &termination, &given);
  short flags = 0;
  posix_spawnattr_getflags(attributes, &flags);
  posix_spawnattr_setflags(attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK));
  posix_spawnattr_setsigmask(attributes, &given);

  pid_t child = 0;
  // No file actions: the child talks to the host over the inherited standard streams.
  if (posix_spawn(&child, exe.c_str(), nullptr, attributes, argv.data(), environ) != 0) {
    sigprocmask(SIG_SETMASK, &given, nullptr);
    Log::error("posix_spawn failed");
    return exitSpawnFailed;
  }

  disclaimedChild.store(child);
  struct sigaction action = {};
  action.sa_handler = forwardTermination;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  // A SIGTERM that came since the spawn is handled, and so forwarded, here.
  sigprocmask(SIG_SETMASK, &given, nullptr);

  int status = 0;
  while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
  }
  // The exit code byte; 0 when the child was ended by a signal or the wait failed otherwise.
  return (status >> 8) & 0xff;
}

}  // namespace

std::string path(pid_t pid) {
  if (pid <= 0) return "";
  // Linux file names are bytes: they are kept as they are so the result still names the file.
  return readLink("/proc/" + std::to_string(pid) + "/exe");
}

std::string ownExecutable() {
  std::string exe = readLink("/proc/self/exe");
  if (!exe.empty()) return exe;
  return program_invocation_name != nullptr ? program_invocation_name : "";
}

int spawnDisclaimed(const std::vector<std::string>& arguments) {
  SpawnAttributes attributes;
  auto disclaim = reinterpret_cast<DisclaimFunction>(dlsym(RTLD_DEFAULT, kDisclaimFunction));
  if (!attributes.ok() || disclaim == nullptr || disclaim(attributes.get(), 1) != 0) {
    Log::error(std::string(kDisclaimFunction) + " unavailable: refusing to run");
    return exitNoDisclaim;
  }
  return spawnAndWait(arguments, attributes.get());
}

}  // namespace drivane::Responsibility
