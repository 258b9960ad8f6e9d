#include "platform/sim/scene_loader.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <tuple>
#include <unordered_set>

#include "platform/platform_factory.h"
#include "platform/sim/json_patch.h"
#include "platform/sim/png_file.h"
#include "platform/sim/us_layout.h"

namespace drivane::platform::sim {
namespace {

constexpr const char* kCaptureDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";
constexpr std::int64_t kUserDeclined = -3801;
// Deeper nesting than this is refused before parsing: the parser and the loader recurse.
constexpr int kMaxDepth = 200;

std::string where(const std::string& pointer) {
  return pointer.empty() ? "(top level)" : pointer;
}

// Shorthand keys of an element and the attribute each one gives.
struct Shorthand {
  const char* key;
  const char* attribute;
};
constexpr Shorthand kShorthands[] = {
    {"role", "AXRole"},         {"subrole", "AXSubrole"},
    {"title", "AXTitle"},       {"description", "AXDescription"},
    {"value", "AXValue"},       {"placeholder", "AXPlaceholderValue"},
    {"focused", "AXFocused"},   {"enabled", "AXEnabled"},
    {"selected", "AXSelected"}, {"expanded", "AXExpanded"},
    {"help", "AXHelp"},         {"identifier", "AXIdentifier"},
};

// Defaults of actions and settable attributes by role, used when an element gives none.
struct RoleDefaults {
  const char* role;
  std::vector<std::string> actions;
  std::vector<std::string> settable;
};
const std::vector<RoleDefaults>& roleDefaults() {
  static const std::vector<RoleDefaults> table = {
      {"AXButton", {"AXPress"}, {}},
      {"AXCheckBox", {"AXPress"}, {}},
      {"AXRadioButton", {"AXPress"}, {}},
      {"AXDisclosureTriangle", {"AXPress"}, {}},
      {"AXMenuItem", {"AXPress"}, {}},
      {"AXMenuButton", {"AXPress", "AXShowMenu"}, {}},
      {"AXPopUpButton", {"AXPress", "AXShowMenu"}, {}},
      {"AXLink", {"AXPress"}, {}},
      {"AXSlider", {"AXIncrement", "AXDecrement"}, {"AXValue"}},
      {"AXTextField", {}, {"AXValue", "AXFocused", "AXSelectedText"}},
      {"AXTextArea", {}, {"AXValue", "AXFocused", "AXSelectedText"}},
      {"AXComboBox", {}, {"AXValue", "AXFocused", "AXSelectedText"}},
      {"AXSearchField", {}, {"AXValue", "AXFocused", "AXSelectedText"}},
      {"AXWindow", {"AXRaise"}, {"AXPosition", "AXSize", "AXMinimized", "AXMain"}},
  };
  return table;
}

class Loader {
 public:
  Loader(const SceneSource& source, const Model* previous, bool reuse)
      : source_(source), previous_(previous), reuse_(reuse), model_(std::make_unique<Model>()) {}
  // A model left half-built by an error may hold reference cycles between its new nodes.
  ~Loader() {
    if (model_) retireNodes(*model_, previous_);
  }
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  std::unique_ptr<Model> run(json::Value& scene) {
    if (!scene.isObject()) fail("", "a scene is a JSON object");
    keys(scene, "", {"system", "screens", "apps", "otherWindows", "windowStack", "bundles"});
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
    // Second pass: references and values may name any element of the scene.
    for (auto& [parent, index, name, pointer] : pendingRefs_) {
      Node* target = model_->named(name);
      if (target == nullptr) fail(pointer, "no element with id \"" + name + "\"");
      parent->c.children[index] = model_->nodes.at(target->c.name);
    }
    for (auto& [node, definition, pointer] : pendingNodes_) decodeNode(*node, *definition, pointer);
    for (auto& [app, definition, pointer] : pendingApps_) decodeApp(*app, *definition, pointer);
    stack(scene, "/windowStack");
    return std::move(model_);
  }

 private:
  [[noreturn]] void fail(const std::string& pointer, const std::string& what) const {
    throw SceneError(source_.label + ": " + where(pointer) + ": " + what);
  }

  json::Value& orDefault(json::Value& object, std::string_view key, json::Value fallback) {
    for (auto& [k, v] : object.asObject()) {
      if (k == key) return v;
    }
    object.asObject().emplace_back(std::string(key), std::move(fallback));
    return object.asObject().back().second;
  }

