/*
 * Builds the applications, windows and elements of a model from the scene's JSON. A first pass
 * (app, window, children, element) creates the nodes and their tree and queues each definition;
 * once the names exist, decodeNode and decodeApp work through the queues and fill in attributes,
 * actions and focus. The queues hold addresses of JSON values, so those values must stay in place
 * until then. Nodes are decoded before applications, because decodeApp takes its default focused
 * element from what decodeNode noted in focused_.
 */
#include "platform/sim/scene_builder.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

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

// Null stands for an empty list, so roles with nothing settable, such as buttons, need no list
// object at all.
std::shared_ptr<const SettableNames> sharedNames(SettableNames names) {
  if (names.empty()) return nullptr;
  return std::make_shared<const SettableNames>(std::move(names));
}

// Turns the rows of names into immutable lists on the first call. Elements of a role then share
// one list by reference count, so a list must not be altered for the sake of a single element.
const std::vector<RoleDefaults>& roleDefaults() {
  static const std::vector<RoleDefaults> table = [] {
    std::vector<RoleDefaults> out;
    for (const RoleDefaultNames& row : roleDefaultNames()) {
      ValueArray actions;
      for (const std::string& name : row.actions) actions.emplace_back(name);
      SettableNames secure = row.settable;
      // For a text field this leaves value and focused. In a row without selected text nothing is
      // erased, and both lists hold the same names.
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

// Finds a key among a fixed list, by its length first: the loader looks up every key of every
// element, and a scene may hold a hundred thousand of them.
constexpr int kNotAKey = -1;
class KeyTable {
 public:
  // Keys are kept as views, not copies, so the text they point to must outlive the table.
  KeyTable(std::initializer_list<std::pair<std::string_view, int>> keys) {
    for (const auto& [key, number] : keys) add(key, number);
  }
  void add(std::string_view key, int number) { byLength_[bucket(key)].emplace_back(key, number); }
  // The number given with the key, or kNotAKey.
  int find(std::string_view key) const {
    // Looking up "role" compares it only with keys of length 4, such as "help" and "dead", and the
    // first letter already rules those out. An empty key goes to bucket 0, which is empty as long
    // as no empty key is added, so front() is not reached for it.
    for (const auto& [name, number] : byLength_[bucket(key)]) {
      if (name.front() == key.front() && name == key) return number;
    }
    return kNotAKey;
  }

 private:
  static constexpr std::size_t kBuckets = 32;  // the last one takes every longer key
  // Length 4 gives bucket 4; lengths 31 and 40 both give bucket 31.
  static std::size_t bucket(std::string_view key) { return std::min(key.size(), kBuckets - 1); }
  std::vector<std::pair<std::string_view, int>> byLength_[kBuckets];
};

// The keys an element may have.
enum : int { kKnownKey = 0, kRefKey, kIdKey };
// Only "ref" and "id" matter while the tree is being built. The others share one number, which
// merely says that the key is allowed; their values are checked later.
const KeyTable& elementKeys() {
  static const KeyTable table = {
      {"comment", kKnownKey},     {"ref", kRefKey},          {"id", kIdKey},
      {"role", kKnownKey},        {"subrole", kKnownKey},    {"title", kKnownKey},
      {"description", kKnownKey}, {"value", kKnownKey},      {"placeholder", kKnownKey},
      {"focused", kKnownKey},     {"enabled", kKnownKey},    {"selected", kKnownKey},
      {"expanded", kKnownKey},    {"help", kKnownKey},       {"identifier", kKnownKey},
      {"frame", kKnownKey},       {"actions", kKnownKey},    {"settable", kKnownKey},
      {"attributes", kKnownKey},  {"failing", kKnownKey},    {"failingActions", kKnownKey},
      {"failingSets", kKnownKey}, {"batchFails", kKnownKey}, {"dead", kKnownKey},
      {"children", kKnownKey},    {"onPress", kKnownKey},    {"answerDelay", kKnownKey},
  };
  return table;
}

// The keys decodeNode reads: the shorthands first, in their order, then the others.
constexpr int kShorthandCount = static_cast<int>(std::size(kShorthands));
// These numbers are also indexes into the `given` array of decodeNode, whose size is kDecodedKeys,
// so a new key belongs before that last entry. If there were 10 shorthands, they would take 0 to
// 9, kAttributesKey would be 10, kFrameKey 11 and kDecodedKeys 21.
enum : int {
  kAttributesKey = kShorthandCount,
  kFrameKey,
  kActionsKey,
  kSettableKey,
  kFailingKey,
  kFailingActionsKey,
  kFailingSetsKey,
  kBatchFailsKey,
  kDeadKey,
  kAnswerDelayKey,
  kOnPressKey,
  kDecodedKeys
};
const KeyTable& decodedKeys() {
  static const KeyTable table = [] {
    KeyTable out = {
        {"attributes", kAttributesKey},
        {"frame", kFrameKey},
        {"actions", kActionsKey},
        {"settable", kSettableKey},
        {"failing", kFailingKey},
        {"failingActions", kFailingActionsKey},
        {"failingSets", kFailingSetsKey},
        {"batchFails", kBatchFailsKey},
        {"dead", kDeadKey},
        {"answerDelay", kAnswerDelayKey},
        {"onPress", kOnPressKey},
    };
    // Shorthand k gets the number k, so given[k] and kShorthands[k] concern the same key in
    // decodeNode.
    for (int k = 0; k < kShorthandCount; ++k) out.add(kShorthands[k].key, k);
    return out;
  }();
  return table;
}

}  // namespace

// First pass for one application: reads its plain settings, registers it by pid and builds its
// windows. The keys "attributes", "failing", "focusedWindow" and "focusedElement" are only
// recognised here and left to decodeApp, since the focus may name a window or element that does
// not exist yet. The pid is required, from 1 to 2147483647, and unique in the scene.
void SceneBuilder::app(json::Value& v, const std::string& pointer) {
  object(v, pointer);
  keys(v, pointer,
       {"pid", "bundleId", "name", "bundlePath", "executablePath", "active", "terminated", "policy",
        "manualAccessibility", "axError", "focusedWindow", "focusedElement", "attributes",
        "failing", "windows"});
  auto at = [&](const char* key) { return childPointer(pointer, key); };
  auto owned = std::make_unique<App>();
  // Moving `owned` into the model at the end passes on the pointer and leaves the object where it
  // is. The pid map, the windows and pendingApps_ all keep this address.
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
  // orDefault also writes a missing key into the JSON, so the scene document ends up holding the
  // value in force.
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
    // Accessibility error codes are zero for success and negative for failures, hence the upper
    // bound of 0.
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

// Second pass for one application, run when the windows are registered and the nodes decoded. For
// both focus keys there are three cases: a value must name something in the model, null means no
// focus and skips the default, and an absent key picks a default.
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
    // The first window in definition order that is not minimized: of 10 (minimized), 11 and 12 it
    // is 11. If all are minimized, or there are none, nothing is assigned.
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
    // The first element (in scene order) whose focused flag is true, noted while decoding.
    for (const auto& [app, node] : focused_) {
      // decodeNode notes at most one element per application, so the first match is the only one.
      if (app == &a) {
        a.focusedElement = node->c.name;
        break;
      }
    }
  }
}

// Builds a window, the node that represents it in the element tree, and then the elements below
// it. The node is named by the window id in decimal: window 42 becomes "42", and its first child,
// if it gives no id, "42/0".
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
  // Checks against application windows only. The other windows are read after the applications,
  // and otherWindow compares their numbers with this map.
  if (model_->windows.count(w.id) != 0)
    fail(at("id"), "duplicate window id " + std::to_string(w.id));
  // Collected from application windows and other windows alike; stack checks the ids in
  // "windowStack" against this list.
  windowIds_.push_back(w.id);
  w.axWindowId = w.id;
  // An absent key keeps the window's own id, null leaves no id and records kAXErrorFailure, and a
  // number replaces the id. Here 0 is accepted, unlike for "id".
  if (const json::Value* x = v.find("axWindowId")) {
    if (x->isNull()) {
      w.axWindowId.reset();
      w.axWindowError = kAXErrorFailure;
    } else {
      w.axWindowId = static_cast<std::uint32_t>(
          integer(*x, at("axWindowId"), 0, std::numeric_limits<std::uint32_t>::max()));
    }
  }
  // A title of another kind is no fault here; the window's own title then just keeps its initial
  // value.
  if (const json::Value* x = v.find("title")) {
    if (x->isString()) w.title = x->asString();
  }
  w.minimized = boolean(orDefault(v, "minimized", false), at("minimized"));
  w.frame = rect(orDefault(v, "frame", json::Array{100, 100, 800, 600}), at("frame"));
  windowCommon(v, pointer, w.layer, w.alpha, w.onScreen, w.picturePath, w.picture, w.capture,
               w.content);
  model_->windows[w.id] = &w;

  std::string name = std::to_string(w.id);
  // Window names share one index with element ids, so an earlier element with the id "42" makes
  // window 42 fail here.
  const std::shared_ptr<Node>* node = acquire(name);
  if (node == nullptr) fail(pointer, "duplicate id \"" + name + "\"");
  w.node = *node;
  NodeContents& c = w.node->c;
  c.isWindow = true;
  c.pid = a.info.pid;
  c.window = &w;
  c.app = &a;
  // The defaults are written into the definition itself, so that the second pass, which reads the
  // same JSON, meets them as if the scene had given them.
  orDefault(v, "role", kAXWindowRole);
  orDefault(v, "subrole", kAXStandardWindowSubrole);
  // Queued ahead of its children, as element does too, so that the second pass decodes parents
  // before children and siblings in order. The choice of the default focused element depends on
  // that.
  pendingNodes_.emplace_back(w.node.get(), &v);
  children(v, *w.node, name);
  a.windows.push_back(std::move(owned));
}

