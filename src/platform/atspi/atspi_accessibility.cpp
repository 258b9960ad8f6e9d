#include "platform/atspi/atspi_accessibility.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <climits>
#include <string_view>
#include <unordered_set>

#include "platform/atspi/atspi_names.h"
#include "platform/ax_names.h"

namespace drivane::platform::atspi {
namespace {

constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// Screen coordinates for extents.
constexpr std::uint32_t kScreenCoordinates = 0;

AtspiStates statesOf(GVariant* array) {
  AtspiStates states = 0;
  std::size_t n = g_variant_n_children(array);
  for (std::size_t i = 0; i < n && i < 2; ++i) {
    GVariant* word = g_variant_get_child_value(array, i);
    states |= static_cast<AtspiStates>(g_variant_get_uint32(word)) << (32 * i);
    g_variant_unref(word);
  }
  return states;
}

std::optional<Rect> extentsOf(const DBusReply& reply) {
  if (!reply.is("(iiii)")) return std::nullopt;
  std::optional<std::vector<std::int32_t>> box = reply.int32s();
  if (!box || box->size() != 4) return std::nullopt;
  const std::int32_t x = (*box)[0], y = (*box)[1], w = (*box)[2], h = (*box)[3];
  // Toolkits place elements that have no place on screen at the smallest integer.
  if (x == INT_MIN || y == INT_MIN) return std::nullopt;
  return Rect{{static_cast<double>(x), static_cast<double>(y)},
              {static_cast<double>(w), static_cast<double>(h)}};
}

bool boolReply(const Variant& reply) {
  return reply && g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(b)")) &&
         g_variant_get_boolean(reply.child(0).get());
}

// The number of Unicode characters of UTF-8 text (AT-SPI offsets count characters).
std::int32_t characterCount(const std::string& utf8) {
  return static_cast<std::int32_t>(g_utf8_strlen(utf8.c_str(), static_cast<gssize>(utf8.size())));
}

// Whether the user can see the element: a window (the window manager says whether it is
// minimized), or an element its toolkit shows and has placed on screen. Hidden pages, closed
// menus and rows scrolled out of a list's view are not shown.
bool shown(const AtspiNode& node) {
  return node.parentPath == kRootPath ||
         (hasState(node.states, ATSPI_STATE_SHOWING) && node.placed);
}

AXResult success(Value value) {
  return {kAXSuccess, std::move(value)};
}
AXResult failure(std::int32_t code) {
  return {code, std::nullopt};
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(AtspiBus& bus, WindowSystem& windows)
    : bus_(bus), windows_(windows) {
  // Focus changes are rare (a person or a program moves the focus), and knowing them makes the
  // secure-input question cheap.
  bus_.subscribe(kObjectEvents, "StateChanged",
                 [this](const char* sender, const char* path, GVariant* arguments) {
                   onStateChanged(sender, path, arguments);
                 });
  bus_.registerEvent("object:state-changed:focused");
}

void AtspiAccessibility::onStateChanged(const char* sender, const char* path, GVariant* arguments) {
  // (detail, gained, ...): "focused" with 1 when the object took the focus, 0 when it lost it.
  if (sender == nullptr || path == nullptr || g_variant_n_children(arguments) < 2) return;
  Variant detail(g_variant_get_child_value(arguments, 0));
  Variant gained(g_variant_get_child_value(arguments, 1));
  if (!g_variant_is_of_type(detail.get(), G_VARIANT_TYPE_STRING) ||
      !g_variant_is_of_type(gained.get(), G_VARIANT_TYPE_INT32) ||
      std::string_view(g_variant_get_string(detail.get(), nullptr)) != "focused") {
    return;
  }
  std::lock_guard guard(lock_);
  Focus& focus = focusByBus_[sender];
  focus.reports = true;
  if (g_variant_get_int32(gained.get()) != 0) {
    focus.path = path;
  } else if (focus.path == path) {
    focus.path.clear();
  }
}

bool AtspiAccessibility::passwordHasFocus(std::int32_t pid) {
  std::lock_guard guard(lock_);
  const std::string bus = busOf(pid);
  if (bus.empty()) return false;
  bus_.dispatchSignals();
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto known = focusByBus_.find(bus);
    if (known == focusByBus_.end()) break;
    const Focus before = known->second;
    // Nothing focused in an application that may not report a new focus: only the tree knows.
    if (before.path.empty() && !before.reports) break;
    // Nothing focused: the application root answers, only to bring in the reports before it.
    const std::string path = before.path.empty() ? kRootPath : before.path;
    std::vector<BusCall> calls;
    calls.push_back({bus, path, kAccessible, "GetRole", nullptr});
    calls.push_back({bus, path, kAccessible, "GetState", nullptr});
    std::vector<Variant> replies = bus_.callAll(std::move(calls));
    bus_.dispatchSignals();
    known = focusByBus_.find(bus);
    if (known == focusByBus_.end() || known->second.path != before.path) continue;  // moved
    if (before.path.empty()) return false;
    if (!replies[0] || !replies[1]) break;
    // Only the focused element has the state: an element that lost it without a report is no
    // answer.
    if (!hasState(statesOf(replies[1].child(0).get()), ATSPI_STATE_FOCUSED)) break;
    return g_variant_get_uint32(replies[0].child(0).get()) == ATSPI_ROLE_PASSWORD_TEXT;
  }
  std::optional<std::pair<std::string, std::uint32_t>> focused = focusInTree(bus);
  if (!focused) return false;
  focusByBus_[bus].path = focused->first;
  return !focused->first.empty() && focused->second == ATSPI_ROLE_PASSWORD_TEXT;
}

std::optional<std::pair<std::string, std::uint32_t>> AtspiAccessibility::focusInTree(
    const std::string& bus) {
  Variant reply = bus_.call({bus, kCachePath, kCache, "GetItems", nullptr});
  if (!reply) return std::nullopt;
  Variant items = reply.child(0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const char* path = nullptr;
    guint32 role = 0;
    GVariant* states = nullptr;
    g_variant_get_child(items.get(), i, "((&s&o)(&s&o)(&s&o)ii@as&su&s@au)", nullptr, &path,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        &role, nullptr, &states);
    AtspiStates bits = statesOf(states);
    g_variant_unref(states);
    // Windows are focused in the sense of active; the element with the keyboard focus is wanted.
    if (!hasState(bits, ATSPI_STATE_FOCUSED) || isWindowRole(role)) continue;
    return std::make_pair(std::string(path), role);
  }
  return std::make_pair(std::string(), std::uint32_t{0});
}

bool AtspiElement::sameElement(const ElementData& other) const {
  const auto* that = dynamic_cast<const AtspiElement*>(&other);
  if (that == nullptr) return false;
  if (isApplication() || that->isApplication()) {
    return isApplication() && that->isApplication() && pid_ == that->pid_;
  }
  return bus_ == that->bus_ && path_ == that->path_;
}

bool AtspiNode::has(const char* interfaceName) const {
  return std::find(interfaces.begin(), interfaces.end(), interfaceName) != interfaces.end();
}

bool AtspiAccessibility::isProcessTrusted() {
  return bus_.reachable();
}

void AtspiAccessibility::forget() {
  std::lock_guard guard(lock_);
  loaded_.clear();
  busByPid_.clear();
  originByWindow_.clear();
}

std::optional<Point> AtspiAccessibility::elementOrigin(const AtspiElement& element) {
  if (windows_.extentsAreGlobal()) return Point{0, 0};
  std::optional<std::string> top = ancestorWindow(element);
  if (!top) return std::nullopt;
  const std::string key = element.bus() + '\n' + *top;
  auto known = originByWindow_.find(key);
  if (known != originByWindow_.end()) return known->second;
  std::optional<Point> origin;
  std::optional<AtspiNode> window = node(AtspiElement(element.pid(), element.bus(), *top));
  if (window) {
    std::uint32_t number = windowOf(AtspiElement(element.pid(), element.bus(), *top), *window);
    if (number != 0) {
      std::optional<Size> reported;
      if (window->extents) reported = window->extents->size;
      origin = windows_.elementOrigin(number, toolkitOf(element.bus()), reported);
    }
  }
  originByWindow_[key] = origin;
  return origin;
}

std::string AtspiAccessibility::toolkitOf(const std::string& bus) {
  auto known = toolkitByBus_.find(bus);
  if (known != toolkitByBus_.end()) return known->second;
  auto text = [](const Variant& value) {
    return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)
               ? std::string(g_variant_get_string(value.get(), nullptr))
               : std::string();
  };
  Variant name = bus_.property(bus, kRootPath, kApplication, "ToolkitName");
  // A name that could not be read is asked again next time.
  if (!name) return {};
  std::string toolkit = text(name);
  std::string version = text(bus_.property(bus, kRootPath, kApplication, "ToolkitVersion"));
  if (!version.empty()) toolkit += " " + version;
  toolkitByBus_[bus] = toolkit;
  return toolkit;
}

std::vector<std::pair<std::string, std::int32_t>> AtspiAccessibility::applications() {
  std::lock_guard guard(lock_);
  std::vector<std::pair<std::string, std::int32_t>> result;
  std::optional<std::vector<std::string>> names =
      bus_.ask({kRegistry, kRootPath, kAccessible, "GetChildren", {}}).firstStrings();
  if (!names) return result;
  for (const std::string& name : *names) {
    bus_.greet(name);
    auto known = pidByBus_.find(name);
    std::int32_t pid = known != pidByBus_.end() ? known->second : bus_.pidOf(name);
    if (pid > 0) pidByBus_[name] = pid;
    result.emplace_back(name, pid);
  }
  // The list answers busOf() for the rest of the request too.
  const auto now = std::chrono::steady_clock::now();
  for (const auto& [name, pid] : result) {
    if (pid > 0) busByPid_[pid] = {name, now};
  }
  return result;
}

std::string AtspiAccessibility::busOf(std::int32_t pid) {
  if (pid <= 0) return {};
  std::lock_guard guard(lock_);
  // Asked many times in one request: the registry is asked once per request, and again for a
  // process that had no bus a moment ago, since an application registers when it has started
  // (a launch waits for that within one request).
  constexpr auto kNoBusKept = std::chrono::milliseconds(100);
  const auto now = std::chrono::steady_clock::now();
  if (auto known = busByPid_.find(pid); known != busByPid_.end()) {
    if (!known->second.name.empty() || now - known->second.when < kNoBusKept)
      return known->second.name;
  }
  std::string bus;
  for (const auto& [name, owner] : applications()) {
    if (owner == pid) bus = name;
  }
  busByPid_[pid] = {bus, now};
  return bus;
}

Element AtspiAccessibility::applicationElement(std::int32_t pid) {
  return Element(std::make_shared<AtspiElement>(pid, std::string(), std::string()));
}

Element AtspiAccessibility::elementFor(const std::string& bus, const std::string& path) {
  std::int32_t pid = 0;
  if (auto known = pidByBus_.find(bus); known != pidByBus_.end()) pid = known->second;
  if (path == kRootPath) return applicationElement(pid);
  return Element(std::make_shared<AtspiElement>(pid, bus, path));
}

std::optional<AtspiNode> AtspiAccessibility::readNode(const std::string& bus,
                                                      const std::string& path) {
  return std::move(readNodes(bus, {path}).front());
}

std::vector<std::optional<AtspiNode>> AtspiAccessibility::readNodes(
    const std::string& bus, const std::vector<std::string>& paths) {
  // Their place among their siblings comes from the parent's list of children, not asked.
  // Properties are read one by one, as screen readers do: Qt 5's bridge ends the application
  // when asked for all of them at once (Properties.GetAll on the Accessible interface).
  constexpr std::size_t kPerNode = 7;
  std::vector<DBusCall> calls;
  calls.reserve(paths.size() * kPerNode);
  auto property = [](const char* name) {
    return std::vector<DBusCall::Argument>{std::string(kAccessible), std::string(name)};
  };
  for (const std::string& path : paths) {
    calls.push_back({bus, path, kAccessible, "GetRole", {}});
    calls.push_back({bus, path, kAccessible, "GetState", {}});
    calls.push_back({bus, path, kAccessible, "GetInterfaces", {}});
    calls.push_back({bus, path, kProperties, "Get", property("Name")});
    calls.push_back({bus, path, kProperties, "Get", property("Description")});
    calls.push_back({bus, path, kProperties, "Get", property("Parent")});
    calls.push_back({bus, path, kProperties, "Get", property("ChildCount")});
  }
  std::vector<DBusReply> replies = bus_.batch(calls);
  std::vector<std::optional<AtspiNode>> nodes(paths.size());
  std::vector<AtspiNode*> read;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const DBusReply* r = &replies[i * kPerNode];
    std::optional<std::uint32_t> role = r[0].uint32();
    std::optional<std::vector<std::uint32_t>> states = r[1].uint32s();
    std::optional<std::vector<std::string>> interfaces = r[2].strings();
    if (!role || !states || !interfaces) continue;
    AtspiNode& node = nodes[i].emplace();
    node.bus = bus;
    node.path = paths[i];
    node.role = *role;
    for (std::size_t word = 0; word < states->size() && word < 2; ++word)
      node.states |= static_cast<AtspiStates>((*states)[word]) << (32 * word);
    node.states = toolkitStates(toolkitOf(bus), node.states);
    node.interfaces = std::move(*interfaces);
    node.name = r[3].boxedString().value_or("");
    node.description = r[4].boxedString().value_or("");
    node.parentPath = r[5].boxedPath().value_or("");
    node.childCount = r[6].boxedInt32().value_or(0);
    // Nothing below: no need to ask.
    if (node.childCount == 0) node.children.emplace();
    // What is not shown is never listed: its details are not needed.
    if (shown(node)) read.push_back(&node);
  }
  readDetails(std::move(read));
  return nodes;
}

