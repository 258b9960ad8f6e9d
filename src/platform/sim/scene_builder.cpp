/*
 * Drives the making of a Model from a scene's JSON and supplies the checks and readers that its
 * steps share. The run has a fixed order: windows and nodes are created first, then references,
 * node contents, application details and the window stack are settled by looking up what exists.
 * Readers take a value together with its JSON pointer, and a mismatch ends the run with a
 * SceneError naming that place. The builder owns the model until run hands it out.
 */
#include "platform/sim/scene_builder.h"

#include <algorithm>
#include <limits>

#include "platform/platform_factory.h"
#include "platform/sim/json_patch.h"

namespace drivane::platform::sim {
namespace {

std::string where(const std::string& pointer) {
  return pointer.empty() ? "(top level)" : pointer;
}

}  // namespace

SceneBuilder::SceneBuilder(const SceneSource& source, const Model* previous, bool reuse)
    : source_(source), previous_(previous), reuse_(reuse), model_(std::make_unique<Model>()) {}

// A model left half-built by an error may hold reference cycles between its new nodes.
SceneBuilder::~SceneBuilder() {
  // After a successful run the model has been moved out and there is nothing to retire. The
  // previous model is passed along because acquire may have placed some of its nodes in the new
  // one.
  if (model_) retireNodes(*model_, previous_);
}

std::unique_ptr<Model> SceneBuilder::run(json::Value& scene) {
  if (!scene.isObject()) fail("", "a scene is a JSON object");
  keys(scene, "",
       {"system", "screens", "apps", "otherWindows", "windowStack", "bundles", "openAnswers"});
  system(scene[std::string_view("system")], "/system");
  screens(scene[std::string_view("screens")], "/screens");
  json::Value& apps = orDefault(scene, "apps", json::Array{});
  array(apps, "/apps");
  for (std::size_t i = 0; i < apps.asArray().size(); ++i) {
    app(apps.asArray()[i], childPointer("/apps", i));
  }
  json::Value& others = orDefault(scene, "otherWindows", json::Array{});
  array(others, "/otherWindows");
  for (std::size_t i = 0; i < others.asArray().size(); ++i) {
    otherWindow(others.asArray()[i], childPointer("/otherWindows", i));
  }
  json::Value& bundles = orDefault(scene, "bundles", json::Array{});
  array(bundles, "/bundles");
  for (std::size_t i = 0; i < bundles.asArray().size(); ++i) {
    bundle(bundles.asArray()[i], childPointer("/bundles", i));
  }
  // Unlike the lists above, an absent "openAnswers" is not added to the scene.
  if (const json::Value* answers = scene.find("openAnswers")) {
    array(*answers, "/openAnswers");
    for (std::size_t i = 0; i < answers->asArray().size(); ++i) {
      otherOpen(answers->asArray()[i], childPointer("/openAnswers", i));
    }
  }
  // Second pass: references and values may name any element of the scene.
  for (auto& [parent, index, name, pointer] : pendingRefs_) {
    Node* target = model_->named(name);
    if (target == nullptr) fail(pointer, "no element with id \"" + name + "\"");
    // The child is the very node defined elsewhere, not a copy, and its own parent and slot remain
    // those of its definition. A reference to an ancestor closes a cycle of shared pointers, which
    // reference counting alone would not free.
    parent->c.children[index] = model_->nodes.at(target->c.name);
  }
  for (auto& [node, definition] : pendingNodes_) decodeNode(*node, *definition);
  for (auto& [app, definition, pointer] : pendingApps_) decodeApp(*app, *definition, pointer);
  stack(scene, "/windowStack");
  return std::move(model_);
}

// Throws in every case, and callers depend on that: app, for one, dereferences the pid right after
// its check. A message reads like "label: /apps/0/pid: duplicate pid 7".
void SceneBuilder::fail(const std::string& pointer, const std::string& what) const {
  throw SceneError(source_.label + ": " + where(pointer) + ": " + what);
}

// Returns the first member with the key, or appends the fallback and returns that. A member given
// as null counts as present and is returned as it is, so the reader that follows rejects it if
// null is not allowed.
json::Value& SceneBuilder::orDefault(json::Value& object, std::string_view key,
                                     json::Value fallback) {
  for (auto& [k, v] : object.asObject()) {
    if (k == key) return v;
  }
  object.asObject().emplace_back(std::string(key), std::move(fallback));
  return object.asObject().back().second;
}

// The first key outside the list fails, under its own pointer. "comment" is accepted in any object
// checked here and need not be listed.
void SceneBuilder::keys(const json::Value& object, const std::string& pointer,
                        std::initializer_list<std::string_view> allowed) const {
  for (const auto& entry : object.asObject()) {
    const std::string& key = entry.first;
    if (key == "comment") continue;
    bool known = std::any_of(allowed.begin(), allowed.end(),
                             [&](std::string_view name) { return key == name; });
    if (!known) fail(childPointer(pointer, key), "unknown key \"" + key + "\"");
  }
}

void SceneBuilder::keysOf(const json::Value& object, const std::string& pointer,
                          const std::vector<std::string>& allowed) const {
  for (const auto& [key, value] : object.asObject()) {
    if (key == "comment") continue;
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      fail(childPointer(pointer, key), "unknown key \"" + key + "\"");
    }
  }
}

