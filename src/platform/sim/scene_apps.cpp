#include "platform/sim/scene_builder.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

#include "platform/ax_names.h"
#include "platform/sim/json_patch.h"

namespace drivane::platform::sim {
namespace {

// Defaults of actions and settable attributes by role, used when an element gives none.
struct RoleDefaultNames {
  const char* role;
  std::vector<std::string> actions;
  std::vector<std::string> settable;
};
const std::vector<RoleDefaultNames>& roleDefaultNames() {
  static const std::vector<RoleDefaultNames> table = {
      {kAXButtonRole, {kAXPressAction}, {}},
      {kAXCheckBoxRole, {kAXPressAction}, {}},
      {kAXRadioButtonRole, {kAXPressAction}, {}},
      {kAXDisclosureTriangleRole, {kAXPressAction}, {}},
      {kAXMenuItemRole, {kAXPressAction}, {}},
      {kAXMenuButtonRole, {kAXPressAction, kAXShowMenuAction}, {}},
      {kAXPopUpButtonRole, {kAXPressAction, kAXShowMenuAction}, {}},
      {kAXLinkRole, {kAXPressAction}, {}},
      {kAXSliderRole, {kAXIncrementAction, kAXDecrementAction}, {kAXValueAttribute}},
      {kAXTextFieldRole, {}, {kAXValueAttribute, kAXFocusedAttribute, kAXSelectedTextAttribute}},
      {kAXTextAreaRole, {}, {kAXValueAttribute, kAXFocusedAttribute, kAXSelectedTextAttribute}},
      {kAXComboBoxRole, {}, {kAXValueAttribute, kAXFocusedAttribute, kAXSelectedTextAttribute}},
      {kAXSearchFieldRole, {}, {kAXValueAttribute, kAXFocusedAttribute, kAXSelectedTextAttribute}},
      {kAXWindowRole,
       {kAXRaiseAction},
       {kAXPositionAttribute, kAXSizeAttribute, kAXMinimizedAttribute, kAXMainAttribute}},
  };
  return table;
}

// The same as lists that the elements of a role share, built once.
struct RoleDefaults {
  std::string role;
  std::shared_ptr<const ValueArray> actions;
  std::shared_ptr<const SettableNames> settable;        // null: none
  std::shared_ptr<const SettableNames> secureSettable;  // of a secure text field
};

std::shared_ptr<const SettableNames> sharedNames(SettableNames names) {
  if (names.empty()) return nullptr;
  return std::make_shared<const SettableNames>(std::move(names));
}

const std::vector<RoleDefaults>& roleDefaults() {
  static const std::vector<RoleDefaults> table = [] {
    std::vector<RoleDefaults> out;
    for (const RoleDefaultNames& row : roleDefaultNames()) {
      ValueArray actions;
      for (const std::string& name : row.actions) actions.emplace_back(name);
      SettableNames secure = row.settable;
      std::erase(secure, std::string(kAXSelectedTextAttribute));
      out.push_back({row.role, std::make_shared<const ValueArray>(std::move(actions)),
                     sharedNames(row.settable), sharedNames(std::move(secure))});
    }
    return out;
  }();
  return table;
}

// The action list of an element of no role with defaults: empty, and readable.
const std::shared_ptr<const ValueArray>& noActions() {
  static const auto none = std::make_shared<const ValueArray>();
  return none;
}

}  // namespace

void SceneBuilder::app(json::Value& v, const std::string& pointer) {
  object(v, pointer);
  keys(v, pointer,
       {"pid", "bundleId", "name", "bundlePath", "executablePath", "active", "terminated", "policy",
        "manualAccessibility", "axError", "focusedWindow", "focusedElement", "attributes",
        "failing", "windows"});
  auto at = [&](const char* key) { return childPointer(pointer, key); };
  auto owned = std::make_unique<App>();
  App& a = *owned;
  a.pointer = pointer;
  const json::Value* pid = v.find("pid");
  if (pid == nullptr) fail(at("pid"), "missing required key \"pid\"");
  a.info.pid = static_cast<std::int32_t>(
      integer(*pid, at("pid"), 1, std::numeric_limits<std::int32_t>::max()));
  if (model_->appsByPid.count(a.info.pid) != 0) {
    fail(at("pid"), "duplicate pid " + std::to_string(a.info.pid));
  }
  if (const json::Value* x = v.find("bundleId"))
    a.info.bundleIdentifier = string(*x, at("bundleId"));
  if (const json::Value* x = v.find("name")) a.info.localizedName = string(*x, at("name"));
  if (const json::Value* x = v.find("bundlePath")) a.info.bundlePath = string(*x, at("bundlePath"));
  if (const json::Value* x = v.find("executablePath")) {
    a.info.executablePath = string(*x, at("executablePath"));
  }
  a.info.active = boolean(orDefault(v, "active", false), at("active"));
  a.info.terminated = boolean(orDefault(v, "terminated", false), at("terminated"));
  const std::string& policy = string(orDefault(v, "policy", "regular"), at("policy"));
  if (policy == "regular") {
    a.info.activationPolicy = ActivationPolicy::Regular;
  } else if (policy == "accessory") {
    a.info.activationPolicy = ActivationPolicy::Accessory;
  } else if (policy == "prohibited") {
    a.info.activationPolicy = ActivationPolicy::Prohibited;
  } else {
    fail(at("policy"), "expected \"regular\", \"accessory\" or \"prohibited\"");
  }
  a.manualAccessibility =
      boolean(orDefault(v, "manualAccessibility", false), at("manualAccessibility"));
  if (const json::Value* x = v.find("axError")) {
    a.axError = static_cast<std::int32_t>(
        integer(*x, at("axError"), std::numeric_limits<std::int32_t>::min(), 0));
  }
  model_->appsByPid[a.info.pid] = &a;
  json::Value& windows = orDefault(v, "windows", json::Array{});
  array(windows, at("windows"));
  for (std::size_t i = 0; i < windows.asArray().size(); ++i) {
    window(windows.asArray()[i], childPointer(at("windows"), i), a);
  }
  pendingApps_.emplace_back(&a, &v, pointer);
  model_->apps.push_back(std::move(owned));
}

void SceneBuilder::decodeApp(App& a, const json::Value& v, const std::string& pointer) {
  auto at = [&](const char* key) { return childPointer(pointer, key); };
  if (const json::Value* x = v.find("attributes")) {
    object(*x, at("attributes"));
    for (const auto& [name, value] : x->asObject()) {
      a.attributes.push_back(attribute(name, value, childPointer(at("attributes"), name)));
    }
  }
  if (const json::Value* x = v.find("failing")) a.failing = failures(*x, at("failing"));
  if (const json::Value* x = v.find("focusedWindow")) {
    if (!x->isNull()) {
      auto id = integer(*x, at("focusedWindow"), 1, std::numeric_limits<std::uint32_t>::max());
      if (model_->window(static_cast<std::uint32_t>(id)) == nullptr) {
        fail(at("focusedWindow"), "no application window " + std::to_string(id));
      }
      a.focusedWindow = static_cast<std::uint32_t>(id);
    }
  } else {
    for (const auto& w : a.windows) {
      if (!w->minimized) {
        a.focusedWindow = w->id;
        break;
      }
    }
  }
  if (const json::Value* x = v.find("focusedElement")) {
    if (!x->isNull()) {
      const std::string& name = string(*x, at("focusedElement"));
      if (model_->named(name) == nullptr) {
        fail(at("focusedElement"), "no element with id \"" + name + "\"");
      }
      a.focusedElement = name;
    }
  } else {
    // The first element (in scene order) whose focused flag is true.
    std::function<bool(const Node&)> find = [&](const Node& node) {
      for (const auto& attribute : node.c.attributes) {
        if (attribute.name == kAXFocusedAttribute && attribute.value &&
            attribute.value->is<Number>() && attribute.value->get<Number>()->isBoolean &&
            attribute.value->get<Number>()->boolValue()) {
          a.focusedElement = node.c.name;
          return true;
        }
      }
      for (const auto& child : node.c.children) {
        if (child && child->c.parent == &node && find(*child)) return true;
      }
      return false;
    };
    for (const auto& w : a.windows) {
      bool found = false;
      for (const auto& child : w->node->c.children) {
        if (child && child->c.parent == w->node.get() && find(*child)) {
          found = true;
          break;
        }
      }
      if (found) break;
    }
  }
}

void SceneBuilder::window(json::Value& v, const std::string& pointer, App& a) {
  object(v, pointer);
  keys(v, pointer, {"id",           "axWindowId", "title",       "role",
                    "subrole",      "minimized",  "frame",       "layer",
                    "alpha",        "onScreen",   "picture",     "capture",
                    "captureDelay", "attributes", "failing",     "failingActions",
                    "failingSets",  "actions",    "settable",    "batchFails",
                    "dead",         "children",   "focused",     "description",
                    "help",         "identifier", "answerDelay", "shareableContent"});
  auto at = [&](const char* key) { return childPointer(pointer, key); };
  auto owned = std::make_unique<Window>();
  Window& w = *owned;
  w.pointer = pointer;
  w.app = &a;
  const json::Value* id = v.find("id");
  if (id == nullptr) fail(at("id"), "missing required key \"id\"");
  w.id = static_cast<std::uint32_t>(
      integer(*id, at("id"), 1, std::numeric_limits<std::uint32_t>::max()));
  if (model_->windows.count(w.id) != 0)
    fail(at("id"), "duplicate window id " + std::to_string(w.id));
  windowIds_.push_back(w.id);
  w.axWindowId = w.id;
  if (const json::Value* x = v.find("axWindowId")) {
    if (x->isNull()) {
      w.axWindowId.reset();
      w.axWindowError = kAXErrorFailure;
    } else {
      w.axWindowId = static_cast<std::uint32_t>(
          integer(*x, at("axWindowId"), 0, std::numeric_limits<std::uint32_t>::max()));
    }
  }
  if (const json::Value* x = v.find("title")) {
    if (x->isString()) w.title = x->asString();
  }
  w.minimized = boolean(orDefault(v, "minimized", false), at("minimized"));
  w.frame = rect(orDefault(v, "frame", json::Array{100, 100, 800, 600}), at("frame"));
  windowCommon(v, pointer, w.layer, w.alpha, w.onScreen, w.picturePath, w.picture, w.capture,
               w.content);
  model_->windows[w.id] = &w;

  std::string name = std::to_string(w.id);
  w.node = acquire(name, pointer);
  NodeContents& c = w.node->c;
  c.isWindow = true;
  c.pid = a.info.pid;
  c.window = &w;
  c.app = &a;
  orDefault(v, "role", kAXWindowRole);
  orDefault(v, "subrole", kAXStandardWindowSubrole);
  pendingNodes_.emplace_back(w.node.get(), &v);
  children(v, pointer, *w.node, name);
  a.windows.push_back(std::move(owned));
}

void SceneBuilder::children(const json::Value& v, const std::string& pointer, Node& parent,
                            const std::string& path) {
  const json::Value* list = v.find("children");
  if (list == nullptr) return;
  std::string at = childPointer(pointer, "children");
  array(*list, at);
  parent.c.children.reserve(list->asArray().size());
  for (std::size_t i = 0; i < list->asArray().size(); ++i) {
    element(list->asArray()[i], childPointer(at, i), parent, path + "/" + std::to_string(i));
  }
}

void SceneBuilder::element(const json::Value& v, const std::string& pointer, Node& parent,
                           const std::string& path) {
  object(v, pointer);
  if (const json::Value* ref = v.find("ref")) {
    keys(v, pointer, {"ref"});
    // The slot is filled in the second pass, once every element exists.
    pendingRefs_.emplace_back(&parent, parent.c.children.size(),
                              string(*ref, childPointer(pointer, "ref")),
                              childPointer(pointer, "ref"));
    parent.c.children.emplace_back();
    return;
  }
  keys(v, pointer, {"id",         "role",        "subrole",    "title",          "description",
                    "value",      "placeholder", "focused",    "enabled",        "selected",
                    "expanded",   "help",        "identifier", "frame",          "actions",
                    "settable",   "attributes",  "failing",    "failingActions", "failingSets",
                    "batchFails", "dead",        "children",   "onPress",        "answerDelay"});
  std::string name = path;
  if (const json::Value* id = v.find("id")) {
    name = string(*id, childPointer(pointer, "id"));
    if (name.empty()) fail(childPointer(pointer, "id"), "an id is not empty");
  }
  auto node = acquire(name, pointer);
  NodeContents& c = node->c;
  c.pid = parent.c.pid;
  c.slot = static_cast<std::uint32_t>(parent.c.children.size());
  c.parent = &parent;
  c.window = parent.c.window;
  c.app = parent.c.app;
  pendingNodes_.emplace_back(node.get(), &v);
  parent.c.children.push_back(node);
  children(v, pointer, *node, path);
}

void SceneBuilder::decodeNode(Node& node, const json::Value& v) {
  NodeContents& c = node.c;
  std::string pointer;
  auto at = [&](const char* key) {
    if (pointer.empty()) pointer = definitionPointer(node);
    return childPointer(pointer, key);
  };
  auto put = [&](StoredAttribute attribute) {
    for (auto& existing : c.attributes) {
      if (existing.name == attribute.name) {
        existing = std::move(attribute);
        return;
      }
    }
    c.attributes.push_back(std::move(attribute));
  };
  // Room for every attribute at once: most elements have two or three.
  const json::Value* given = v.find("attributes");
  std::size_t count = given != nullptr && given->isObject() ? given->asObject().size() : 0;
  for (const auto& entry : v.asObject()) {
    for (const Shorthand& s : kShorthands) {
      if (entry.first == std::string_view(s.key)) ++count;
    }
  }
  c.attributes.reserve(count);
  for (const Shorthand& s : kShorthands) {
    if (const json::Value* x = v.find(s.key)) {
      std::optional<StoredAttribute> plain = plainAttribute(s.attribute, *x);
      put(plain ? std::move(*plain) : attribute(s.attribute, *x, at(s.key)));
    }
  }
  if (const json::Value* x = given) {
    object(*x, at("attributes"));
    for (const auto& [name, value] : x->asObject()) {
      put(attribute(name, value, childPointer(at("attributes"), name)));
    }
  }
  for (const auto& attribute : c.attributes) {
    if (attribute.name == kAXRoleAttribute && attribute.value &&
        attribute.value->is<std::string>()) {
      c.role = *attribute.value->get<std::string>();
    }
    if (attribute.name == kAXSubroleAttribute && attribute.value &&
        attribute.value->is<std::string>()) {
      c.subrole = *attribute.value->get<std::string>();
    }
  }
  if (!c.isWindow) {
    if (const json::Value* x = v.find("frame")) {
      std::optional<Rect> plain = plainRect(*x);
      c.frame = plain ? *plain : rect(*x, at("frame"));
    }
  }
  const RoleDefaults* defaults = nullptr;
  for (const auto& row : roleDefaults()) {
    if (c.role == row.role) defaults = &row;
  }
  if (const json::Value* x = v.find("actions")) {
    // Members of any kind: a real interface may list something that names no action.
    if (!x->isNull()) {
      array(*x, at("actions"));
      Value list = typed(*x, at("actions"));
      c.actions = std::make_shared<const ValueArray>(std::move(std::get<ValueArray>(list.data)));
    }
  } else {
    c.actions = defaults != nullptr ? defaults->actions : noActions();
  }
  if (const json::Value* x = v.find("settable")) {
    c.settable = sharedNames(strings(*x, at("settable")));
  } else if (defaults != nullptr) {
    c.settable =
        c.subrole == kAXSecureTextFieldSubrole ? defaults->secureSettable : defaults->settable;
  }
  if (const json::Value* x = v.find("failing")) c.extra().failing = failures(*x, at("failing"));
  if (const json::Value* x = v.find("failingActions")) {
    c.extra().failingActions = failures(*x, at("failingActions"));
  }
  if (const json::Value* x = v.find("failingSets")) {
    c.extra().failingSets = failures(*x, at("failingSets"));
  }
  if (const json::Value* x = v.find("batchFails")) c.batchFails = boolean(*x, at("batchFails"));
  if (const json::Value* x = v.find("dead")) c.dead = boolean(*x, at("dead"));
  if (const json::Value* x = v.find("answerDelay")) {
    c.extra().answerDelay = seconds(*x, at("answerDelay"));
  }
  if (const json::Value* x = v.find("onPress")) {
    // Checked when it is applied, against the scene as it is then.
    if (!x->isArray() && !x->isObject()) {
      fail(at("onPress"), "expected a JSON Patch (an array of operations, or one operation)");
    }
    c.extra().onPress = *x;
  }
}

void SceneBuilder::otherWindow(json::Value& v, const std::string& pointer) {
  object(v, pointer);
  keys(v, pointer,
       {"number", "ownerPid", "ownerName", "name", "layer", "alpha", "bounds", "onScreen",
        "picture", "capture", "captureDelay", "shareableContent"});
  auto at = [&](const char* key) { return childPointer(pointer, key); };
  OtherWindow w;
  const json::Value* number = v.find("number");
  if (number == nullptr) fail(at("number"), "missing required key \"number\"");
  auto id = static_cast<std::uint32_t>(
      integer(*number, at("number"), 1, std::numeric_limits<std::uint32_t>::max()));
  if (model_->windows.count(id) != 0 ||
      std::find(otherIds_.begin(), otherIds_.end(), id) != otherIds_.end()) {
    fail(at("number"), "duplicate window id " + std::to_string(id));
  }
  otherIds_.push_back(id);
  windowIds_.push_back(id);
  w.info.number = id;
  if (const json::Value* x = v.find("ownerPid")) {
    w.info.ownerPid = integer(*x, at("ownerPid"), std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max());
  }
  if (const json::Value* x = v.find("ownerName")) w.info.ownerName = string(*x, at("ownerName"));
  if (const json::Value* x = v.find("name")) w.info.name = string(*x, at("name"));
  if (const json::Value* x = v.find("bounds")) w.info.bounds = rect(*x, at("bounds"));
  windowCommon(v, pointer, w.info.layer, w.info.alpha, w.onScreen, w.picturePath, w.picture,
               w.capture, w.content);
  model_->otherWindows.push_back(std::move(w));
}

}  // namespace drivane::platform::sim