void AtspiAccessibility::readDetails(std::vector<AtspiNode*> nodes) {
  // Which reply belongs to which node and what.
  enum class Kind { Extents, Actions, Text, Value };
  struct Pending {
    AtspiNode* node;
    Kind kind;
  };
  std::vector<DBusCall> calls;
  std::vector<Pending> pending;
  for (AtspiNode* node : nodes) {
    node->detailsRead = true;
    if (node->has(kComponent)) {
      calls.push_back({node->bus, node->path, kComponent, "GetExtents", {kScreenCoordinates}});
      pending.push_back({node, Kind::Extents});
    }
    if (node->has(kAction)) {
      calls.push_back({node->bus, node->path, kAction, "GetActions", {}});
      pending.push_back({node, Kind::Actions});
    }
    // A password's text reads as bullets and is never shown: not read.
    if (node->has(kText) && valueIsText(node->role) && node->role != ATSPI_ROLE_PASSWORD_TEXT) {
      calls.push_back({node->bus, node->path, kText, "GetText", {0, -1}});
      pending.push_back({node, Kind::Text});
    }
    // The bounds are asked for when wanted (an increment, a read of them): a walk needs none.
    if (node->has(kValue)) {
      calls.push_back({node->bus,
                       node->path,
                       kProperties,
                       "Get",
                       {std::string(kValue), std::string("CurrentValue")}});
      pending.push_back({node, Kind::Value});
    }
  }
  std::vector<DBusReply> replies = bus_.batch(calls);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    AtspiNode& node = *pending[i].node;
    const DBusReply& reply = replies[i];
    switch (pending[i].kind) {
      case Kind::Extents:
        node.extents = extentsOf(reply);
        // Toolkits place elements that have no place on screen at the smallest integer.
        node.placed = node.extents.has_value() || !reply.is("(iiii)");
        break;
      case Kind::Actions:
        node.actions = reply.firstStrings();
        break;
      case Kind::Text:
        if (std::optional<std::string> text = reply.string()) node.text = std::move(*text);
        break;
      case Kind::Value:
        node.value = reply.boxedDouble();
        break;
    }
  }
  // A stopped GTK 3 spinner draws nothing but has the states of a running one: only its pixels
  // tell. An animation whose box holds one colour is not shown.
  for (AtspiNode* node : nodes) {
    if (node->role != ATSPI_ROLE_ANIMATION || !node->extents || !node->placed) continue;
    auto owner = pidByBus_.find(node->bus);
    if (owner != pidByBus_.end() && windows_.drawsNothing(owner->second, *node->extents)) {
      node->placed = false;
    }
  }
  // Toolkits may list localised action names; the plain ones are asked for where a name is not
  // one the mapping knows (GTK's English names are capitalised: "Click"). An application names
  // an action the same way everywhere, so each name is asked once per application and role
  // and remembered: later reads need no second batch.
  std::vector<DBusCall> nameCalls;
  std::vector<std::pair<AtspiNode*, std::size_t>> targets;
  for (AtspiNode* node : nodes) {
    if (!node->actions) continue;
    for (std::size_t i = 0; i < node->actions->size(); ++i) {
      std::string& name = (*node->actions)[i];
      if (axAction(name, node->role)) continue;
      auto known = plainActionNames_.find(actionKey(*node, name));
      if (known != plainActionNames_.end()) {
        name = known->second;
        continue;
      }
      nameCalls.push_back(
          {node->bus, node->path, kAction, "GetName", {static_cast<std::int32_t>(i)}});
      targets.emplace_back(node, i);
    }
  }
  if (nameCalls.empty()) return;
  std::vector<DBusReply> names = bus_.batch(nameCalls);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::optional<std::string> plain = names[i].string();
    if (!plain) continue;
    auto& [node, index] = targets[i];
    std::string& name = (*node->actions)[index];
    if (plainActionNames_.size() < kMaxRememberedActionNames) {
      plainActionNames_.emplace(actionKey(*node, name), *plain);
    }
    name = std::move(*plain);
  }
}