void SceneBuilder::object(const json::Value& v, const std::string& pointer) const {
  if (!v.isObject()) fail(pointer, "expected an object");
}

void SceneBuilder::array(const json::Value& v, const std::string& pointer) const {
  if (!v.isArray()) fail(pointer, "expected an array");
}

// The reference points into the JSON value, so it lasts only as long as that value stays
// unchanged.
const std::string& SceneBuilder::string(const json::Value& v, const std::string& pointer) const {
  if (!v.isString()) fail(pointer, "expected a string");
  return v.asString();
}

bool SceneBuilder::boolean(const json::Value& v, const std::string& pointer) const {
  if (!v.isBool()) fail(pointer, "expected true or false");
  return v.asBool();
}

double SceneBuilder::number(const json::Value& v, const std::string& pointer) const {
  if (!v.isNumber()) fail(pointer, "expected a number");
  return v.asDouble();
}

// Both bounds are included: from 1 to 10, 10 passes and 0 fails. Only the Int kind is accepted;
// UInt is reported as out of range whatever the bounds, and a value stored as floating point fails
// even when it is whole.
std::int64_t SceneBuilder::integer(const json::Value& v, const std::string& pointer,
                                   std::int64_t min, std::int64_t max) const {
  if (v.type() == json::Value::Type::Int) {
    std::int64_t i = v.asInt();
    if (i < min || i > max) {
      fail(pointer,
           "expected an integer from " + std::to_string(min) + " to " + std::to_string(max));
    }
    return i;
  }
  if (v.type() == json::Value::Type::UInt) fail(pointer, "integer out of range");
  fail(pointer, "expected an integer");
}

double SceneBuilder::seconds(const json::Value& v, const std::string& pointer) const {
  double s = number(v, pointer);
  if (s < 0) fail(pointer, "expected a number of seconds, at least 0");
  return s;
}

// A wrong length is reported for the array as a whole, with `what` completing the message, while a
// member that is not a number is reported under its own index.
std::vector<double> SceneBuilder::numbers(const json::Value& v, const std::string& pointer,
                                          std::size_t count, const char* what) const {
  if (!v.isArray() || v.asArray().size() != count) fail(pointer, std::string("expected ") + what);
  std::vector<double> out;
  for (std::size_t i = 0; i < count; ++i) {
    const json::Value& item = v.asArray()[i];
    if (!item.isNumber()) fail(childPointer(pointer, i), "expected a number");
    out.push_back(item.asDouble());
  }
  return out;
}

