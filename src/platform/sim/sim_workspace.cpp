/*
 * Answers workspace questions from the simulated desktop's model and plays out open requests over
 * time. Each public method takes the desktop's lock first and returns copies, so callers hold
 * nothing that points into the model. Opening an application is the one path that changes the
 * scene: it picks an answer under the lock, logs it, releases the lock and schedules the rest on
 * the desktop. A start then runs in stages: the launch with its completion and, if the scene
 * delays them, the windows. Folder listings and link resolution work on the scene's paths alone.
 */
#include "platform/sim/sim_workspace.h"

#include <algorithm>
#include <deque>
#include <limits>

#include "platform/platform_factory.h"

namespace drivane::platform::sim {
namespace {

// Strips every trailing slash but keeps a lone "/", so "/Apps//" becomes "/Apps" and "/" stays the
// root.
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Folds ASCII letters only and leaves other bytes as they are, so the result does not depend on
// the locale.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string fileName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The match is exact and case-sensitive once the request's trailing slashes are gone. The pointer
// leads into the model, so use it only while the desktop's lock is held; null means no such
// bundle.
const SimBundle* bundleAt(const Model& model, const std::string& path) {
  std::string wanted = withoutTrailingSlash(path);
  for (const auto& bundle : model.bundles) {
    if (bundle.path == wanted) return &bundle;
  }
  return nullptr;
}

// The scene's answer for opening a path that is no bundle, if it gives one.
const SimBundle* otherOpenAt(const Model& model, const std::string& path) {
  std::string wanted = withoutTrailingSlash(path);
  for (const auto& entry : model.otherOpens) {
    if (entry.path == wanted) return &entry;
  }
  return nullptr;
}

// A missing dictionary, a missing key and a value that is not a string all give nullopt, so
// callers can chain fallbacks without telling these cases apart.
std::optional<std::string> infoString(const std::optional<Dictionary>& info, const char* key) {
  if (!info) return std::nullopt;
  auto it = info->find(key);
  if (it == info->end() || !it->second.is<std::string>()) return std::nullopt;
  return *it->second.get<std::string>();
}

// The application entry an open request adds, with what the bundle tells filled in.
json::Value startingEntry(const SimBundle& bundle, const std::string& suffix) {
  // The scene's own entry is the starting point, and each field below is filled in only where it
  // is absent, so whatever the scene states wins over what the bundle tells.
  json::Value entry = bundle.opens.app.isObject() ? bundle.opens.app : json::Value(json::Object{});
  std::string name = fileName(bundle.path);
  // The strict size test keeps a name that is nothing but the suffix: with ".app", "Demo.app"
  // becomes "Demo" while ".app" stays whole.
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    name.resize(name.size() - suffix.size());
  }
  // The localized dictionary replaces the plain one as a whole for the name lookup; the two are
  // not merged key by key.
  const auto& info = bundle.localizedInfo ? bundle.localizedInfo : bundle.info;
  if (auto display = infoString(info, "CFBundleDisplayName")) {
    name = *display;
  } else if (auto plain = infoString(info, "CFBundleName")) {
    name = *plain;
  }
  if (entry.find("bundleId") == nullptr && bundle.bundleIdentifier) {
    entry["bundleId"] = *bundle.bundleIdentifier;
  }
  if (entry.find("name") == nullptr) entry["name"] = name;
  if (entry.find("bundlePath") == nullptr) entry["bundlePath"] = bundle.path;
  if (entry.find("executablePath") == nullptr) {
    // The executable is read from the unlocalized dictionary and falls back to the name found
    // above: "/Applications/Demo.app" named "Demo" gives
    // "/Applications/Demo.app/Contents/MacOS/Demo".
    std::string executable = infoString(bundle.info, "CFBundleExecutable").value_or(name);
    entry["executablePath"] = bundle.path + "/Contents/MacOS/" + executable;
  }
  // Only an absent field gets the default window; an entry with an empty list starts without
  // windows.
  if (entry.find("windows") == nullptr) {
    json::Object window;
    window.emplace_back("title", name);
    window.emplace_back("frame", json::Array{200, 120, 800, 600});
    entry["windows"] = json::Array{json::Value(std::move(window))};
  }
  return entry;
}

}  // namespace

