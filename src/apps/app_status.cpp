#include "apps/app_status.h"

#include <optional>
#include <utility>

#include "apps/app_matcher.h"
#include "ax/ax_windows.h"
#include "common/helper_error.h"
#include "common/runtime.h"
#include "system/system_state.h"

namespace drivane::AppStatus {
namespace {

// The request's "apps" when it is a list of objects only; anything else asks about nothing.
const json::Array* requestedApps(const Args& args) {
  const json::Value* apps = args.find("apps");
  if (apps == nullptr || !apps->isArray()) return nullptr;
  for (const json::Value& element : apps->asArray()) {
    // A single element that is not an object voids the whole list, while an object without a
    // usable key is later skipped on its own. The returned pointer refers into args.
    if (!element.isObject()) return nullptr;
  }
  return &apps->asArray();
}

json::Object unsupported(const std::string& key) {
  return {{"key", key}, {"running", false}, {"windows", json::Array{}}, {"unsupported", true}};
}

}  // namespace

json::Object status(const Args& args) {
  const json::Array* apps = requestedApps(args);
  // Once per request, not per element.
  const bool trusted = thePlatform().accessibility().isProcessTrusted();
  json::Array answers;
  if (apps != nullptr) {
    for (const json::Value& element : *apps) {
      const json::Value* key = element.find("key");
      if (key == nullptr || !key->isString()) continue;
      const json::Value* selector = element.find("app");
      std::optional<AppMatch> match;
      try {
        match = AppMatcher::parse(
            selector != nullptr && selector->isObject() ? &selector->asObject() : nullptr);
      } catch (const HelperError&) {
        answers.push_back(unsupported(key->asString()));
        continue;
      }
      const std::vector<platform::RunningApplication> instances =
          AppMatcher::runningInstances(*match);
      json::Array windows;
      if (trusted) {
        for (const platform::RunningApplication& instance : instances) {
          for (AXWin& window : AXWindows::list(instance.pid)) {
            // Built in place: an initializer list would copy every field.
            json::Object entry;
            entry.reserve(3);
            entry.emplace_back("id", window.id);
            entry.emplace_back("title", std::move(window.title));
            entry.emplace_back("minimized", window.minimized);
            windows.emplace_back(std::move(entry));
          }
        }
      }
      // Built in place: an initializer list would copy the window list.
      json::Object answer;
      answer.reserve(3);
      answer.emplace_back("key", key->asString());
      answer.emplace_back("running", !instances.empty());
      answer.emplace_back("windows", std::move(windows));
      answers.emplace_back(std::move(answer));
    }
  }
  // Read after every element has been answered.
  const bool locked = SystemState::locked();
  const bool secureInput = SystemState::secureInput();
  json::Object result;
  result.emplace_back("apps", std::move(answers));
  result.emplace_back("locked", locked);
  result.emplace_back("secureInput", secureInput);
  return result;
}

}  // namespace drivane::AppStatus