  void keys(const json::Value& object, const std::string& pointer,
            std::initializer_list<const char*> allowed) const {
    for (const auto& entry : object.asObject()) {
      const std::string& key = entry.first;
      if (key == "comment") continue;
      bool known = std::any_of(allowed.begin(), allowed.end(),
                               [&](const char* name) { return key == name; });
      if (!known) fail(childPointer(pointer, key), "unknown key \"" + key + "\"");
    }
  }
  void keysOf(const json::Value& object, const std::string& pointer,
              const std::vector<std::string>& allowed) const {
    for (const auto& [key, value] : object.asObject()) {
      if (key == "comment") continue;
      if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
        fail(childPointer(pointer, key), "unknown key \"" + key + "\"");
      }
    }
  }

  void object(const json::Value& v, const std::string& pointer) const {
    if (!v.isObject()) fail(pointer, "expected an object");
  }
  void array(const json::Value& v, const std::string& pointer) const {
    if (!v.isArray()) fail(pointer, "expected an array");
  }
  const std::string& string(const json::Value& v, const std::string& pointer) const {
    if (!v.isString()) fail(pointer, "expected a string");
    return v.asString();
  }
  bool boolean(const json::Value& v, const std::string& pointer) const {
    if (!v.isBool()) fail(pointer, "expected true or false");
    return v.asBool();
  }
  double number(const json::Value& v, const std::string& pointer) const {
    if (!v.isNumber()) fail(pointer, "expected a number");
    return v.asDouble();
  }
  std::int64_t integer(const json::Value& v, const std::string& pointer, std::int64_t min,
                       std::int64_t max) const {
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
  double seconds(const json::Value& v, const std::string& pointer) const {
    double s = number(v, pointer);
    if (s < 0) fail(pointer, "expected a number of seconds, at least 0");
    return s;
  }
  std::vector<double> numbers(const json::Value& v, const std::string& pointer, std::size_t count,
                              const char* what) const {
    if (!v.isArray() || v.asArray().size() != count) fail(pointer, std::string("expected ") + what);
    std::vector<double> out;
    for (std::size_t i = 0; i < count; ++i) {
      const json::Value& item = v.asArray()[i];
      if (!item.isNumber()) fail(childPointer(pointer, i), "expected a number");
      out.push_back(item.asDouble());
    }
    return out;
  }
  Rect rect(const json::Value& v, const std::string& pointer) const {
    auto n = numbers(v, pointer, 4, "[x, y, width, height]");
    if (n[2] < 0 || n[3] < 0) fail(pointer, "width and height must not be negative");
    return Rect{{n[0], n[1]}, {n[2], n[3]}};
  }
  Point point(const json::Value& v, const std::string& pointer) const {
    auto n = numbers(v, pointer, 2, "[x, y]");
    return Point{n[0], n[1]};
  }
  std::vector<std::string> strings(const json::Value& v, const std::string& pointer) const {
    array(v, pointer);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < v.asArray().size(); ++i) {
      out.push_back(string(v.asArray()[i], childPointer(pointer, i)));
    }
    return out;
  }
  std::string absolutePath(const json::Value& v, const std::string& pointer) const {
    std::string path = string(v, pointer);
    if (path.empty() || path[0] != '/') fail(pointer, "expected an absolute path");
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }

  // Typed values: JSON strings, booleans and numbers map to their platform kinds; one-key
  // objects wrap the other kinds.
  Value typed(const json::Value& v, const std::string& pointer) const {
    switch (v.type()) {
      case json::Value::Type::String:
      case json::Value::Type::Verbatim:
        return Value(v.asString());
      case json::Value::Type::Bool:
        return Value(Number::boolean(v.asBool()));
      case json::Value::Type::Int:
        return Value(Number::integer(v.asInt()));
      case json::Value::Type::UInt:
        return Value(Number::real(v.asDouble()));
      case json::Value::Type::Double:
        return Value(Number::real(v.asDouble()));
      case json::Value::Type::Array: {
        ValueArray out;
        for (std::size_t i = 0; i < v.asArray().size(); ++i) {
          out.push_back(typed(v.asArray()[i], childPointer(pointer, i)));
        }
        return Value(std::move(out));
      }
      case json::Value::Type::Null:
        fail(pointer, "null is not a value here");
      case json::Value::Type::Object:
        break;
    }
    const auto& object = v.asObject();
    if (object.size() != 1) {
      fail(pointer,
           "a typed value object has exactly one key (point, size, rect, range, "
           "element, window, app, opaque, axError, real, dictionary)");
    }
    const auto& [kind, inner] = object.front();
    std::string at = childPointer(pointer, kind);
    if (kind == "point") return Value(point(inner, at));
    if (kind == "size") {
      auto n = numbers(inner, at, 2, "[width, height]");
      return Value(Size{n[0], n[1]});
    }
    if (kind == "rect") {
      auto n = numbers(inner, at, 4, "[x, y, width, height]");
      return Value(Rect{{n[0], n[1]}, {n[2], n[3]}});
    }
    if (kind == "range") {
      if (!inner.isArray() || inner.asArray().size() != 2) fail(at, "expected [location, length]");
      std::int64_t location = integer(inner.asArray()[0], childPointer(at, std::size_t{0}),
                                      std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max());
      std::int64_t length =
          integer(inner.asArray()[1], childPointer(at, 1), std::numeric_limits<std::int64_t>::min(),
                  std::numeric_limits<std::int64_t>::max());
      return Value(Range{location, length});
    }
    if (kind == "element") {
      const std::string& name = string(inner, at);
      Node* node = model_->named(name);
      if (node == nullptr) fail(at, "no element with id \"" + name + "\"");
      return Value(Element(model_->nodes.at(node->c.name)));
    }
    if (kind == "window") {
      auto id = integer(inner, at, 1, std::numeric_limits<std::uint32_t>::max());
      Window* window = model_->window(static_cast<std::uint32_t>(id));
      if (window == nullptr || !window->node)
        fail(at, "no application window " + std::to_string(id));
      return Value(Element(window->node));
    }
    if (kind == "app") {
      auto pid = integer(inner, at, std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max());
      return Value(Element(std::make_shared<AppRef>(static_cast<std::int32_t>(pid))));
    }
    if (kind == "opaque") return Value(OpaqueValue{string(inner, at)});
    if (kind == "axError") {
      return Value(AXErrorValue{
          static_cast<std::int32_t>(integer(inner, at, std::numeric_limits<std::int32_t>::min(),
                                            std::numeric_limits<std::int32_t>::max()))});
    }
    if (kind == "real") return Value(Number::real(number(inner, at)));
    if (kind == "dictionary") return Value(dictionary(inner, at));
    fail(at, "unknown typed value \"" + kind + "\"");
  }

