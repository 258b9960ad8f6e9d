#include "apps/app_lists.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/runtime.h"

namespace drivane::AppLists {
namespace {

constexpr std::size_t kMaxInstalled = 600;

// The folders "installed" searches, asked of the platform at the first request and kept for
// the life of the process.
struct Roots {
  std::once_flag once;
  platform::ApplicationFolders folders;
};

const platform::ApplicationFolders& roots() {
  Roots& roots = Runtime::current().component<Roots>();
  std::call_once(roots.once,
                 [&roots] { roots.folders = thePlatform().workspace().applicationFolders(); });
  return roots.folders;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The value under `key` when it is a string (the empty string included).
const std::string* stringEntry(const platform::Dictionary& info, const char* key) {
  auto it = info.find(key);
  return it == info.end() ? nullptr : it->second.get<std::string>();
}

json::Value entry(std::string name, std::string id, std::string path) {
  json::Object fields;
  fields.reserve(3);
  fields.emplace_back("name", std::move(name));
  fields.emplace_back("id", std::move(id));
  fields.emplace_back("path", std::move(path));
  return fields;
}

// Built in place: an initializer list would copy the whole list.
json::Object appsReply(json::Array apps) {
  json::Object reply;
  reply.emplace_back("apps", std::move(apps));
  return reply;
}

}  // namespace

json::Object running() {
  json::Array apps;
  for (platform::RunningApplication& app : thePlatform().workspace().runningApplications()) {
    // Only applications that appear in the Dock: agents and accessory applications are left out.
    if (app.activationPolicy != platform::ActivationPolicy::Regular) continue;
    if (!app.bundleIdentifier) continue;
    std::string name = app.localizedName.value_or(*app.bundleIdentifier);
    apps.push_back(
        entry(std::move(name), std::move(*app.bundleIdentifier), app.bundlePath.value_or("")));
  }
  return appsReply(std::move(apps));
}

json::Object installed() {
  platform::Workspace& workspace = thePlatform().workspace();
  const platform::ApplicationFolders& folders = roots();
  const std::string& suffix = folders.bundleSuffix;
  json::Array apps;
  std::unordered_set<std::string> seen;
  for (const std::string& folder : folders.paths) {
    // A folder that cannot be listed, or does not exist, counts as empty.
    std::optional<std::vector<std::string>> children = workspace.listDirectory(folder);
    if (!children) continue;
    for (const std::string& child : *children) {
      if (!endsWith(child, suffix)) continue;
      if (apps.size() >= kMaxInstalled) continue;
      std::string path = folder + "/" + child;
      std::optional<platform::Bundle> bundle = workspace.readBundle(path);
      if (!bundle || !bundle->bundleIdentifier) continue;
      // The first bundle of an identifier, in folder order, wins.
      if (!seen.insert(*bundle->bundleIdentifier).second) continue;
      // Only one dictionary is consulted: a localised one without a name is not completed
      // from the plain one.
      const platform::Dictionary none;
      const platform::Dictionary& info =
          bundle->localizedInfoDictionary
              ? *bundle->localizedInfoDictionary
              : (bundle->infoDictionary ? *bundle->infoDictionary : none);
      std::string name;
      if (const std::string* display = stringEntry(info, "CFBundleDisplayName")) {
        name = *display;
      } else if (const std::string* plain = stringEntry(info, "CFBundleName")) {
        name = *plain;
      } else {
        name = child.substr(0, child.size() - suffix.size());
      }
      apps.push_back(entry(std::move(name), std::move(*bundle->bundleIdentifier), std::move(path)));
    }
  }
  return appsReply(std::move(apps));
}

}  // namespace drivane::AppLists