Rect SceneBuilder::rect(const json::Value& v, const std::string& pointer) const {
  // Read in place: nearly every element has a frame.
  if (!v.isArray() || v.asArray().size() != 4) fail(pointer, "expected [x, y, width, height]");
  double n[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const json::Value& item = v.asArray()[i];
    if (!item.isNumber()) fail(childPointer(pointer, i), "expected a number");
    n[i] = item.asDouble();
  }
  // Zero sizes pass, and x and y may be negative, as they are on a screen to the left of the main
  // one.
  if (n[2] < 0 || n[3] < 0) fail(pointer, "width and height must not be negative");
  return Rect{{n[0], n[1]}, {n[2], n[3]}};
}

Point SceneBuilder::point(const json::Value& v, const std::string& pointer) const {
  auto n = numbers(v, pointer, 2, "[x, y]");
  return Point{n[0], n[1]};
}

std::vector<std::string> SceneBuilder::strings(const json::Value& v,
                                               const std::string& pointer) const {
  array(v, pointer);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < v.asArray().size(); ++i) {
    out.push_back(string(v.asArray()[i], childPointer(pointer, i)));
  }
  return out;
}

// Trailing slashes are dropped so that "/Applications/" and "/Applications" give the same string;
// "/" stays as it is.
std::string SceneBuilder::absolutePath(const json::Value& v, const std::string& pointer) const {
  std::string path = string(v, pointer);
  if (path.empty() || path[0] != '/') fail(pointer, "expected an absolute path");
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Gives the new model a node under `name`, or null when the name is taken, which callers report as
// a duplicate. With reuse on, a node of the previous model that is still alive is emptied and
// taken over, so holders of that node see the new contents. The previous model shares it and loses
// the old contents at once.
const std::shared_ptr<Node>* SceneBuilder::acquire(const std::string& name) {
  if (model_->nodes.find(name) != nullptr) return nullptr;
  std::shared_ptr<Node> node;
  if (reuse_ && previous_ != nullptr) {
    const std::shared_ptr<Node>* held = previous_->nodes.find(name);
    if (held != nullptr && (*held)->alive) {
      node = *held;
      node->c = NodeContents{};
    }
  }
  if (!node) node = std::make_shared<Node>();
  // Must come before add, which files the node under this name. For a reused node it also restores
  // the name that the reset cleared, so the previous index still matches.
  node->c.name = name;
  return model_->nodes.add(std::move(node));
}

void SceneBuilder::stack(json::Value& scene, const std::string& pointer) {
  // Default order: higher layers in front, then scene order.
  struct Entry {
    std::uint32_t id;
    std::int64_t layer;
  };
  std::vector<Entry> all;
  for (const auto& a : model_->apps) {
    for (const auto& w : a->windows) all.push_back({w->id, stackingLayer(w->layer)});
  }
  // Added after the application windows, so on an equal layer these lie behind them.
  for (const auto& w : model_->otherWindows)
    all.push_back({*w.info.number, stackingLayer(w.info.layer)});
  // A stable sort, so windows on one layer keep the order in which they were collected.
  std::stable_sort(all.begin(), all.end(),
                   [](const Entry& x, const Entry& y) { return x.layer > y.layer; });
  std::vector<std::uint32_t> order;
  if (const json::Value* given = scene.find("windowStack")) {
    array(*given, pointer);
    for (std::size_t i = 0; i < given->asArray().size(); ++i) {
      std::string at = childPointer(pointer, i);
      auto id = static_cast<std::uint32_t>(
          integer(given->asArray()[i], at, 1, std::numeric_limits<std::uint32_t>::max()));
      if (std::find(windowIds_.begin(), windowIds_.end(), id) == windowIds_.end()) {
        fail(at, "no window " + std::to_string(id));
      }
      if (std::find(order.begin(), order.end(), id) != order.end()) {
        fail(at, "window " + std::to_string(id) + " is listed twice");
      }
      order.push_back(id);
    }
  }
  // Windows that "windowStack" leaves out follow in the default order: with 1, 2 and 3 on one
  // layer and [3] given, the result is 3, 1, 2.
  for (const Entry& e : all) {
    if (std::find(order.begin(), order.end(), e.id) == order.end()) order.push_back(e.id);
  }
  model_->stack = std::move(order);
}

}  // namespace drivane::platform::sim