  Dictionary dictionary(const json::Value& v, const std::string& pointer) const {
    object(v, pointer);
    Dictionary out;
    for (const auto& [key, item] : v.asObject()) out[key] = typed(item, childPointer(pointer, key));
    return out;
  }

  // An attribute as the scene gives it: null fails with "no value", {"none": true} succeeds
  // without a value, anything else is a typed value.
  StoredAttribute attribute(const std::string& name, const json::Value& v,
                            const std::string& pointer) const {
    StoredAttribute out{name, std::nullopt, kAXSuccess};
    if (v.isNull()) {
      out.error = kAXErrorNoValue;
    } else if (v.isObject() && v.asObject().size() == 1 && v.asObject().front().first == "none") {
      if (!v.asObject().front().second.isBool() || !v.asObject().front().second.asBool()) {
        fail(childPointer(pointer, "none"), "expected true");
      }
    } else {
      out.value = typed(v, pointer);
    }
    return out;
  }

  Failures failures(const json::Value& v, const std::string& pointer) const {
    object(v, pointer);
    Failures out;
    for (const auto& [key, code] : v.asObject()) {
      out.emplace_back(
          key, static_cast<std::int32_t>(integer(code, childPointer(pointer, key),
                                                 std::numeric_limits<std::int32_t>::min(), -1)));
    }
    return out;
  }

  CaptureSpec capture(const json::Value& v, const std::string& pointer) const {
    CaptureSpec spec;
    if (v.isString()) {
      const std::string& s = v.asString();
      if (s == "image") {
        spec.outcome = CaptureOutcome::Image;
      } else if (s == "declined") {
        spec.outcome = CaptureOutcome::Declined;
        spec.error = {kCaptureDomain, kUserDeclined,
                      "The user declined TCCs for application, window, display capture"};
      } else if (s == "never") {
        spec.outcome = CaptureOutcome::Never;
      } else if (s == "vanished") {
        spec.outcome = CaptureOutcome::Vanished;
      } else if (s == "null") {
        spec.outcome = CaptureOutcome::Null;
      } else {
        fail(pointer,
             "expected \"image\", \"declined\", \"never\", \"vanished\", \"null\" or "
             "{\"error\": text}");
      }
      return spec;
    }
    if (!v.isObject()) fail(pointer, "expected a capture outcome");
    keys(v, pointer, {"error", "code", "domain"});
    const json::Value* text = v.find("error");
    if (text == nullptr) fail(childPointer(pointer, "error"), "missing required key \"error\"");
    spec.outcome = CaptureOutcome::Error;
    spec.error.localizedDescription = string(*text, childPointer(pointer, "error"));
    spec.error.domain = kCaptureDomain;
    spec.error.code = -3802;
    if (const json::Value* code = v.find("code")) {
      spec.error.code =
          integer(*code, childPointer(pointer, "code"), std::numeric_limits<std::int64_t>::min(),
                  std::numeric_limits<std::int64_t>::max());
    }
    if (const json::Value* domain = v.find("domain")) {
      spec.error.domain = string(*domain, childPointer(pointer, "domain"));
    }
    return spec;
  }