std::vector<RunningApplication> SimWorkspace::runningApplications() {
  std::lock_guard guard(desktop_.mutex());
  std::vector<RunningApplication> list;
  for (const auto& app : desktop_.model().apps) list.push_back(app->info);
  return list;
}

std::optional<std::string> SimWorkspace::applicationPathForBundleIdentifier(
    const std::string& bundleIdentifier) {
  std::lock_guard guard(desktop_.mutex());
  // Identifiers are compared without regard to ASCII case. Unreadable bundles are passed over, and
  // of several with the same identifier the first in the model's order is returned.
  std::string wanted = lower(bundleIdentifier);
  for (const auto& bundle : desktop_.model().bundles) {
    if (!bundle.unreadable && bundle.bundleIdentifier &&
        lower(*bundle.bundleIdentifier) == wanted) {
      return bundle.path;
    }
  }
  return std::nullopt;
}

void SimWorkspace::openApplication(const std::string& bundlePath, const OpenConfiguration& config,
                                   std::function<void(OpenResult)> completion) {
  std::unique_lock guard(desktop_.mutex());
  Model& model = desktop_.model();
  const SimBundle* bundle = bundleAt(model, bundlePath);
  // Real bundles come first; the scene's other paths are consulted only when no bundle matches.
  if (bundle == nullptr) bundle = otherOpenAt(model, bundlePath);
  json::Object fields;
  fields.emplace_back("path", bundlePath);
  fields.emplace_back("activates", config.activates);
  fields.emplace_back("createsNewInstance", config.createsNewApplicationInstance);

  // Ends a request that starts nothing new. It moves the log fields and the completion away, so it
  // may run once per request and the caller must return right after it.
  auto answer = [&](const char* kind, double delay, OpenResult result) {
    fields.emplace_back("answer", kind);
    desktop_.log("open", std::move(fields));
    // The log entry needs the lock, but it is released before scheduling, so the completion is not
    // handed over with the desktop still locked.
    guard.unlock();
    desktop_.schedule(delay, [completion = std::move(completion), result = std::move(result)] {
      completion(result);
    });
  };

  if (bundle == nullptr || bundle->unreadable) {
    answer("notFound", 0,
           OpenResult{std::nullopt, "The file “" + fileName(withoutTrailingSlash(bundlePath)) +
                                        "” couldn’t be opened because there is no such file."});
    return;
  }
  const OpenAnswer& opens = bundle->opens;
  if (opens.kind == OpenAnswer::Kind::Error) {
    answer("error", opens.delay, OpenResult{std::nullopt, opens.error});
    return;
  }
  if (opens.kind == OpenAnswer::Kind::Empty) {
    answer("empty", opens.delay, OpenResult{});
    return;
  }
  if (opens.kind == OpenAnswer::Kind::NoAnswer) {
    // The request is logged like the others, but its completion is given an infinite delay instead
    // of a time at which it would fall due.
    answer("noAnswer", std::numeric_limits<double>::infinity(), OpenResult{});
    return;
  }
  if (!config.createsNewApplicationInstance) {
    for (const auto& app : model.apps) {
      // An application already running from this bundle is reused unless a new instance was asked
      // for. It is activated before its info is copied into the result, all under the same lock.
      if (!app->info.terminated && app->info.bundlePath == bundle->path) {
        if (config.activates) desktop_.activate(*app);
        answer("running", 0, OpenResult{app->info, std::nullopt});
        return;
      }
    }
  }

  json::Value entry = startingEntry(*bundle, model.system.bundleSuffix);
  double windowsDelay = opens.windowsDelay;
  json::Value windows = entry.find("windows") != nullptr ? *entry.find("windows") : json::Array{};
  // Windows that come later bring the focus the entry gives them: the application starts
  // without either.
  json::Object focus;
  if (windowsDelay > 0) {
    entry["windows"] = json::Array{};
    json::Object& given = entry.asObject();
    // Each key is searched for afresh because erasing a field invalidates iterators into the
    // object.
    for (const char* key : {"focusedWindow", "focusedElement"}) {
      auto field =
          std::find_if(given.begin(), given.end(), [key](const auto& f) { return f.first == key; });
      if (field == given.end()) continue;
      focus.emplace_back(key, std::move(field->second));
      given.erase(field);
    }
  }
  // Copied because the bundle pointer and the caller's configuration must not be used once the
  // lock is released and the work runs later.
  std::string path = bundle->path;
  bool activates = config.activates;
  fields.emplace_back("answer", "start");
  desktop_.log("open", std::move(fields));
  guard.unlock();

  // The callbacks capture the desktop rather than this object, so the desktop must outlive the
  // scheduled work.
  Desktop& desktop = desktop_;
  desktop_.schedule(opens.delay, [&desktop, entry = std::move(entry), windows = std::move(windows),
                                  focus = std::move(focus), windowsDelay, path, activates,
                                  completion = std::move(completion)]() mutable {
    OpenResult result;
    std::int32_t pid = 0;
    {
      std::lock_guard lock(desktop.mutex());
      // Numbers are given out when the application starts, after anything that started since.
      pid = desktop.unusedPid();
      if (entry.find("pid") == nullptr) entry["pid"] = static_cast<long long>(pid);
      // One counter serves both window lists, so their new numbers cannot clash: starting from 50,
      // three windows without an id get 50, 51 and 52. A window with its own id keeps it and uses
      // up none.
      std::uint32_t nextId = desktop.unusedWindowId();
      auto number = [&](json::Value& list) {
        if (!list.isArray()) return;
        for (auto& window : list.asArray()) {
          if (window.isObject() && window.find("id") == nullptr) {
            window["id"] = static_cast<long long>(nextId++);
          }
        }
      };
      number(entry["windows"]);
      number(windows);
      json::Object logged;
      logged.emplace_back("path", path);
      try {
        // The returned pid replaces the proposed one, since the entry may carry its own.
        pid = desktop.addApp(entry);
        App* app = desktop.model().app(pid);
        if (activates && app != nullptr) desktop.activate(*app);
        if (app != nullptr) result.application = app->info;
        logged.emplace_back("pid", static_cast<long long>(pid));
        desktop.log("launched", std::move(logged));
      } catch (const SceneError& error) {
        // A scene error becomes the request's answer: the result has a description but no
        // application, so no later windows are scheduled.
        result.errorDescription = error.what();
        logged.emplace_back("message", error.what());
        desktop.log("error", std::move(logged));
      }
    }
    if (result.application && windowsDelay > 0) {
      desktop.schedule(windowsDelay,
                       [&desktop, pid, windows = std::move(windows), focus = std::move(focus)] {
                         std::lock_guard lock(desktop.mutex());
                         // A failure here can only be logged, as the completion gets its result
                         // without waiting for the windows.
                         try {
                           desktop.setWindows(pid, windows, focus);
                           json::Object logged;
                           logged.emplace_back("pid", static_cast<long long>(pid));
                           desktop.log("windowsAppeared", std::move(logged));
                         } catch (const SceneError& error) {
                           json::Object logged;
                           logged.emplace_back("pid", static_cast<long long>(pid));
                           logged.emplace_back("message", error.what());
                           desktop.log("error", std::move(logged));
                         }
                       });
    }
    // Runs on success and on failure alike, after the inner block has released the lock, so the
    // completion may call back into the desktop.
    completion(result);
  });
}