std::optional<double> AtspiAccessibility::valueProperty(const AtspiNode& node, const char* name) {
  if (!node.has(kValue)) return std::nullopt;
  return bus_
      .batch({{node.bus, node.path, kProperties, "Get", {std::string(kValue), std::string(name)}}})
      .front()
      .boxedDouble();
}

std::string AtspiAccessibility::actionKey(const AtspiNode& node, const std::string& shown) {
  return node.bus + '\n' + std::to_string(node.role) + '\n' + shown;
}

void AtspiAccessibility::loadItems(const std::string& bus) {
  // Over the batch connection: the reply is large (every object of the application), and
  // reading it there costs a fraction of what GDBus spends turning it into variants.
  std::vector<DBusReply> replies = bus_.batch({{bus, kCachePath, kCache, "GetItems", {}}});
  auto& tree = loaded_[bus];
  tree.clear();
  const std::string toolkit = toolkitOf(bus);
  DBusMessageIter items;
  if (!replies[0].is("a((so)(so)(so)iiassusau)") ||
      !dbus_message_iter_init(replies[0].get(), &items))
    return;
  DBusMessageIter item;
  dbus_message_iter_recurse(&items, &item);
  // The object path of a (bus name, path) reference.
  auto pathOf = [](DBusMessageIter& field) {
    DBusMessageIter reference;
    dbus_message_iter_recurse(&field, &reference);
    dbus_message_iter_next(&reference);
    const char* path = nullptr;
    dbus_message_iter_get_basic(&reference, &path);
    return std::string(path != nullptr ? path : "");
  };
  auto stringOf = [](DBusMessageIter& field) {
    const char* text = nullptr;
    dbus_message_iter_get_basic(&field, &text);
    return std::string(text != nullptr ? text : "");
  };
  for (; dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&item)) {
    DBusMessageIter field;
    dbus_message_iter_recurse(&item, &field);
    AtspiNode node;
    node.bus = bus;
    node.path = pathOf(field);
    dbus_message_iter_next(&field);  // the application
    dbus_message_iter_next(&field);
    node.parentPath = pathOf(field);
    dbus_message_iter_next(&field);
    dbus_int32_t number = 0;
    dbus_message_iter_get_basic(&field, &number);
    node.index = number;
    dbus_message_iter_next(&field);
    dbus_message_iter_get_basic(&field, &number);
    node.childCount = number;
    dbus_message_iter_next(&field);
    DBusMessageIter list;
    dbus_message_iter_recurse(&field, &list);
    for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING; dbus_message_iter_next(&list))
      node.interfaces.push_back(stringOf(list));
    dbus_message_iter_next(&field);
    node.name = stringOf(field);
    dbus_message_iter_next(&field);
    dbus_uint32_t role = 0;
    dbus_message_iter_get_basic(&field, &role);
    node.role = role;
    dbus_message_iter_next(&field);
    node.description = stringOf(field);
    dbus_message_iter_next(&field);
    dbus_message_iter_recurse(&field, &list);
    for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_UINT32;
         ++word, dbus_message_iter_next(&list)) {
      dbus_uint32_t bits = 0;
      dbus_message_iter_get_basic(&list, &bits);
      node.states |= static_cast<AtspiStates>(bits) << (32 * word);
    }
    node.states = toolkitStates(toolkit, node.states);
    std::string path = node.path;
    tree.emplace(std::move(path), std::move(node));
  }
  // Children from the parent links, in their order in the parent.
  std::unordered_map<std::string, std::vector<std::pair<std::int32_t, std::string>>> byParent;
  for (const auto& [path, node] : tree) byParent[node.parentPath].emplace_back(node.index, path);
  for (auto& [path, node] : tree) {
    auto found = byParent.find(path);
    std::vector<std::pair<std::int32_t, std::string>> children;
    if (found != byParent.end()) children = std::move(found->second);
    std::sort(children.begin(), children.end());
    // Where the bridge's count disagrees with what it listed (combo menus, views that manage
    // their own descendants), the children are asked for when needed.
    if (static_cast<std::int32_t>(children.size()) != node.childCount) continue;
    node.children.emplace();
    for (auto& child : children) node.children->push_back(std::move(child.second));
  }
}

