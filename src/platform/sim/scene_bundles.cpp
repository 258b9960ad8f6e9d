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
    object(*x, at("opens"));
    b.hasOpens = true;
    b.opens = openAnswer(*x, at("opens"), {});
  }
  model_->bundles.push_back(std::move(b));
}

// What an open request answers: an application that starts, an error text, no answer, or an
// answer with neither; the object may hold `otherKeys` besides.
OpenAnswer SceneBuilder::openAnswer(const json::Value& v, const std::string& o,
                                    std::initializer_list<const char*> otherKeys) const {
  std::vector<std::string> allowed = {"app",   "delay",    "windowsDelay",
                                      "error", "noAnswer", "emptyAnswer"};
  allowed.insert(allowed.end(), otherKeys.begin(), otherKeys.end());
  keysOf(v, o, allowed);
  OpenAnswer answer;
  if (const json::Value* d = v.find("delay")) answer.delay = seconds(*d, childPointer(o, "delay"));
  if (const json::Value* d = v.find("windowsDelay")) {
    answer.windowsDelay = seconds(*d, childPointer(o, "windowsDelay"));
  }
  const json::Value* error = v.find("error");
  const json::Value* noAnswer = v.find("noAnswer");
  const json::Value* emptyAnswer = v.find("emptyAnswer");
  const json::Value* app = v.find("app");
  if ((error != nullptr) + (noAnswer != nullptr) + (emptyAnswer != nullptr) + (app != nullptr) >
      1) {
    fail(o, "give one of \"app\", \"error\", \"noAnswer\" and \"emptyAnswer\"");
  }
  if (error != nullptr) {
    answer.kind = OpenAnswer::Kind::Error;
    answer.error = string(*error, childPointer(o, "error"));
  } else if (noAnswer != nullptr) {
    if (!boolean(*noAnswer, childPointer(o, "noAnswer"))) {
      fail(childPointer(o, "noAnswer"), "expected true");
    }
    answer.kind = OpenAnswer::Kind::NoAnswer;
  } else if (emptyAnswer != nullptr) {
    if (!boolean(*emptyAnswer, childPointer(o, "emptyAnswer"))) {
      fail(childPointer(o, "emptyAnswer"), "expected true");
    }
    answer.kind = OpenAnswer::Kind::Empty;
  } else if (app != nullptr) {
    object(*app, childPointer(o, "app"));
    answer.app = *app;
    checkStartingApp(*app, childPointer(o, "app"));
  }
  return answer;
}

// An open answer for a path that is no bundle of the scene (a plain file, a folder, a path
// that does not exist): without one, such a path answers that there is no such file.
void SceneBuilder::otherOpen(const json::Value& v, const std::string& pointer) {
  object(v, pointer);
  SimBundle entry;
  const json::Value* path = v.find("path");
  if (path == nullptr) fail(childPointer(pointer, "path"), "missing required key \"path\"");
  entry.path = absolutePath(*path, childPointer(pointer, "path"));
  for (const SimBundle& b : model_->bundles) {
    if (b.path == entry.path) {
      fail(childPointer(pointer, "path"), "a bundle's open answer is its own \"opens\"");
    }
  }
  for (const SimBundle& other : model_->otherOpens) {
    if (other.path == entry.path) fail(childPointer(pointer, "path"), "path listed twice");
  }
  entry.opens = openAnswer(v, pointer, {"path"});
  entry.hasOpens = true;
  model_->otherOpens.push_back(std::move(entry));
}

// An application that an open request starts is checked now, on a scene of its own (the
// numbers it lacks are given out when it starts), so that a bad entry fails the load.
void SceneBuilder::checkStartingApp(const json::Value& app, const std::string& pointer) const {
  json::Value entry = app;
  if (entry.find("pid") == nullptr) entry["pid"] = 1;
  if (json::Value* windows = resolvePointer(entry, "/windows"); windows && windows->isArray()) {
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
    std::string inner = source_.label + ": /apps/0";
    if (message.rfind(inner, 0) == 0) {
      message = source_.label + ": " + pointer + message.substr(inner.size());
    }
    throw SceneError(message);
  }
}

}  // namespace drivane::platform::sim