// Builds the elements listed in `v` below `parent`, calling element, which calls back here for the
// next level. Paths follow positions even where an element has an id: the first child of the
// element at "42/1" is "42/1/0", whatever id its parent gave. A reference uses up a position as
// well.
void SceneBuilder::children(const json::Value& v, Node& parent, const std::string& path) {
  const json::Value* list = v.find("children");
  if (list == nullptr) return;
  if (!list->isArray()) array(*list, childPointer(definitionPointer(parent), "children"));
  parent.c.children.reserve(list->asArray().size());
  std::string childPath = path;
  childPath.push_back('/');
  const std::size_t stem = childPath.size();
  for (std::size_t i = 0; i < list->asArray().size(); ++i) {
    // One string serves all the siblings: it is cut back to the stem, "42/" for window 42, and
    // gets the next index. Deeper levels extend a copy of their own.
    childPath.resize(stem);
    childPath += std::to_string(i);
    element(list->asArray()[i], parent, childPath);
  }
}

// An element's place in the scene is the slot after the last child its parent has so far; its
// JSON pointer is made only when a fault has to name it.
void SceneBuilder::element(const json::Value& v, Node& parent, const std::string& path) {
  const std::size_t slot = parent.c.children.size();
  std::string pointerText;
  auto pointer = [&]() -> const std::string& {
    if (pointerText.empty()) {
      pointerText = childPointer(childPointer(definitionPointer(parent), "children"), slot);
    }
    return pointerText;
  };
  // Tested here first so that the pointer text is not built for a valid element; the same goes for
  // the id below.
  if (!v.isObject()) object(v, pointer());
  // One pass over the keys: each checked against the element keys, "ref" and "id" taken at their
  // first appearance.
  const json::Value* ref = nullptr;
  const json::Value* id = nullptr;
  // Only remembered during the pass and reported after the "ref" case, because an element with
  // "ref" has a stricter check of its own that allows nothing besides "ref" and "comment".
  const json::Object::value_type* unknown = nullptr;
  for (const auto& entry : v.asObject()) {
    switch (elementKeys().find(entry.first)) {
      case kNotAKey:
        if (unknown == nullptr) unknown = &entry;
        break;
      case kRefKey:
        if (ref == nullptr) ref = &entry.second;
        break;
      case kIdKey:
        if (id == nullptr) id = &entry.second;
        break;
      default:
        break;
    }
  }
  if (ref != nullptr) {
    keys(v, pointer(), {"ref"});
    // The slot is filled in the second pass, once every element exists.
    std::string at = childPointer(pointer(), "ref");
    pendingRefs_.emplace_back(&parent, slot, string(*ref, at), at);
    // The empty entry holds the place, so later siblings keep the index they have in the JSON: in
    // a list of element, reference, element, the last one still gets slot 2.
    parent.c.children.emplace_back();
    return;
  }
  if (unknown != nullptr) {
    fail(childPointer(pointer(), unknown->first), "unknown key \"" + unknown->first + "\"");
  }
  // Without an id the path serves as the name. Both kinds share one index, so an id spelled like
  // another element's path counts as a duplicate.
  const std::string* name = &path;
  if (id != nullptr) {
    if (!id->isString()) string(*id, childPointer(pointer(), "id"));
    name = &id->asString();
    if (name->empty()) fail(childPointer(pointer(), "id"), "an id is not empty");
  }
  const std::shared_ptr<Node>* node = acquire(*name);
  if (node == nullptr) fail(pointer(), "duplicate id \"" + *name + "\"");
  Node& made = **node;
  NodeContents& c = made.c;
  // Pid, window and application come from the parent, so they pass down from the window's node
  // through the whole subtree.
  c.pid = parent.c.pid;
  c.slot = static_cast<std::uint32_t>(slot);
  c.parent = &parent;
  c.window = parent.c.window;
  c.app = parent.c.app;
  pendingNodes_.emplace_back(&made, &v);
  parent.c.children.push_back(*node);
  children(v, made, path);
}