  std::shared_ptr<const Image> picture(const json::Value& v, const std::string& pointer,
                                       std::string& path) {
    path = string(v, pointer);
    if (path.empty()) fail(pointer, "expected a file path");
    if (path[0] != '/' && !source_.folder.empty()) path = source_.folder + "/" + path;
    if (auto cached = pictures_.find(path); cached != pictures_.end()) return cached->second;
    if (previous_ != nullptr) {
      for (const auto& app : previous_->apps) {
        for (const auto& window : app->windows) {
          if (window->picturePath == path && window->picture)
            return pictures_[path] = window->picture;
        }
      }
      for (const auto& other : previous_->otherWindows) {
        if (other.picturePath == path && other.picture) return pictures_[path] = other.picture;
      }
    }
    std::string error;
    auto image = readPng(path, error);
    if (!image) fail(pointer, "cannot read picture \"" + path + "\": " + error);
    return pictures_[path] = std::make_shared<const Image>(std::move(*image));
  }

  // --- system, screens ---

  void system(json::Value& v, const std::string& pointer) {
    if (v.isNull()) v = json::Object{};
    object(v, pointer);
    keys(v, pointer,
         {"version", "accessibility", "screenRecording", "session", "displayAsleep", "secureInput",
          "idleSeconds", "pointer", "keyboardLayout", "home", "cwd", "symlinks", "windowListFails",
          "shareableContent", "folders", "files", "unreadableFolders"});
    SystemFacts& s = model_->system;
    auto at = [&](const char* key) { return childPointer(pointer, key); };

    const std::string& version = string(orDefault(v, "version", "14.4.0"), at("version"));
    int parts[3] = {0, 0, 0};
    {
      std::size_t part = 0, i = 0;
      bool digits = false;
      for (; i <= version.size(); ++i) {
        if (i == version.size() || version[i] == '.') {
          if (!digits || part >= 3) break;
          ++part;
          digits = false;
          if (i == version.size()) break;
        } else if (version[i] >= '0' && version[i] <= '9' && parts[part] < 100000) {
          parts[part] = parts[part] * 10 + (version[i] - '0');
          digits = true;
        } else {
          break;
        }
      }
      if (i != version.size() || part == 0) {
        fail(at("version"), "expected a version like \"14.4.0\"");
      }
    }
    s.version = {parts[0], parts[1], parts[2]};

    permission(orDefault(v, "accessibility", json::Object{}), at("accessibility"), "trusted",
               s.trusted, s.trustPromptGrants);
    permission(orDefault(v, "screenRecording", json::Object{}), at("screenRecording"), "allowed",
               s.captureAllowed, s.capturePromptGrants);

    json::Object defaultSession;
    defaultSession.emplace_back("CGSSessionScreenIsLocked", false);
    defaultSession.emplace_back("kCGSSessionOnConsoleKey", true);
    const json::Value& session = orDefault(v, "session", json::Value(defaultSession));
    if (!session.isNull()) s.session = dictionary(session, at("session"));

    s.displayAsleep = boolean(orDefault(v, "displayAsleep", false), at("displayAsleep"));
    s.secureInput = boolean(orDefault(v, "secureInput", false), at("secureInput"));
    s.idleSeconds = number(orDefault(v, "idleSeconds", 60), at("idleSeconds"));
    const json::Value& pointerValue = orDefault(v, "pointer", json::Array{720, 450});
    if (!pointerValue.isNull()) s.pointer = point(pointerValue, at("pointer"));
    layout(orDefault(v, "keyboardLayout", "us"), at("keyboardLayout"));
    s.home = absolutePath(orDefault(v, "home", "/Users/demo"), at("home"));
    s.cwd = absolutePath(orDefault(v, "cwd", "/Users/demo"), at("cwd"));
    const json::Value& links = orDefault(v, "symlinks", json::Object{});
    object(links, at("symlinks"));
    for (const auto& [from, to] : links.asObject()) {
      std::string linkAt = childPointer(at("symlinks"), from);
      if (from.empty() || from[0] != '/') fail(linkAt, "a link is named by an absolute path");
      s.symlinks.emplace_back(from, string(to, linkAt));
      if (s.symlinks.back().second.empty()) fail(linkAt, "expected a path");
    }
    s.windowListFails = boolean(orDefault(v, "windowListFails", false), at("windowListFails"));
    s.shareableContent = capture(orDefault(v, "shareableContent", "image"), at("shareableContent"));
    if (s.shareableContent.outcome == CaptureOutcome::Vanished ||
        s.shareableContent.outcome == CaptureOutcome::Null) {
      fail(at("shareableContent"),
           "expected \"image\", \"declined\", \"never\" or {\"error\": text}");
    }
    for (const char* key : {"folders", "files", "unreadableFolders"}) {
      const json::Value& list = orDefault(v, key, json::Array{});
      array(list, at(key));
      std::vector<std::string> paths;
      for (std::size_t i = 0; i < list.asArray().size(); ++i) {
        paths.push_back(absolutePath(list.asArray()[i], childPointer(at(key), i)));
      }
      if (std::string(key) == "folders") s.folders = paths;
      if (std::string(key) == "files") s.files = paths;
      if (std::string(key) == "unreadableFolders") s.unreadableFolders = paths;
    }
  }