void AtspiAccessibility::prefetch(const std::string& bus, const std::vector<std::string>& roots) {
  auto tree = loaded_.find(bus);
  if (tree == loaded_.end()) return;
  // The details of these elements and of what lies below them, skipping what lies below
  // elements that are not showing (they list no children): one batch instead of one round trip
  // per element as the walk reaches it. Where the bridge's cache does not know an element's
  // children, those of every such element are asked together, the ones the cache lacks read
  // together, and the same again one level down: a few round trips for the whole window
  // instead of several for each such element.
  std::unordered_set<std::string> seen;
  std::vector<std::string> level = roots;
  for (int depth = 0; depth < 64 && !level.empty(); ++depth) {
    std::vector<AtspiNode*> wanted;
    std::vector<AtspiNode*> unlisted;
    std::vector<std::string> queue(level.rbegin(), level.rend());
    while (!queue.empty()) {
      std::string path = std::move(queue.back());
      queue.pop_back();
      auto found = tree->second.find(path);
      if (found == tree->second.end() || !seen.insert(path).second) continue;
      AtspiNode& node = found->second;
      // What is not shown is never listed, nor what lies below it.
      if (!shown(node)) continue;
      if (!node.detailsRead) wanted.push_back(&node);
      if (!node.children) {
        unlisted.push_back(&node);
        continue;
      }
      for (auto child = node.children->rbegin(); child != node.children->rend(); ++child)
        queue.push_back(*child);
    }
    if (!wanted.empty()) readDetails(std::move(wanted));
    if (unlisted.empty()) break;

    std::vector<DBusCall> calls;
    calls.reserve(unlisted.size());
    for (const AtspiNode* node : unlisted)
      calls.push_back({node->bus, node->path, kAccessible, "GetChildren", {}});
    std::vector<DBusReply> replies = bus_.batch(calls);
    std::vector<std::string> missing;
    level.clear();
    for (std::size_t i = 0; i < unlisted.size(); ++i) {
      // Left unlisted when the question failed: the walk asks again when it gets there.
      std::optional<std::vector<std::string>> paths = replies[i].paths();
      if (!paths) continue;
      for (const std::string& path : *paths) {
        if (tree->second.count(path) == 0) missing.push_back(path);
        level.push_back(path);
      }
      unlisted[i]->children = std::move(*paths);
    }
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    for (std::optional<AtspiNode>& child : readNodes(bus, missing)) {
      if (child) tree->second.emplace(child->path, std::move(*child));
    }
  }
}

void AtspiAccessibility::loadTree(const std::string& bus, const std::string& windowPath) {
  if (loaded_.count(bus) == 0) loadItems(bus);
  prefetch(bus, {windowPath});
}