// Second pass for one node. Attributes are stored first, because role, subrole and focus are then
// read from the stored attributes, whether they came from a shorthand or from "attributes", and
// the role in turn selects the default actions and settable names. When a key is repeated, its
// first appearance counts.
void SceneBuilder::decodeNode(Node& node, const json::Value& v) {
  NodeContents& c = node.c;
  std::string pointer;
  // The node's JSON pointer is worked out at the first call and kept, so a node whose values all
  // take the plain route never pays for it.
  auto at = [&](const char* key) {
    if (pointer.empty()) pointer = definitionPointer(node);
    return childPointer(pointer, key);
  };
  // Replaces an attribute of the same name, so an entry under "attributes" wins over the shorthand
  // for it, and the list never gets a second attribute of that name from here.
  auto put = [&](StoredAttribute attribute) {
    for (auto& existing : c.attributes) {
      if (existing.name == attribute.name) {
        existing = std::move(attribute);
        return;
      }
    }
    c.attributes.push_back(std::move(attribute));
  };
  // The keys read here, each at its first appearance, found in one pass.
  const json::Value* given[kDecodedKeys] = {};
  std::size_t count = 0;
  for (const auto& [key, value] : v.asObject()) {
    int k = decodedKeys().find(key);
    if (k == kNotAKey) continue;
    if (k < kShorthandCount) ++count;
    if (given[k] == nullptr) given[k] = &value;
  }
  // Room for every attribute at once: most elements have two or three.
  const json::Value* attributes = given[kAttributesKey];
  // An upper bound: two shorthands and three entries reserve room for five, though an entry may
  // replace a shorthand. A value that is not an object is passed over here and rejected below.
  if (attributes != nullptr && attributes->isObject()) count += attributes->asObject().size();
  c.attributes.reserve(count);
  // The shorthands give different attributes, so they need no check for one given before.
  for (int k = 0; k < kShorthandCount; ++k) {
    if (const json::Value* x = given[k]) {
      const Shorthand& s = kShorthands[k];
      // The plain route is tried first and needs no pointer. Only when it yields nothing does the
      // general one run, with the pointer for its error messages.
      std::optional<StoredAttribute> plain = plainAttribute(s.attribute, *x);
      c.attributes.push_back(plain ? std::move(*plain) : attribute(s.attribute, *x, at(s.key)));
    }
  }
  if (const json::Value* x = attributes) {
    object(*x, at("attributes"));
    for (const auto& [name, value] : x->asObject()) {
      put(attribute(name, value, childPointer(at("attributes"), name)));
    }
  }
  bool focused = false;
  for (const auto& attribute : c.attributes) {
    if (attribute.name == std::string_view(kAXRoleAttribute) && attribute.value &&
        attribute.value->is<std::string>()) {
      c.role = *attribute.value->get<std::string>();
    }
    if (attribute.name == std::string_view(kAXSubroleAttribute) && attribute.value &&
        attribute.value->is<std::string>()) {
      c.subrole = *attribute.value->get<std::string>();
    }
    // The value must be a boolean holding true; a number that is not marked as boolean does not
    // count as focus.
    if (attribute.name == std::string_view(kAXFocusedAttribute) && attribute.value &&
        attribute.value->is<Number>() && attribute.value->get<Number>()->isBoolean &&
        attribute.value->get<Number>()->boolValue()) {
      focused = true;
    }
  }
  // Nodes are decoded in scene order (windows and elements in the order they are defined), so
  // the first one noted is the one an application with no "focusedElement" focuses.
  if (focused && !c.isWindow &&
      std::none_of(focused_.begin(), focused_.end(),
                   [&](const auto& noted) { return noted.first == c.app; })) {
    focused_.emplace_back(c.app, &node);
  }
  // A window's frame was already read into its Window during the first pass.
  if (!c.isWindow) {
    if (const json::Value* x = given[kFrameKey]) {
      std::optional<Rect> plain = plainRect(*x);
      c.frame = plain ? *plain : rect(*x, at("frame"));
    }
  }
  // Stays null for a role without a row and for an element without a role; such an element gets
  // the empty action list and no default settable names.
  const RoleDefaults* defaults = nullptr;
  for (const auto& row : roleDefaults()) {
    if (c.role == row.role) {
      defaults = &row;
      break;
    }
  }
  // A given array replaces the role's defaults, even when it is empty. Null leaves c.actions
  // unassigned, which differs from an empty list, and only an absent key takes the defaults.
  if (const json::Value* x = given[kActionsKey]) {
    // Members of any kind: a real interface may list something that names no action.
    if (!x->isNull()) {
      array(*x, at("actions"));
      Value list = typed(*x, at("actions"));
      c.actions = std::make_shared<const ValueArray>(std::move(std::get<ValueArray>(list.data)));
    }
  } else {
    c.actions = defaults != nullptr ? defaults->actions : noActions();
  }
  // A given list replaces the defaults as a whole and is not merged with them; an empty one
  // becomes null, which means none.
  if (const json::Value* x = given[kSettableKey]) {
    c.settable = sharedNames(strings(*x, at("settable")));
  } else if (defaults != nullptr) {
    c.settable =
        c.subrole == kAXSecureTextFieldSubrole ? defaults->secureSettable : defaults->settable;
  }
  if (const json::Value* x = given[kFailingKey]) c.extra().failing = failures(*x, at("failing"));
  if (const json::Value* x = given[kFailingActionsKey]) {
    c.extra().failingActions = failures(*x, at("failingActions"));
  }
  if (const json::Value* x = given[kFailingSetsKey]) {
    c.extra().failingSets = failures(*x, at("failingSets"));
  }
  if (const json::Value* x = given[kBatchFailsKey]) c.batchFails = boolean(*x, at("batchFails"));
  if (const json::Value* x = given[kDeadKey]) c.dead = boolean(*x, at("dead"));
  if (const json::Value* x = given[kAnswerDelayKey]) {
    c.extra().answerDelay = seconds(*x, at("answerDelay"));
  }
  if (const json::Value* x = given[kOnPressKey]) {
    // Checked when it is applied, against the scene as it is then.
    if (!x->isArray() && !x->isObject()) {
      fail(at("onPress"), "expected a JSON Patch (an array of operations, or one operation)");
    }
    c.extra().onPress = *x;
  }
}

// Records a window that has no node and no elements, only the data of a window list and its
// picture. The number is required, from 1 to 4294967295, and must differ from those of the
// application windows, which are complete by now, and of the other windows read so far.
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
  // Two lists for two checks: otherIds_ finds duplicates among these windows, windowIds_ tells
  // stack which ids exist.
  otherIds_.push_back(id);
  windowIds_.push_back(id);
  w.info.number = id;
  // Any 32-bit value is taken, so the owner may be a process for which the scene has no
  // application.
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