  void permission(json::Value& v, const std::string& pointer, const char* flagKey, bool& flag,
                  bool& promptGrants) {
    if (v.isBool()) {
      bool granted = v.asBool();
      v = json::Object{};
      v[flagKey] = granted;
    }
    object(v, pointer);
    keys(v, pointer, {flagKey, "promptGrants"});
    flag = boolean(orDefault(v, flagKey, true), childPointer(pointer, flagKey));
    promptGrants =
        boolean(orDefault(v, "promptGrants", false), childPointer(pointer, "promptGrants"));
  }

  void layout(const json::Value& v, const std::string& pointer) {
    if (v.isString() && v.asString() == "us") {
      model_->system.layout = std::make_shared<TableLayout>(usAnsiLayout());
      return;
    }
    if (v.isString() && v.asString() == "none") return;
    if (!v.isObject()) fail(pointer, "expected \"us\", \"none\" or an object of key codes");
    std::vector<TableLayout::Entry> entries(128);
    for (const auto& [key, text] : v.asObject()) {
      std::string at = childPointer(pointer, key);
      int code = -1;
      if (!key.empty() && key.size() <= 3 &&
          std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        code = std::stoi(key);
      }
      if (code < 0 || code > 127) fail(at, "expected a key code from 0 to 127");
      if (text.isNull()) {
        entries[code].status = -50;  // the translation reports an error for this key
      } else {
        const std::string& utf8 = string(text, at);
        entries[code].text = utf16(utf8);
      }
    }
    model_->system.layout = std::make_shared<TableLayout>(std::move(entries));
  }

