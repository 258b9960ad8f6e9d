#include "platform/atspi/desktop_workspace.h"

#include <dirent.h>
#include <gio/gdesktopappinfo.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/atspi/private_bus.h"

namespace drivane::platform::atspi {
namespace {

std::string executableOf(std::int32_t pid) {
  char buffer[PATH_MAX];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

bool sameText(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool alive(std::int32_t pid) {
  return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// When the process started, in clock ticks since boot (field 22 of /proc/PID/stat); none when
// it is gone.
std::optional<unsigned long long> startTime(std::int32_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) return std::nullopt;
  // The command name (field 2) is in parentheses and may hold spaces: count from its end.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return std::nullopt;
  return ticks;
}

// The pid of the process that owns `name` on the session bus, polled until `deadline`: a
// D-Bus activated application is started by the bus, which tells no one its pid.
std::int32_t busNameOwner(const std::string& address, const std::string& name,
                          std::chrono::steady_clock::time_point deadline) {
  std::string reason;
  GDBusConnection* bus = connectPrivately(address, reason);
  if (bus == nullptr) return 0;
  std::int32_t pid = 0;
  while (pid == 0) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply != nullptr) {
      guint32 owner = 0;
      g_variant_get(reply, "(u)", &owner);
      g_variant_unref(reply);
      pid = static_cast<std::int32_t>(owner);
    }
    if (pid != 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return pid;
}

}  // namespace

std::optional<DesktopEntry> DesktopWorkspace::entryOf(std::int32_t pid,
                                                      const std::vector<DesktopEntry>& entries,
                                                      const std::vector<SystemWindow>& windows) {
  std::optional<std::string> applicationId;
  std::vector<std::string> classes;
  for (const SystemWindow& window : windows) {
    if (window.pid != pid || !window.managed) continue;
    if (!applicationId) applicationId = window.applicationId;
    if (classes.empty()) classes = window.classes;
  }
  auto usable = [](const DesktopEntry& entry) { return entry.usable(); };
  if (applicationId) {
    for (const DesktopEntry& entry : entries) {
      if (usable(entry) && entry.id == *applicationId) return entry;
    }
  }
  // The class first, then the instance: the classes come as the window system lists them.
  for (const DesktopEntry& entry : entries) {
    for (auto wmClass = classes.rbegin(); wmClass != classes.rend(); ++wmClass) {
      if (usable(entry) && sameText(entry.startupWMClass, *wmClass)) return entry;
    }
  }
  for (const DesktopEntry& entry : entries) {
    for (const std::string& wmClass : classes) {
      if (usable(entry) && sameText(entry.id, wmClass)) return entry;
    }
  }
  std::string executable = executableOf(pid);
  if (!executable.empty()) {
    for (const DesktopEntry& entry : entries) {
      if (usable(entry) && !entry.noDisplay && DesktopEntries::program(entry.exec) == executable) {
        return entry;
      }
    }
  }
  return std::nullopt;
}

RunningApplication DesktopWorkspace::describe(std::int32_t pid,
                                              const std::vector<DesktopEntry>& entries,
                                              const std::vector<SystemWindow>& windows,
                                              std::int32_t activePid) {
  RunningApplication app;
  app.pid = pid;
  std::string executable = executableOf(pid);
  if (!executable.empty()) app.executablePath = executable;
  bool hasWindow = false;
  for (const SystemWindow& window : windows) {
    if (window.pid == pid && window.managed) hasWindow = true;
  }
  if (std::optional<DesktopEntry> entry = entryOf(pid, entries, windows)) {
    app.bundleIdentifier = entry->id;
    app.bundlePath = entry->path;
    app.localizedName = entry->localizedName;
  }
  app.active = activePid != 0 && activePid == pid;
  app.terminated = !alive(pid);
  // Applications with a window or a desktop entry are the ones a user starts and sees.
  app.activationPolicy =
      hasWindow || app.bundleIdentifier ? ActivationPolicy::Regular : ActivationPolicy::Accessory;
  return app;
}

std::vector<RunningApplication> DesktopWorkspace::runningApplications() {
  std::vector<SystemWindow> windows = windows_.windows();
  std::set<std::int32_t> pids;
  for (const SystemWindow& window : windows) {
    if (window.managed && window.pid > 0) pids.insert(window.pid);
  }
  for (const auto& [bus, pid] : accessibility_.applications()) {
    if (pid > 0 && pid != getpid()) pids.insert(pid);
  }
  std::vector<DesktopEntry> entries = DesktopEntries::all();
  // The active window's process, asked once rather than once per application.
  const std::uint32_t active = windows_.activeWindow();
  const std::int32_t activePid = active != 0 ? windows_.ownerOf(active) : 0;
  // In the order the processes were started (pids wrap around and are reused); those already
  // gone last.
  std::vector<std::pair<unsigned long long, std::int32_t>> started;
  for (std::int32_t pid : pids) started.emplace_back(startTime(pid).value_or(~0ULL), pid);
  std::sort(started.begin(), started.end());
  std::vector<RunningApplication> result;
  for (const auto& [ticks, pid] : started) {
    result.push_back(describe(pid, entries, windows, activePid));
  }
  return result;
}

std::optional<std::string> DesktopWorkspace::applicationPathForBundleIdentifier(
    const std::string& bundleIdentifier) {
  std::optional<DesktopEntry> entry = DesktopEntries::find(bundleIdentifier);
  if (!entry || entry->type != "Application" || entry->hidden) return std::nullopt;
  return entry->path;
}

std::optional<DesktopEntry> DesktopWorkspace::entryToOpen(const std::string& path) {
  if (std::optional<DesktopEntry> entry = DesktopEntries::read(path)) return entry;
  // An executable: the entry in effect that runs it, one shown in menus first.
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string executable = real;
  free(real);
  if (access(executable.c_str(), X_OK) != 0) return std::nullopt;
  std::optional<DesktopEntry> hidden;
  for (DesktopEntry& entry : DesktopEntries::all()) {
    if (!entry.usable() || DesktopEntries::program(entry.exec) != executable) continue;
    if (!entry.noDisplay) return std::move(entry);
    if (!hidden) hidden = std::move(entry);
  }
  return hidden;
}

void DesktopWorkspace::openApplication(const std::string& bundlePath,
                                       const OpenConfiguration& config,
                                       std::function<void(OpenResult)> completion) {
  OpenResult result;
  std::optional<DesktopEntry> entry = entryToOpen(bundlePath);
  GDesktopAppInfo* info = entry && entry->usable()
                              ? g_desktop_app_info_new_from_filename(entry->path.c_str())
                              : nullptr;
  if (info == nullptr) {
    result.errorDescription =
        "The file \"" + bundlePath + "\" is not an application's desktop entry.";
    completion(std::move(result));
    return;
  }
  // One instance of an application unless a new one is asked for: the running one answers.
  if (!config.createsNewApplicationInstance) {
    for (RunningApplication& app : runningApplications()) {
      if (app.terminated || app.bundlePath != entry->path) continue;
      g_object_unref(info);
      if (config.activates) {
        for (const SystemWindow& window : windows_.windows()) {
          if (window.pid == app.pid && window.managed) {
            windows_.activate(window.number);
            break;
          }
        }
      }
      result.application = std::move(app);
      completion(std::move(result));
      return;
    }
  }
  // The launch context places the application on this display; without activation its
  // startup notification carries the time 0, which asks the window manager not to focus it.
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& [name, value] : windows_.launchEnvironment()) {
    g_app_launch_context_setenv(context, name.c_str(), value.c_str());
  }
  if (!config.activates) {
    g_app_launch_context_setenv(context, "DESKTOP_STARTUP_ID",
                                ("drivane-" + std::to_string(getpid()) + "_TIME0").c_str());
  }
  GError* error = nullptr;
  GPid pid = 0;
  auto gotPid = [](GDesktopAppInfo*, GPid child, gpointer data) {
    *static_cast<GPid*>(data) = child;
  };
  gboolean launched = g_desktop_app_info_launch_uris_as_manager(
      info, nullptr, context,
      // Standard output is the reply stream: what the application writes must not reach it.
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                               G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, gotPid, &pid, &error);
  g_object_unref(context);
  g_object_unref(info);
  if (!launched) {
    result.errorDescription = error != nullptr && error->message != nullptr
                                  ? std::string(error->message)
                                  : std::string("The application could not be started.");
    if (error != nullptr) g_error_free(error);
    completion(std::move(result));
    return;
  }
  if (error != nullptr) g_error_free(error);
  // Without activation the window that has the focus keeps it.
  std::function<void(std::int32_t)> keepFocus = config.activates ? nullptr : windows_.focusKeeper();
  auto started = [entry = *entry, completion, keepFocus](std::int32_t child) {
    if (child > 0 && keepFocus) keepFocus(child);
    OpenResult answer;
    if (child <= 0) {
      answer.errorDescription = "The application did not start.";
      completion(std::move(answer));
      return;
    }
    RunningApplication app;
    app.pid = child;
    app.bundleIdentifier = entry.id;
    app.bundlePath = entry.path;
    app.localizedName = entry.localizedName;
    std::string executable = executableOf(child);
    if (!executable.empty()) app.executablePath = executable;
    answer.application = std::move(app);
    completion(std::move(answer));
  };
  if (pid > 0) {
    // The child is this process's: it is waited for when it ends, so that it leaves no zombie.
    std::thread([pid] {
      int status = 0;
      waitpid(pid, &status, 0);
    }).detach();
    started(pid);
    return;
  }
  // Started through D-Bus (DBusActivatable): its pid is the owner's of its id on the session
  // bus, once it has taken it; asked on a thread of its own, since the completion may come late.
  std::thread([started, address = sessionBusAddress_, name = entry->id] {
    started(
        busNameOwner(address, name, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  }).detach();
}

ApplicationFolders DesktopWorkspace::applicationFolders() {
  ApplicationFolders folders;
  folders.paths = DesktopEntries::folders();
  folders.bundleSuffix = ".desktop";
  return folders;
}

std::optional<Bundle> DesktopWorkspace::readBundle(const std::string& path) {
  std::optional<DesktopEntry> entry = DesktopEntries::read(path);
  if (!entry) return std::nullopt;
  Bundle bundle;
  // Deleted entries, links, entries not shown in menus and entries that an earlier folder's
  // entry of the same id replaces (a user's deleted copy, say) are not listed: no identifier.
  if (entry->usable() && !entry->noDisplay && DesktopEntries::inEffect(*entry)) {
    bundle.bundleIdentifier = entry->id;
  }
  Dictionary plain;
  plain["CFBundleName"] = entry->name;
  plain["CFBundleIdentifier"] = entry->id;
  std::string program = DesktopEntries::program(entry->exec);
  if (!program.empty()) plain["CFBundleExecutable"] = program;
  bundle.infoDictionary = std::move(plain);
  // Only an entry with a name in the session's language has a localized dictionary.
  if (entry->localizedName != entry->name) {
    Dictionary localized;
    localized["CFBundleName"] = entry->localizedName;
    bundle.localizedInfoDictionary = std::move(localized);
  }
  return bundle;
}

std::optional<std::vector<std::string>> DesktopWorkspace::listDirectory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* child = readdir(dir)) {
    std::string name = child->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  closedir(dir);
  return names;
}

std::string DesktopWorkspace::currentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("/");
}

std::string DesktopWorkspace::resolveSymlinks(const std::string& absolutePath) {
  // realpath of the longest part that exists, the rest kept as it is.
  std::string head = absolutePath;
  std::string tail;
  while (!head.empty()) {
    char* real = realpath(head.c_str(), nullptr);
    if (real != nullptr) {
      std::string result = real;
      free(real);
      if (!tail.empty()) result += (result == "/" ? "" : "/") + tail;
      return result;
    }
    std::size_t slash = head.find_last_of('/');
    if (slash == std::string::npos) break;
    std::string last = head.substr(slash + 1);
    tail = tail.empty() ? last : last + "/" + tail;
    head = slash == 0 ? "/" : head.substr(0, slash);
    if (head == "/" && tail.empty()) break;
  }
  return absolutePath;
}

}  // namespace drivane::platform::atspi