std::optional<Bundle> SimWorkspace::readBundle(const std::string& path) {
  std::lock_guard guard(desktop_.mutex());
  const SimBundle* bundle = bundleAt(desktop_.model(), path);
  // An unreadable bundle looks the same to the caller as a missing one.
  if (bundle == nullptr || bundle->unreadable) return std::nullopt;
  return Bundle{bundle->bundleIdentifier, bundle->info, bundle->localizedInfo};
}

std::optional<std::vector<std::string>> SimWorkspace::listDirectory(const std::string& path) {
  std::lock_guard guard(desktop_.mutex());
  const Model& model = desktop_.model();
  std::string folder = withoutTrailingSlash(path);
  const auto& unreadable = model.system.unreadableFolders;
  if (std::find(unreadable.begin(), unreadable.end(), folder) != unreadable.end()) {
    return std::nullopt;
  }
  // The slash at the end keeps siblings out: "/Apps/" does not match "/Apps2/Demo.app".
  std::string prefix = folder == "/" ? "/" : folder + "/";
  std::vector<std::string> names;
  bool exists = false;
  // A folder exists if it is listed itself or if something lies below it. Only the first component
  // below it is kept, once: for "/Apps", the entry "/Apps/Tools/Demo.app" adds "Tools". Names stay
  // in the order first met.
  auto consider = [&](const std::string& entry) {
    if (entry == folder) exists = true;
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return;
    exists = true;
    std::string name = entry.substr(prefix.size());
    name = name.substr(0, name.find('/'));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const auto& bundle : model.bundles) consider(bundle.path);
  for (const auto& file : model.system.files) consider(file);
  for (const auto& extra : model.system.folders) consider(extra);
  // Nullopt means there is no such folder, while an existing folder with nothing in it gives an
  // empty list.
  if (!exists) return std::nullopt;
  return names;
}