  static std::u16string utf16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
      unsigned char c = static_cast<unsigned char>(utf8[i]);
      char32_t cp;
      int extra;
      if (c < 0x80) {
        cp = c, extra = 0;
      } else if ((c >> 5) == 6) {
        cp = c & 0x1f, extra = 1;
      } else if ((c >> 4) == 14) {
        cp = c & 0x0f, extra = 2;
      } else {
        cp = c & 0x07, extra = 3;
      }
      ++i;
      for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3f);
      }
      if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
      } else {
        out.push_back(static_cast<char16_t>(cp));
      }
    }
    return out;
  }

  void screens(json::Value& v, const std::string& pointer) {
    if (v.isNull()) {
      json::Object screen;
      screen.emplace_back("frame", json::Array{0, 0, 1440, 900});
      screen.emplace_back("scale", 2);
      v = json::Array{json::Value(screen)};
    }
    array(v, pointer);
    for (std::size_t i = 0; i < v.asArray().size(); ++i) {
      json::Value& item = v.asArray()[i];
      std::string at = childPointer(pointer, i);
      object(item, at);
      keys(item, at, {"frame", "scale"});
      const json::Value* frame = item.find("frame");
      if (frame == nullptr) fail(childPointer(at, "frame"), "missing required key \"frame\"");
      Screen screen;
      screen.frame = rect(*frame, childPointer(at, "frame"));
      screen.backingScale = number(orDefault(item, "scale", 2), childPointer(at, "scale"));
      if (!(screen.backingScale > 0)) fail(childPointer(at, "scale"), "expected a positive number");
      model_->screens.push_back(screen);
    }
  }

  // --- applications, windows, elements ---

  std::shared_ptr<Node> acquire(const std::string& name, const std::string& pointer) {
    if (model_->nodes.count(name) != 0) fail(pointer, "duplicate id \"" + name + "\"");
    std::shared_ptr<Node> node;
    if (reuse_ && previous_ != nullptr) {
      auto it = previous_->nodes.find(name);
      if (it != previous_->nodes.end() && it->second->alive) node = it->second;
    }
    if (!node) node = std::make_shared<Node>();
    node->c = NodeContents{};
    node->c.name = name;
    node->c.pointer = pointer;
    model_->nodes.emplace(name, node);
    model_->byName.emplace(name, node.get());
    return node;
  }

  void app(json::Value& v, const std::string& pointer) {
    object(v, pointer);
    keys(v, pointer,
         {"pid", "bundleId", "name", "bundlePath", "executablePath", "active", "terminated",
          "policy", "manualAccessibility", "axError", "focusedWindow", "focusedElement",
          "attributes", "failing", "windows"});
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
    if (const json::Value* x = v.find("bundlePath"))
      a.info.bundlePath = string(*x, at("bundlePath"));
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

  void decodeApp(App& a, const json::Value& v, const std::string& pointer) {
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
          if (attribute.name == "AXFocused" && attribute.value && attribute.value->is<Number>() &&
              attribute.value->get<Number>()->isBoolean &&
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

  void window(json::Value& v, const std::string& pointer, App& a) {
    object(v, pointer);
    keys(v, pointer,
         {"id",           "axWindowId", "title",   "role",           "subrole",     "minimized",
          "frame",        "layer",      "alpha",   "onScreen",       "picture",     "capture",
          "captureDelay", "attributes", "failing", "failingActions", "failingSets", "actions",
          "settable",     "batchFails", "dead",    "children",       "focused",     "description",
          "help",         "identifier"});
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
    windowCommon(v, pointer, w.layer, w.alpha, w.onScreen, w.picturePath, w.picture, w.capture);
    model_->windows[w.id] = &w;

    std::string name = std::to_string(w.id);
    w.node = acquire(name, pointer);
    NodeContents& c = w.node->c;
    c.isWindow = true;
    c.pid = a.info.pid;
    c.window = &w;
    c.app = &a;
    orDefault(v, "role", "AXWindow");
    orDefault(v, "subrole", "AXStandardWindow");
    pendingNodes_.emplace_back(w.node.get(), &v, pointer);
    children(v, pointer, *w.node, name);
    a.windows.push_back(std::move(owned));
  }

  void windowCommon(json::Value& v, const std::string& pointer, std::optional<std::int64_t>& layer,
                    std::optional<double>& alpha, bool& onScreen, std::string& picturePath,
                    std::shared_ptr<const Image>& image, CaptureSpec& spec) {
    auto at = [&](const char* key) { return childPointer(pointer, key); };
    const json::Value& layerValue = orDefault(v, "layer", 0);
    if (layerValue.isNull()) {
      layer.reset();
    } else {
      layer = integer(layerValue, at("layer"), std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max());
    }
    const json::Value& alphaValue = orDefault(v, "alpha", 1);
    if (alphaValue.isNull()) {
      alpha.reset();
    } else {
      alpha = number(alphaValue, at("alpha"));
    }
    onScreen = boolean(orDefault(v, "onScreen", true), at("onScreen"));
    if (const json::Value* x = v.find("picture")) image = picture(*x, at("picture"), picturePath);
    if (const json::Value* x = v.find("capture")) spec = capture(*x, at("capture"));
    if (const json::Value* x = v.find("captureDelay")) spec.delay = seconds(*x, at("captureDelay"));
  }

  void children(const json::Value& v, const std::string& pointer, Node& parent,
                const std::string& path) {
    const json::Value* list = v.find("children");
    if (list == nullptr) return;
    std::string at = childPointer(pointer, "children");
    array(*list, at);
    for (std::size_t i = 0; i < list->asArray().size(); ++i) {
      element(list->asArray()[i], childPointer(at, i), parent, path + "/" + std::to_string(i));
    }
  }

  void element(const json::Value& v, const std::string& pointer, Node& parent,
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
                      "batchFails", "dead",        "children"});
    std::string name = path;
    if (const json::Value* id = v.find("id")) {
      name = string(*id, childPointer(pointer, "id"));
      if (name.empty()) fail(childPointer(pointer, "id"), "an id is not empty");
    }
    auto node = acquire(name, pointer);
    NodeContents& c = node->c;
    c.pid = parent.c.pid;
    c.parent = &parent;
    c.window = parent.c.window;
    c.app = parent.c.app;
    pendingNodes_.emplace_back(node.get(), &v, pointer);
    parent.c.children.push_back(node);
    children(v, pointer, *node, path);
  }

  void decodeNode(Node& node, const json::Value& v, const std::string& pointer) {
    NodeContents& c = node.c;
    auto at = [&](const char* key) { return childPointer(pointer, key); };
    auto put = [&](StoredAttribute attribute) {
      for (auto& existing : c.attributes) {
        if (existing.name == attribute.name) {
          existing = std::move(attribute);
          return;
        }
      }
      c.attributes.push_back(std::move(attribute));
    };
    for (const Shorthand& s : kShorthands) {
      if (const json::Value* x = v.find(s.key)) put(attribute(s.attribute, *x, at(s.key)));
    }
    if (const json::Value* x = v.find("attributes")) {
      object(*x, at("attributes"));
      for (const auto& [name, value] : x->asObject()) {
        if (name == "AXChildren") {
          fail(childPointer(at("attributes"), name), "AXChildren is given by \"children\"");
        }
        put(attribute(name, value, childPointer(at("attributes"), name)));
      }
    }
    for (const auto& attribute : c.attributes) {
      if (attribute.name == "AXRole" && attribute.value && attribute.value->is<std::string>()) {
        c.role = *attribute.value->get<std::string>();
      }
      if (attribute.name == "AXSubrole" && attribute.value && attribute.value->is<std::string>()) {
        c.subrole = *attribute.value->get<std::string>();
      }
    }
    if (!c.isWindow) {
      if (const json::Value* x = v.find("frame")) c.frame = rect(*x, at("frame"));
    }
    const RoleDefaults* defaults = nullptr;
    for (const auto& row : roleDefaults()) {
      if (c.role == row.role) defaults = &row;
    }
    if (const json::Value* x = v.find("actions")) {
      if (!x->isNull()) c.actions = strings(*x, at("actions"));
    } else {
      c.actions = defaults ? defaults->actions : std::vector<std::string>{};
    }
    if (const json::Value* x = v.find("settable")) {
      c.settable = strings(*x, at("settable"));
    } else if (defaults != nullptr) {
      c.settable = defaults->settable;
      if (c.subrole == "AXSecureTextField") {
        std::erase(c.settable, std::string("AXSelectedText"));
      }
    }
    if (const json::Value* x = v.find("failing")) c.failing = failures(*x, at("failing"));
    if (const json::Value* x = v.find("failingActions")) {
      c.failingActions = failures(*x, at("failingActions"));
    }
    if (const json::Value* x = v.find("failingSets"))
      c.failingSets = failures(*x, at("failingSets"));
    if (const json::Value* x = v.find("batchFails")) c.batchFails = boolean(*x, at("batchFails"));
    if (const json::Value* x = v.find("dead")) c.dead = boolean(*x, at("dead"));
  }

  void otherWindow(json::Value& v, const std::string& pointer) {
    object(v, pointer);
    keys(v, pointer,
         {"number", "ownerPid", "ownerName", "name", "layer", "alpha", "bounds", "onScreen",
          "picture", "capture", "captureDelay"});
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
                 w.capture);
    model_->otherWindows.push_back(std::move(w));
  }

  void bundle(json::Value& v, const std::string& pointer) {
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
      b.hasOpens = true;
      std::string o = at("opens");
      object(*x, o);
      keys(*x, o, {"app", "delay", "windowsDelay", "error", "noAnswer"});
      if (const json::Value* d = x->find("delay"))
        b.opens.delay = seconds(*d, childPointer(o, "delay"));
      if (const json::Value* d = x->find("windowsDelay")) {
        b.opens.windowsDelay = seconds(*d, childPointer(o, "windowsDelay"));
      }
      const json::Value* error = x->find("error");
      const json::Value* noAnswer = x->find("noAnswer");
      const json::Value* app = x->find("app");
      if ((error != nullptr) + (noAnswer != nullptr) + (app != nullptr) > 1) {
        fail(o, "give one of \"app\", \"error\" and \"noAnswer\"");
      }
      if (error != nullptr) {
        b.opens.kind = OpenAnswer::Kind::Error;
        b.opens.error = string(*error, childPointer(o, "error"));
      } else if (noAnswer != nullptr) {
        if (!boolean(*noAnswer, childPointer(o, "noAnswer"))) {
          fail(childPointer(o, "noAnswer"), "expected true");
        }
        b.opens.kind = OpenAnswer::Kind::NoAnswer;
      } else if (app != nullptr) {
        object(*app, childPointer(o, "app"));
        b.opens.app = *app;
        checkStartingApp(*app, childPointer(o, "app"));
      }
    }
    model_->bundles.push_back(std::move(b));
  }

  // An application that an open request starts is checked now, on a scene of its own (the
  // numbers it lacks are given out when it starts), so that a bad entry fails the load.
  void checkStartingApp(const json::Value& app, const std::string& pointer) const {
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
      Loader(source_, nullptr, false).run(scene);
    } catch (const SceneError& error) {
      std::string message = error.what();
      std::string inner = source_.label + ": /apps/0";
      if (message.rfind(inner, 0) == 0) {
        message = source_.label + ": " + pointer + message.substr(inner.size());
      }
      throw SceneError(message);
    }
  }

  void stack(json::Value& scene, const std::string& pointer) {
    // Default order: higher layers in front, then scene order.
    struct Entry {
      std::uint32_t id;
      std::int64_t layer;
    };
    std::vector<Entry> all;
    for (const auto& a : model_->apps) {
      for (const auto& w : a->windows) all.push_back({w->id, w->layer.value_or(0)});
    }
    for (const auto& w : model_->otherWindows)
      all.push_back({*w.info.number, w.info.layer.value_or(0)});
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
    for (const Entry& e : all) {
      if (std::find(order.begin(), order.end(), e.id) == order.end()) order.push_back(e.id);
    }
    model_->stack = std::move(order);
  }

  const SceneSource& source_;
  const Model* previous_;
  bool reuse_;
  std::unique_ptr<Model> model_;
  std::vector<std::tuple<Node*, const json::Value*, std::string>> pendingNodes_;
  std::vector<std::tuple<App*, const json::Value*, std::string>> pendingApps_;
  std::vector<std::tuple<Node*, std::size_t, std::string, std::string>> pendingRefs_;
  std::vector<std::uint32_t> windowIds_;
  std::vector<std::uint32_t> otherIds_;
  std::unordered_map<std::string, std::shared_ptr<const Image>> pictures_;
};

