/*
 * Answers questions about applications and files by joining window, accessibility, /proc and
 * desktop-entry data. Listing the running applications first gathers process ids from managed
 * windows and accessible applications, then reads the desktop entries and the active window once
 * and describes each process against them. Describing relies on a lookup that ties a process to
 * its desktop entry, which supplies the identifier, path and name. Launching goes from an entry
 * file to a child process that a detached thread waits for. The directory and path methods work on
 * the file system alone.
 */
#include "platform/x11/x11_workspace.h"

#include <dirent.h>
#include <gio/gdesktopappinfo.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

namespace drivane::platform::x11 {
namespace {

// readlink writes no terminating zero, so the string is built from the returned length. The result
// is empty when the link can't be read, for example once the process is gone; callers then leave
// the path unset or skip the match.
std::string executableOf(std::int32_t pid) {
  char buffer[PATH_MAX];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

// Ignores case. Two empty strings don't count as equal, so an entry without a window class can't
// match a window whose class is empty too.
bool sameText(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Signal 0 delivers nothing and just tests for the process; EPERM means it exists but may not be
// signalled by this user. The test on pid comes first because kill takes 0 and negative numbers as
// process groups.
bool alive(std::int32_t pid) {
  return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

}  // namespace

// Each kind of evidence gets a whole pass over the entries before the next is tried, so an exact
// application id late in the list beats a window class match early in it. Within a pass the first
// matching entry wins.
std::optional<DesktopEntry> X11Workspace::entryOf(std::int32_t pid,
                                                  const std::vector<DesktopEntry>& entries,
                                                  const std::vector<XTopLevel>& windows) {
  std::optional<std::string> applicationId;
  std::optional<std::pair<std::string, std::string>> wmClass;
  for (const XTopLevel& window : windows) {
    if (window.pid != pid || !window.managed) continue;
    // Each value is taken from the first managed window of the process that has one, so the two
    // may come from different windows.
    if (!applicationId) applicationId = x_.text(window.client, "_GTK_APPLICATION_ID");
    if (!wmClass) wmClass = x_.wmClass(window.client);
  }
  auto usable = [](const DesktopEntry& entry) {
    return entry.type == "Application" && !entry.hidden;
  };
  if (applicationId) {
    for (const DesktopEntry& entry : entries) {
      if (usable(entry) && entry.id == *applicationId) return entry;
    }
  }
  if (wmClass) {
    for (const DesktopEntry& entry : entries) {
      if (usable(entry) && (sameText(entry.startupWMClass, wmClass->second) ||
                            sameText(entry.startupWMClass, wmClass->first))) {
        return entry;
      }
    }
    for (const DesktopEntry& entry : entries) {
      if (usable(entry) &&
          (sameText(entry.id, wmClass->first) || sameText(entry.id, wmClass->second))) {
        return entry;
      }
    }
  }
  std::string executable = executableOf(pid);
  if (!executable.empty()) {
    for (const DesktopEntry& entry : entries) {
      // Entries marked noDisplay are refused in this pass alone; the earlier ones accept them. The
      // paths must be equal, and for a script the /proc link names the interpreter, not the
      // script.
      if (usable(entry) && !entry.noDisplay && DesktopEntries::program(entry.exec) == executable) {
        return entry;
      }
    }
  }
  return std::nullopt;
}

RunningApplication X11Workspace::describe(std::int32_t pid,
                                          const std::vector<DesktopEntry>& entries,
                                          const std::vector<XTopLevel>& windows, Window active) {
  RunningApplication app;
  app.pid = pid;
  std::string executable = executableOf(pid);
  if (!executable.empty()) app.executablePath = executable;
  bool hasWindow = false;
  for (const XTopLevel& window : windows) {
    if (window.pid == pid && window.managed) hasWindow = true;
  }
  if (std::optional<DesktopEntry> entry = entryOf(pid, entries, windows)) {
    app.bundleIdentifier = entry->id;
    app.bundlePath = entry->path;
    app.localizedName = entry->localizedName;
  }
  // pidOf gives 0 for an unknown owner, which equals no listed process since runningApplications
  // keeps only positive ids.
  app.active = active != 0 && windows_.pidOf(active) == pid;
  app.terminated = !alive(pid);
  // Applications with a window or a desktop entry are the ones a user starts and sees.
  app.activationPolicy =
      hasWindow || app.bundleIdentifier ? ActivationPolicy::Regular : ActivationPolicy::Accessory;
  return app;
}

std::vector<RunningApplication> X11Workspace::runningApplications() {
  std::vector<XTopLevel> windows = windows_.topLevels();
  std::set<std::int32_t> pids;
  for (const XTopLevel& window : windows) {
    if (window.managed && window.pid > 0) pids.insert(window.pid);
  }
  for (const auto& [bus, pid] : accessibility_.applications()) {
    // The set merges a process that has both windows and an accessible application into one
    // result.
    if (pid > 0 && pid != getpid()) pids.insert(pid);
  }
  std::vector<DesktopEntry> entries = DesktopEntries::all();
  Window active = windows_.activeWindow();
  std::vector<RunningApplication> result;
  // In the order the processes were started.
  for (std::int32_t pid : pids) result.push_back(describe(pid, entries, windows, active));
  return result;
}

std::optional<std::string> X11Workspace::applicationPathForBundleIdentifier(
    const std::string& bundleIdentifier) {
  std::optional<DesktopEntry> entry = DesktopEntries::find(bundleIdentifier);
  if (!entry || entry->type != "Application" || entry->hidden) return std::nullopt;
  return entry->path;
}

// Each path calls completion once, before returning. On failure the result carries an error text
// and no application.
void X11Workspace::openApplication(const std::string& bundlePath, const OpenConfiguration& config,
                                   std::function<void(OpenResult)> completion) {
  (void)config;  // the launcher always starts a new process, which its window manager activates
  OpenResult result;
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(bundlePath.c_str());
  if (info == nullptr) {
    result.errorDescription =
        "The file \"" + bundlePath + "\" is not an application's desktop entry.";
    completion(std::move(result));
    return;
  }
  GError* error = nullptr;
  GPid pid = 0;
  auto gotPid = [](GDesktopAppInfo*, GPid child, gpointer data) {
    *static_cast<GPid*>(data) = child;
  };
  // G_SPAWN_DO_NOT_REAP_CHILD keeps the launched process a direct child of this one; without it
  // GLib puts an intermediate process between them and the waitpid below would have no child to
  // wait for. gotPid fills pid during the call.
  gboolean launched = g_desktop_app_info_launch_uris_as_manager(
      info, nullptr, nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
      gotPid, &pid, &error);
  g_object_unref(info);
  if (!launched || pid <= 0) {
    result.errorDescription = error != nullptr && error->message != nullptr
                                  ? std::string(error->message)
                                  : std::string("The application could not be started.");
    if (error != nullptr) g_error_free(error);
    completion(std::move(result));
    return;
  }
  // The child is this process's: it is waited for when it ends, so that it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  // Filled from the entry just launched rather than through describe, whose matching looks at
  // windows the new process may not have yet.
  RunningApplication app;
  app.pid = pid;
  if (auto entry = DesktopEntries::read(bundlePath)) {
    app.bundleIdentifier = entry->id;
    app.bundlePath = entry->path;
    app.localizedName = entry->localizedName;
  }
  std::string executable = executableOf(pid);
  if (!executable.empty()) app.executablePath = executable;
  result.application = std::move(app);
  completion(std::move(result));
}

ApplicationFolders X11Workspace::applicationFolders() {
  ApplicationFolders folders;
  folders.paths = DesktopEntries::folders();
  folders.bundleSuffix = ".desktop";
  return folders;
}

std::optional<Bundle> X11Workspace::readBundle(const std::string& path) {
  std::optional<DesktopEntry> entry = DesktopEntries::read(path);
  if (!entry) return std::nullopt;
  Bundle bundle;
  // Deleted entries and links are no applications: they have no identifier.
  if (entry->type == "Application" && !entry->hidden) bundle.bundleIdentifier = entry->id;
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

// A directory that can't be opened gives none, while an empty one gives an empty list. Names keep
// the order of readdir, unsorted, and dot files are included.
std::optional<std::vector<std::string>> X11Workspace::listDirectory(const std::string& path) {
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

std::string X11Workspace::currentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("/");
}

// With /a/link pointing to /b and no x in it, /a/link/x/y fails twice, moving y and then x into
// the tail; /a/link then resolves and the result is /b/x/y.
std::string X11Workspace::resolveSymlinks(const std::string& absolutePath) {
  // realpath of the longest part that exists, the rest kept as it is.
  std::string head = absolutePath;
  std::string tail;
  while (!head.empty()) {
    char* real = realpath(head.c_str(), nullptr);
    if (real != nullptr) {
      std::string result = real;
      free(real);
      // A head that resolves to the root already ends in a slash, so adding another would give //x
      // instead of /x.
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

}  // namespace drivane::platform::x11