std::optional<AtspiNode> AtspiAccessibility::node(const AtspiElement& element) {
  // The first element read of an application loads its whole tree: a window list reads every
  // window, a walk every element.
  if (loaded_.count(element.bus()) == 0) loadItems(element.bus());
  auto tree = loaded_.find(element.bus());
  if (tree == loaded_.end()) {
    std::optional<AtspiNode> read = readNode(element.bus(), element.path());
    if (read && !shown(*read)) return std::nullopt;
    return read;
  }
  auto found = tree->second.find(element.path());
  if (found == tree->second.end()) {
    // Not in the bridge's cache (the rows of a view that manages its own descendants): read
    // now and kept with the loaded tree for the rest of the walk.
    std::optional<AtspiNode> read = readNode(element.bus(), element.path());
    if (read) tree->second.emplace(read->path, *read);
    if (read && !shown(*read)) return std::nullopt;
    return read;
  }
  if (!shown(found->second)) return std::nullopt;
  if (!found->second.detailsRead) {
    std::vector<AtspiNode*> one{&found->second};
    readDetails(one);
    if (!shown(found->second)) return std::nullopt;
  }
  return found->second;
}

std::int32_t AtspiAccessibility::unread(const AtspiElement& element) {
  return bus_.silent(element.bus()) ? kAXErrorCannotComplete : kAXErrorInvalidUIElement;
}

std::vector<std::string> AtspiAccessibility::childrenOf(const AtspiNode& node) {
  // An element that is not shown lists no children: closed menus and hidden pages keep their
  // subtrees out of the walk.
  if (!shown(node)) return {};
  if (node.children) return shownOnly(node.bus, *node.children);
  std::optional<std::vector<std::string>> listed =
      bus_.batch({{node.bus, node.path, kAccessible, "GetChildren", {}}})[0].paths();
  if (!listed) return {};
  std::vector<std::string> paths = std::move(*listed);
  // Within a loaded tree the children the cache did not have are read together, in one batch,
  // and kept: the walk reads each of them next.
  auto tree = loaded_.find(node.bus);
  if (tree != loaded_.end()) {
    std::vector<std::string> missing;
    for (const std::string& path : paths) {
      if (tree->second.count(path) == 0) missing.push_back(path);
    }
    std::vector<std::optional<AtspiNode>> read = readNodes(node.bus, missing);
    for (auto& child : read) {
      if (child) tree->second.emplace(child->path, std::move(*child));
    }
    auto parent = tree->second.find(node.path);
    if (parent != tree->second.end()) parent->second.children = paths;
    prefetch(node.bus, paths);
    return shownOnly(node.bus, paths);
  }
  return paths;
}

std::vector<std::string> AtspiAccessibility::shownOnly(const std::string& bus,
                                                       const std::vector<std::string>& paths) {
  // Children are left out only when known not to be shown; the others are read as the walk
  // reaches them (and answer as dead elements if they are not shown after all).
  auto tree = loaded_.find(bus);
  if (tree == loaded_.end()) return paths;
  std::vector<std::string> kept;
  kept.reserve(paths.size());
  for (const std::string& path : paths) {
    auto found = tree->second.find(path);
    if (found == tree->second.end() || shown(found->second)) kept.push_back(path);
  }
  return kept;
}

std::optional<std::string> AtspiAccessibility::ancestorWindow(const AtspiElement& element) {
  // Up the parent links until the child of the application root.
  std::string path = element.path();
  for (int depth = 0; depth < 200 && !path.empty(); ++depth) {
    std::optional<AtspiNode> current = node(AtspiElement(element.pid(), element.bus(), path));
    if (!current) return std::nullopt;
    if (current->parentPath == kRootPath) return path;
    path = current->parentPath;
  }
  return std::nullopt;
}

std::uint32_t AtspiAccessibility::windowOf(const AtspiElement& element, const AtspiNode& node) {
  std::int32_t pid = element.pid() > 0 ? element.pid() : bus_.pidOf(element.bus());
  return windows_.match(pid, node.name, node.extents);
}

AXResult AtspiAccessibility::applicationAttribute(const AtspiElement& app,
                                                  const std::string& name) {
  std::string bus = busOf(app.pid());
  if (bus.empty()) return failure(kAXErrorInvalidUIElement);
  if (name == kAXRoleAttribute) return success(std::string(kAXApplicationRole));
  if (name == kAXTitleAttribute) {
    Variant title = bus_.property(bus, kRootPath, kAccessible, "Name");
    if (!title) return failure(kAXErrorCannotComplete);
    return success(std::string(g_variant_get_string(title.get(), nullptr)));
  }
  if (name == kAXFrontmostAttribute) {
    std::uint32_t active = windows_.activeWindow();
    return success(Number::boolean(active != 0 && windows_.ownerOf(active) == app.pid()));
  }
  if (name == kAXWindowsAttribute || name == kAXChildrenAttribute) {
    std::optional<std::vector<std::string>> paths =
        bus_.batch({{bus, kRootPath, kAccessible, "GetChildren", {}}})[0].paths();
    if (!paths) return failure(kAXErrorCannotComplete);
    ValueArray windows;
    for (const std::string& path : *paths)
      windows.emplace_back(Element(std::make_shared<AtspiElement>(app.pid(), bus, path)));
    return success(std::move(windows));
  }
  if (name == kAXFocusedWindowAttribute) {
    // The window the window manager has active, when it is this application's.
    std::uint32_t active = windows_.activeWindow();
    if (active == 0 || windows_.ownerOf(active) != app.pid()) return failure(kAXErrorNoValue);
    AXResult windows = applicationAttribute(app, kAXWindowsAttribute);
    if (windows.error != kAXSuccess || !windows.value) return failure(kAXErrorNoValue);
    for (const Value& window : *windows.value->get<ValueArray>()) {
      const Element& element = *window.get<Element>();
      const auto* data = element.as<AtspiElement>();
      std::optional<AtspiNode> node = this->node(*data);
      if (!node || !isWindowRole(node->role)) continue;
      if (windowOf(*data, *node) == active) return success(element);
    }
    return failure(kAXErrorNoValue);
  }
  if (name == kAXFocusedUIElementAttribute) {
    std::optional<AtspiNode> focused = focusedNode(app.pid());
    if (!focused) return failure(kAXErrorNoValue);
    return success(Element(std::make_shared<AtspiElement>(app.pid(), bus, focused->path)));
  }
  return failure(kAXErrorAttributeUnsupported);
}

