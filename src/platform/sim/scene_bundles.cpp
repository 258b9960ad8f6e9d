/*
 * Turns a bundle entry of the scene into a SimBundle of the model, including how a request to open
 * it is answered. Each value is checked as it is read, and a fault ends the load through an
 * exception. An application entry kept for a later open is first tried out by a second builder,
 * whose model is thrown away.
 */
#include "platform/sim/scene_builder.h"

#include <limits>

#include "platform/platform_factory.h"
#include "platform/sim/json_patch.h"

namespace drivane::platform::sim {

void SceneBuilder::bundle(json::Value& v, const std::string& pointer) {
  object(v, pointer);
  keys(v, pointer, {"path", "bundleId", "info", "localizedInfo", "unreadable", "opens"});
  auto at = [&](const char* key) { return childPointer(pointer, key); };
  SimBundle b;
  const json::Value* path = v.find("path");
  if (path == nullptr) fail(at("path"), "missing required key \"path\"");
  b.path = absolutePath(*path, at("path"));
  if (const json::Value* x = v.find("bundleId")) b.bundleIdentifier = string(*x, at("bundleId"));
  if (const json::Value* x = v.find("info")) b.info = dictionary(*x, at("info"));
  if (const json::Value* x = v.find("localizedInfo")) {
    b.localizedInfo = dictionary(*x, at("localizedInfo"));
  }
  if (const json::Value* x = v.find("unreadable")) b.unreadable = boolean(*x, at("unreadable"));
  if (const json::Value* x = v.find("opens")) {
    // Set even for an empty object, which leaves the answer at kind Start with no application.
    b.hasOpens = true;
    std::string o = at("opens");
    object(*x, o);
    keys(*x, o, {"app", "delay", "windowsDelay", "error", "noAnswer", "emptyAnswer"});
    if (const json::Value* d = x->find("delay"))
      b.opens.delay = seconds(*d, childPointer(o, "delay"));
    if (const json::Value* d = x->find("windowsDelay")) {
      b.opens.windowsDelay = seconds(*d, childPointer(o, "windowsDelay"));
    }
    const json::Value* error = x->find("error");
    const json::Value* noAnswer = x->find("noAnswer");
    const json::Value* emptyAnswer = x->find("emptyAnswer");
    const json::Value* app = x->find("app");
    // Counts keys that are present, whatever their values: "noAnswer": false beside "app" already
    // makes two and fails.
    if ((error != nullptr) + (noAnswer != nullptr) + (emptyAnswer != nullptr) + (app != nullptr) >
        1) {
      fail(o, "give one of \"app\", \"error\", \"noAnswer\" and \"emptyAnswer\"");
    }
    if (error != nullptr) {
      b.opens.kind = OpenAnswer::Kind::Error;
      b.opens.error = string(*error, childPointer(o, "error"));
    } else if (noAnswer != nullptr) {
      // False is refused rather than read as if the key were absent.
      if (!boolean(*noAnswer, childPointer(o, "noAnswer"))) {
        fail(childPointer(o, "noAnswer"), "expected true");
      }
      b.opens.kind = OpenAnswer::Kind::NoAnswer;
    } else if (emptyAnswer != nullptr) {
      if (!boolean(*emptyAnswer, childPointer(o, "emptyAnswer"))) {
        fail(childPointer(o, "emptyAnswer"), "expected true");
      }
      b.opens.kind = OpenAnswer::Kind::Empty;
    } else if (app != nullptr) {
      object(*app, childPointer(o, "app"));
      b.opens.app = *app;
      checkStartingApp(*app, childPointer(o, "app"));
    }
  }
  // Added last, so a bundle with a fault never enters the model.
  model_->bundles.push_back(std::move(b));
}

// An application that an open request starts is checked now, on a scene of its own (the
// numbers it lacks are given out when it starts), so that a bad entry fails the load.
void SceneBuilder::checkStartingApp(const json::Value& app, const std::string& pointer) const {
  // Works on a copy, because the trial build writes defaults into its scene and the stored entry
  // must stay as written.
  json::Value entry = app;
  if (entry.find("pid") == nullptr) entry["pid"] = 1;
  if (json::Value* windows = resolvePointer(entry, "/windows"); windows && windows->isArray()) {
    // Only windows without an id use up a number: ids (none, 7, none) become 1, 7, 2. Values of
    // the wrong type are left for the trial build to judge.
    long long next = 1;
    for (auto& window : windows->asArray()) {
      if (window.isObject() && window.find("id") == nullptr) window["id"] = next++;
    }
  }
  json::Value scene = json::Object{};
  scene["apps"] = json::Array{std::move(entry)};
  try {
    SceneBuilder(source_, nullptr, false).run(scene);
  } catch (const SceneError& error) {
    std::string message = error.what();
    // The trial scene has its one application at /apps/0, a place the user never wrote. With
    // pointer "/bundles/2/opens/app", a fault at "/apps/0/pid" is reported at
    // "/bundles/2/opens/app/pid"; a message with another start passes unchanged.
    std::string inner = source_.label + ": /apps/0";
    if (message.rfind(inner, 0) == 0) {
      message = source_.label + ": " + pointer + message.substr(inner.size());
    }
    throw SceneError(message);
  }
}

}  // namespace drivane::platform::sim