ApplicationFolders SimWorkspace::applicationFolders() {
  std::lock_guard guard(desktop_.mutex());
  const SystemFacts& system = desktop_.model().system;
  // A list given by the scene replaces the default folders entirely.
  if (system.applicationFolders) return {*system.applicationFolders, system.bundleSuffix};
  return {{"/Applications", "/Applications/Utilities", "/System/Applications",
           "/System/Applications/Utilities", system.home + "/Applications"},
          system.bundleSuffix};
}

std::string SimWorkspace::currentDirectory() {
  std::lock_guard guard(desktop_.mutex());
  return desktop_.model().system.cwd;
}

std::string SimWorkspace::resolveSymlinks(const std::string& absolutePath) {
  std::lock_guard guard(desktop_.mutex());
  const auto& links = desktop_.model().system.symlinks;
  if (absolutePath.empty() || absolutePath[0] != '/') return absolutePath;
  // As realpath does: component by component, "." dropped, ".." taken back from what is
  // resolved so far, and a prefix that is a link replaced by its target and resolved again (a
  // bounded number of times, as the system limits link chains). Every path exists here.
  auto split = [](const std::string& path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      // Skips the empty pieces that leading, doubled or trailing slashes produce.
      if (slash > start) parts.push_back(path.substr(start, slash - start));
      start = slash + 1;
    }
    return parts;
  };
  auto join = [](const std::vector<std::string>& parts) {
    std::string path;
    for (const auto& part : parts) path += "/" + part;
    return path.empty() ? std::string("/") : path;
  };
  std::deque<std::string> pending = split(absolutePath);
  std::vector<std::string> resolved;
  int hops = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to take back, so "/../a" resolves to "/a".
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(part);
    std::string candidate = join(resolved);
    for (const auto& [from, to] : links) {
      // The limit counts replacements over the whole path. After 32 of them links are kept as
      // plain components, which ends a cycle such as "/a" to "/b" to "/a".
      if (hops < 32 && withoutTrailingSlash(from) == candidate) {
        ++hops;
        resolved.pop_back();
        // An absolute target starts again from the root; a relative one continues from the link's
        // own folder, which is what remains after the pop.
        if (to[0] == '/') resolved.clear();
        auto target = split(to);
        // The target goes before the components still waiting, so its own links are resolved too.
        // With "/a" linked to "/b", "/a/c" leaves "b", "c" pending and ends as "/b/c".
        pending.insert(pending.begin(), target.begin(), target.end());
        break;
      }
    }
  }
  return join(resolved);
}

}  // namespace drivane::platform::sim