std::optional<AtspiNode> AtspiAccessibility::focusedNode(std::int32_t pid) {
  std::lock_guard guard(lock_);
  std::string bus = busOf(pid);
  if (bus.empty()) return std::nullopt;
  std::optional<std::pair<std::string, std::uint32_t>> focused = focusInTree(bus);
  if (!focused || focused->first.empty()) return std::nullopt;
  return readNode(bus, focused->first);
}

AXResult AtspiAccessibility::windowAttribute(const AtspiElement& element, const AtspiNode& node,
                                             const std::string& name) {
  std::uint32_t window = windowOf(element, node);
  std::optional<SystemWindow> top = window != 0 ? windows_.window(window) : std::nullopt;
  if (name == kAXMinimizedAttribute) {
    // Toolkits keep calling a minimized window showing: the window manager knows better.
    return success(Number::boolean(top ? top->minimized : false));
  }
  if (name == kAXMainAttribute) {
    return success(Number::boolean(window != 0 && window == windows_.activeWindow()));
  }
  // Position and size: the frame the window manager gives the window, decorations included, so
  // that they match the window list and the captured image.
  // The title is the one the window manager shows: toolkits may name a window by its kind (a
  // message dialog "Question" whatever its title) or not at all.
  if (top && name == kAXTitleAttribute) return success(top->title);
  if (top && name == kAXPositionAttribute) return success(top->bounds.origin);
  if (top && name == kAXSizeAttribute) return success(top->bounds.size);
  return failure(kAXErrorAttributeUnsupported);
}

AXResult AtspiAccessibility::attribute(const AtspiElement& element, const std::string& name) {
  if (element.isApplication()) return applicationAttribute(element, name);
  std::optional<AtspiNode> found = node(element);
  if (!found) return failure(unread(element));
  return attributeOf(element, *found, name);
}

AXResult AtspiAccessibility::attributeOf(const AtspiElement& element, const AtspiNode& n,
                                         const std::string& name) {
  const bool window = isWindowRole(n.role) && n.parentPath == kRootPath;
  if (window &&
      (name == kAXMinimizedAttribute || name == kAXMainAttribute || name == kAXPositionAttribute ||
       name == kAXSizeAttribute || name == kAXTitleAttribute)) {
    AXResult fromWindowManager = windowAttribute(element, n, name);
    if (fromWindowManager.error == kAXSuccess) return fromWindowManager;
  }
  static const std::vector<std::string> noActions;
  const std::vector<std::string>& actions = n.actions ? *n.actions : noActions;

  if (name == kAXRoleAttribute) return success(std::string(axRole(n.role, n.states, actions).role));
  if (name == kAXSubroleAttribute) {
    std::string subrole = axRole(n.role, n.states, actions).subrole;
    if (subrole.empty()) return failure(kAXErrorNoValue);
    return success(std::move(subrole));
  }
  if (name == kAXTitleAttribute) return success(n.name);
  if (name == kAXDescriptionAttribute) return success(n.description);
  if (name == kAXValueAttribute) {
    if (n.value) return success(Number::real(*n.value));
    if (valueIsChecked(n.role)) {
      if (hasState(n.states, ATSPI_STATE_INDETERMINATE)) return success(Number::integer(2));
      return success(Number::integer(hasState(n.states, ATSPI_STATE_CHECKED) ? 1 : 0));
    }
    if (n.text) return success(*n.text);
    return failure(kAXErrorNoValue);
  }
  if (name == kAXMinValueAttribute) {
    if (std::optional<double> minimum = valueProperty(n, "MinimumValue"))
      return success(Number::real(*minimum));
    return failure(kAXErrorNoValue);
  }
  if (name == kAXMaxValueAttribute) {
    if (std::optional<double> maximum = valueProperty(n, "MaximumValue"))
      return success(Number::real(*maximum));
    return failure(kAXErrorNoValue);
  }
  if (name == kAXFocusedAttribute) {
    return success(Number::boolean(hasState(n.states, ATSPI_STATE_FOCUSED)));
  }
  if (name == kAXEnabledAttribute) {
    // Sensitive is what the picture shows: GTK leaves "enabled" out of mixed-state check and
    // radio buttons that take input and are drawn active.
    return success(Number::boolean(hasState(n.states, ATSPI_STATE_ENABLED) ||
                                   hasState(n.states, ATSPI_STATE_SENSITIVE)));
  }
  if (name == kAXSelectedAttribute) {
    if (!hasState(n.states, ATSPI_STATE_SELECTABLE)) return failure(kAXErrorAttributeUnsupported);
    return success(Number::boolean(hasState(n.states, ATSPI_STATE_SELECTED)));
  }
  if (name == kAXExpandedAttribute) {
    if (!hasState(n.states, ATSPI_STATE_EXPANDABLE)) return failure(kAXErrorAttributeUnsupported);
    return success(Number::boolean(hasState(n.states, ATSPI_STATE_EXPANDED)));
  }
  if (name == kAXPositionAttribute) {
    if (!n.extents) return failure(kAXErrorNoValue);
    std::optional<Point> origin = elementOrigin(element);
    if (!origin) return failure(kAXErrorNoValue);
    return success(Point{n.extents->origin.x + origin->x, n.extents->origin.y + origin->y});
  }
  if (name == kAXSizeAttribute) {
    if (!n.extents) return failure(kAXErrorNoValue);
    return success(n.extents->size);
  }
  if (name == kAXChildrenAttribute) {
    // A window's children are the start of a tree walk: its whole tree is loaded now.
    if (window) {
      loadTree(element.bus(), element.path());
      auto tree = loaded_.find(element.bus());
      if (tree != loaded_.end()) {
        auto loadedWindow = tree->second.find(element.path());
        if (loadedWindow != tree->second.end()) {
          ValueArray children;
          for (const std::string& path : childrenOf(loadedWindow->second)) {
            children.emplace_back(elementFor(element.bus(), path));
          }
          return success(std::move(children));
        }
      }
    }
    ValueArray children;
    for (const std::string& path : childrenOf(n)) {
      children.emplace_back(elementFor(element.bus(), path));
    }
    return success(std::move(children));
  }
  if (name == kAXParentAttribute) {
    if (n.parentPath.empty()) return failure(kAXErrorNoValue);
    return success(elementFor(element.bus(), n.parentPath));
  }
  if (name == kAXWindowAttribute || name == kAXTopLevelUIElementAttribute) {
    std::optional<std::string> top = ancestorWindow(element);
    if (!top) return failure(kAXErrorNoValue);
    return success(elementFor(element.bus(), *top));
  }
  if (name == kAXSelectedTextAttribute) {
    if (!n.has(kText)) return failure(kAXErrorAttributeUnsupported);
    Variant count = bus_.call({n.bus, n.path, kText, "GetNSelections", nullptr});
    if (!count || g_variant_get_int32(count.child(0).get()) <= 0) return success(std::string());
    Variant range = bus_.call({n.bus, n.path, kText, "GetSelection", g_variant_new("(i)", 0)});
    if (!range) return failure(kAXErrorCannotComplete);
    gint32 start = 0, end = 0;
    g_variant_get(range.get(), "(ii)", &start, &end);
    Variant text = bus_.call({n.bus, n.path, kText, "GetText", g_variant_new("(ii)", start, end)});
    if (!text) return failure(kAXErrorCannotComplete);
    return success(std::string(g_variant_get_string(text.child(0).get(), nullptr)));
  }
  return failure(kAXErrorAttributeUnsupported);
}