// Where the text first goes wrong, as line and column (both from 1), and what is wrong.
std::string syntaxError(std::string_view text, const json::ParseError& error) {
  std::size_t offset = std::min(error.offset, text.size());
  std::string what = error.trailing ? "Unexpected text after the scene." : error.message;
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column) + ": " + what;
}

// The deepest nesting of arrays and objects, counted without parsing (strings skipped).
int nestingDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > kMaxDepth) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

json::Value parseSceneText(std::string_view text, const std::string& label) {
  if (nestingDepth(text) > kMaxDepth) {
    throw SceneError(label + ": the scene nests deeper than " + std::to_string(kMaxDepth) +
                     " levels");
  }
  json::ParseError error;
  auto value = json::parse(text, &error);
  if (!value) throw SceneError(label + ":" + syntaxError(text, error));
  return std::move(*value);
}

std::unique_ptr<Model> buildModel(json::Value& scene, const SceneSource& source,
                                  const Model* previous) {
  // Check everything on a throwaway build first, so that a failure touches nothing.
  json::Value working = scene;
  auto check = Loader(source, previous, false).run(working);
  retireNodes(*check, nullptr);
  return Loader(source, previous, true).run(scene);
}

json::Value encodeValue(const Value& value) {
  auto wrap = [](const char* key, json::Value inner) {
    json::Object object;
    object.emplace_back(key, std::move(inner));
    return json::Value(std::move(object));
  };
  if (auto* s = value.get<std::string>()) return json::Value(*s);
  if (auto* n = value.get<Number>()) {
    if (n->isBoolean) return json::Value(n->boolValue());
    if (n->isInteger) return json::Value(static_cast<long long>(n->integerValue()));
    return wrap("real", json::Value(n->value));
  }
  if (auto* p = value.get<Point>()) return wrap("point", json::Array{p->x, p->y});
  if (auto* s = value.get<Size>()) return wrap("size", json::Array{s->width, s->height});
  if (auto* r = value.get<Rect>()) {
    return wrap("rect", json::Array{r->origin.x, r->origin.y, r->size.width, r->size.height});
  }
  if (auto* r = value.get<Range>()) {
    return wrap("range", json::Array{static_cast<long long>(r->location),
                                     static_cast<long long>(r->length)});
  }
  if (auto* e = value.get<AXErrorValue>()) return wrap("axError", e->code);
  if (auto* e = value.get<Element>()) {
    if (auto* ref = e->as<AppRef>()) return wrap("app", ref->pid);
    if (auto* node = e->as<Node>()) {
      if (node->c.isWindow && node->c.window) return wrap("window", node->c.window->id);
      return wrap("element", node->c.name);
    }
    return wrap("opaque", "element");
  }
  if (auto* a = value.get<ValueArray>()) {
    json::Array out;
    for (const auto& item : *a) out.push_back(encodeValue(item));
    return json::Value(std::move(out));
  }
  if (auto* o = value.get<OpaqueValue>()) return wrap("opaque", o->description);
  if (auto* d = value.get<Dictionary>()) {
    json::Object out;
    for (const auto& [key, item] : *d) out.emplace_back(key, encodeValue(item));
    return wrap("dictionary", json::Value(std::move(out)));
  }
  return json::Value();
}

void retireNodes(Model& model, const Model* next) {
  for (auto& [name, node] : model.nodes) {
    bool kept = false;
    if (next != nullptr) {
      auto it = next->nodes.find(name);
      kept = it != next->nodes.end() && it->second == node;
    }
    if (!kept) {
      node->alive = false;
      node->c.children.clear();
      node->c.attributes.clear();
      node->c.parent = nullptr;
      node->c.window = nullptr;
      node->c.app = nullptr;
    }
  }
}

}  // namespace drivane::platform::sim