AXResult AtspiAccessibility::copyAttributeValue(const Element& element,
                                                const std::string& attribute) {
  std::lock_guard guard(lock_);
  const auto* data = element.as<AtspiElement>();
  if (data == nullptr) return failure(kAXErrorIllegalArgument);
  return this->attribute(*data, attribute);
}

AXResult AtspiAccessibility::copyMultipleAttributeValues(
    const Element& element, const std::vector<std::string>& attributes) {
  std::lock_guard guard(lock_);
  const auto* data = element.as<AtspiElement>();
  if (data == nullptr) return failure(kAXErrorIllegalArgument);
  // The node is read once (or found loaded); every attribute is answered from it.
  std::optional<AtspiNode> n;
  if (!data->isApplication()) {
    n = node(*data);
    if (!n) return failure(unread(*data));
  }
  ValueArray values;
  values.reserve(attributes.size());
  for (const std::string& name : attributes) {
    AXResult one = n ? attributeOf(*data, *n, name) : this->attribute(*data, name);
    if (one.error == kAXSuccess && one.value) {
      values.push_back(std::move(*one.value));
    } else {
      values.emplace_back(AXErrorValue{one.error == kAXSuccess ? kAXErrorNoValue : one.error});
    }
  }
  return success(std::move(values));
}

AXResult AtspiAccessibility::copyActionNames(const Element& element) {
  std::lock_guard guard(lock_);
  const auto* data = element.as<AtspiElement>();
  if (data == nullptr) return failure(kAXErrorIllegalArgument);
  if (data->isApplication()) return success(ValueArray{});
  std::optional<AtspiNode> n = node(*data);
  if (!n) return failure(unread(*data));
  ValueArray names;
  std::unordered_set<std::string> seen;
  if (isWindowRole(n->role) && n->parentPath == kRootPath) {
    names.emplace_back(std::string(kAXRaiseAction));
    seen.insert(kAXRaiseAction);
  }
  if (n->actions) {
    for (const std::string& action : *n->actions) {
      std::string mapped = axAction(action, n->role).value_or(action);
      if (seen.insert(mapped).second) names.emplace_back(std::move(mapped));
    }
  }
  return success(std::move(names));
}

AXFlagResult AtspiAccessibility::isAttributeSettable(const Element& element,
                                                     const std::string& attribute) {
  std::lock_guard guard(lock_);
  const auto* data = element.as<AtspiElement>();
  if (data == nullptr) return {kAXErrorIllegalArgument, false};
  if (data->isApplication()) {
    if (busOf(data->pid()).empty()) return {kAXErrorInvalidUIElement, false};
    return {kAXSuccess, attribute == kAXFrontmostAttribute};
  }
  std::optional<AtspiNode> n = node(*data);
  if (!n) return {unread(*data), false};
  const bool editable = n->has(kEditableText) && hasState(n->states, ATSPI_STATE_EDITABLE);
  if (attribute == kAXSelectedTextAttribute) return {kAXSuccess, editable};
  if (attribute == kAXValueAttribute) return {kAXSuccess, editable || n->has(kValue)};
  if (attribute == kAXFocusedAttribute) {
    return {kAXSuccess, hasState(n->states, ATSPI_STATE_FOCUSABLE)};
  }
  if (attribute == kAXMinimizedAttribute || attribute == kAXMainAttribute) {
    return {kAXSuccess, isWindowRole(n->role) && n->parentPath == kRootPath};
  }
  return {kAXSuccess, false};
}

std::int32_t AtspiAccessibility::setAttributeValue(const Element& element,
                                                   const std::string& attribute,
                                                   const Value& value) {
  std::lock_guard guard(lock_);
  const auto* data = element.as<AtspiElement>();
  if (data == nullptr) return kAXErrorIllegalArgument;
  const auto* number = value.get<Number>();
  const auto* text = value.get<std::string>();

  if (data->isApplication()) {
    // Refused settings change nothing and keep what was loaded (every window list asks an
    // application to build its tree for assistive tools, which GTK does not know of).
    if (busOf(data->pid()).empty()) return kAXErrorInvalidUIElement;
    if (attribute != kAXFrontmostAttribute) return kAXErrorAttributeUnsupported;
    if (number == nullptr) return kAXErrorIllegalArgument;
    if (!number->boolValue()) return kAXSuccess;
    loaded_.clear();
    // The application's frontmost window, as the window manager stacks them.
    for (const SystemWindow& window : windows_.windowsOf(data->pid())) {
      if (window.viewable) return windows_.activate(window.number) ? kAXSuccess : kAXErrorFailure;
    }
    return kAXSuccess;
  }

  // Whatever happens next changes the application: nothing loaded before stays true.
  loaded_.clear();
  std::optional<AtspiNode> n = node(*data);
  if (!n) return unread(*data);
  const bool window = isWindowRole(n->role) && n->parentPath == kRootPath;

  if (attribute == kAXMinimizedAttribute && window) {
    if (number == nullptr) return kAXErrorIllegalArgument;
    std::uint32_t x = windowOf(*data, *n);
    if (x == 0) return kAXErrorCannotComplete;
    bool done = number->boolValue() ? windows_.minimize(x) : windows_.activate(x);
    return done ? kAXSuccess : kAXErrorFailure;
  }
  if (attribute == kAXMainAttribute && window) {
    if (number == nullptr) return kAXErrorIllegalArgument;
    std::uint32_t x = windowOf(*data, *n);
    if (x == 0) return kAXErrorCannotComplete;
    return windows_.activate(x) ? kAXSuccess : kAXErrorFailure;
  }
  if (attribute == kAXFocusedAttribute) {
    if (number == nullptr) return kAXErrorIllegalArgument;
    if (!number->boolValue()) return kAXSuccess;
    if (!n->has(kComponent)) return kAXErrorAttributeUnsupported;
    return boolReply(bus_.call({n->bus, n->path, kComponent, "GrabFocus", nullptr}))
               ? kAXSuccess
               : kAXErrorCannotComplete;
  }
  if (attribute == kAXSelectedTextAttribute) {
    if (text == nullptr) return kAXErrorIllegalArgument;
    if (!n->has(kEditableText) || !n->has(kText)) return kAXErrorAttributeUnsupported;
    // Replaces the selection, or inserts at the caret; the caret then follows the text.
    gint32 position = 0;
    Variant count = bus_.call({n->bus, n->path, kText, "GetNSelections", nullptr});
    if (count && g_variant_get_int32(count.child(0).get()) > 0) {
      Variant range = bus_.call({n->bus, n->path, kText, "GetSelection", g_variant_new("(i)", 0)});
      gint32 start = 0, end = 0;
      if (range) g_variant_get(range.get(), "(ii)", &start, &end);
      if (end > start) {
        bus_.call(
            {n->bus, n->path, kEditableText, "DeleteText", g_variant_new("(ii)", start, end)});
      }
      position = start;
    } else {
      Variant caret = bus_.property(n->bus, n->path, kText, "CaretOffset");
      if (caret) position = g_variant_get_int32(caret.get());
    }
    // Toolkits take the inserted length in bytes; offsets count characters.
    const auto bytes = static_cast<gint32>(text->size());
    if (!boolReply(bus_.call({n->bus, n->path, kEditableText, "InsertText",
                              g_variant_new("(isi)", position, text->c_str(), bytes)}))) {
      return kAXErrorCannotComplete;
    }
    bus_.call({n->bus, n->path, kText, "SetCaretOffset",
               g_variant_new("(i)", position + characterCount(*text))});
    return kAXSuccess;
  }
  if (attribute == kAXValueAttribute) {
    if (text != nullptr && n->has(kEditableText)) {
      return boolReply(bus_.call({n->bus, n->path, kEditableText, "SetTextContents",
                                  g_variant_new("(s)", text->c_str())}))
                 ? kAXSuccess
                 : kAXErrorCannotComplete;
    }
    if (number != nullptr && n->has(kValue)) {
      Variant set = bus_.call(
          {n->bus, n->path, kProperties, "Set",
           g_variant_new("(ssv)", kValue, "CurrentValue", g_variant_new_double(number->value))});
      return set ? kAXSuccess : kAXErrorCannotComplete;
    }
    return kAXErrorIllegalArgument;
  }
  return kAXErrorAttributeUnsupported;
}

std::int32_t AtspiAccessibility::performAction(const Element& element, const std::string& action) {
  std::lock_guard guard(lock_);
  const auto* data = element.as<AtspiElement>();
  if (data == nullptr) return kAXErrorIllegalArgument;
  loaded_.clear();
  if (data->isApplication()) return kAXErrorActionUnsupported;
  std::optional<AtspiNode> n = node(*data);
  if (!n) return unread(*data);
  const bool window = isWindowRole(n->role) && n->parentPath == kRootPath;
  if (action == kAXRaiseAction && window) {
    std::uint32_t x = windowOf(*data, *n);
    if (x == 0) return kAXErrorCannotComplete;
    return windows_.activate(x) ? kAXSuccess : kAXErrorFailure;
  }
  if (n->actions) {
    for (std::size_t i = 0; i < n->actions->size(); ++i) {
      const std::string& name = (*n->actions)[i];
      if (axAction(name, n->role).value_or(name) != action) continue;
      return boolReply(bus_.call({n->bus, n->path, kAction, "DoAction",
                                  g_variant_new("(i)", static_cast<gint32>(i))}))
                 ? kAXSuccess
                 : kAXErrorCannotComplete;
    }
  }
  if (action == kAXScrollToVisibleAction && n->has(kComponent)) {
    // Toolkits that cannot scroll themselves answer false.
    return boolReply(bus_.call({n->bus, n->path, kComponent, "ScrollTo",
                                g_variant_new("(u)", static_cast<guint32>(ATSPI_SCROLL_ANYWHERE))}))
               ? kAXSuccess
               : kAXErrorCannotComplete;
  }
  if ((action == kAXIncrementAction || action == kAXDecrementAction) && n->has(kValue) &&
      n->value) {
    Variant step = bus_.property(n->bus, n->path, kValue, "MinimumIncrement");
    double by = step ? g_variant_get_double(step.get()) : 1.0;
    if (by <= 0) by = 1.0;
    double next = *n->value + (action == kAXIncrementAction ? by : -by);
    if (std::optional<double> maximum = valueProperty(*n, "MaximumValue"))
      next = std::min(next, *maximum);
    if (std::optional<double> minimum = valueProperty(*n, "MinimumValue"))
      next = std::max(next, *minimum);
    Variant set =
        bus_.call({n->bus, n->path, kProperties, "Set",
                   g_variant_new("(ssv)", kValue, "CurrentValue", g_variant_new_double(next))});
    return set ? kAXSuccess : kAXErrorCannotComplete;
  }
  return kAXErrorActionUnsupported;
}

AXWindowIdResult AtspiAccessibility::windowId(const Element& window) {
  std::lock_guard guard(lock_);
  const auto* data = window.as<AtspiElement>();
  if (data == nullptr || data->isApplication()) return {kAXErrorIllegalArgument, 0};
  std::optional<AtspiNode> n = node(*data);
  if (!n) return {unread(*data), 0};
  if (!isWindowRole(n->role) || n->parentPath != kRootPath) return {kAXErrorFailure, 0};
  std::uint32_t x = windowOf(*data, *n);
  if (x == 0) return {kAXErrorFailure, 0};
  return {kAXSuccess, static_cast<std::uint32_t>(x)};
}

}  // namespace drivane::platform::atspi
