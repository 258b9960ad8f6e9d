// The simulated desktop in memory: what a scene file describes, in the platform's own value
// types, so that every platform call is a lookup (no JSON is touched per call).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json.h"
#include "platform/ax_value.h"
#include "platform/element.h"
#include "platform/geometry.h"
#include "platform/image.h"
#include "platform/keyboard.h"
#include "platform/sim/node_index.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace drivane::platform::sim {

// One attribute as an element answers it: a value, success without a value, or an error.
struct StoredAttribute {
  std::string name;
  std::optional<Value> value;
  std::int32_t error = kAXSuccess;
};

using Failures = std::vector<std::pair<std::string, std::int32_t>>;

struct Window;
struct App;

// What few elements have, kept apart so that the common element stays small.
struct NodeExtras {
  Failures failing;                    // single reads that fail
  Failures failingSets;                // writes that fail
  Failures failingActions;             // actions that fail
  double answerDelay = 0;              // seconds of platform time before an attribute read answers
  std::optional<json::Value> onPress;  // a scene change (JSON Patch) made when it is pressed
};

using SettableNames = std::vector<std::string>;

// Everything an element node holds; replaced as a whole when the scene is rebuilt. A scene may
// hold a hundred thousand elements, so the common case is kept small: the defaults of a role are
// shared between its elements, rare settings live in `extras`, and where a node is defined in the
// scene is worked out from its parent when needed (definitionPointer).
struct NodeContents {
  bool isWindow = false;
  bool batchFails = false;
  bool dead = false;
  std::int32_t pid = 0;
  std::uint32_t slot = 0;  // its place among the children of its parent's definition
  std::string name;        // the scene id, or the implicit path id ("11/0/2")
  std::string role;        // AXRole as a plain string ("" when none), for drawing and effects
  std::string subrole;
  std::vector<StoredAttribute> attributes;
  // Names, or other values; null: reading them fails. Read-only, shared.
  std::shared_ptr<const ValueArray> actions;
  std::shared_ptr<const SettableNames> settable;  // null: none. Read-only, shared.
  std::unique_ptr<NodeExtras> extras;             // null: none of them
  std::optional<Rect> frame;                      // relative to the owning window's top-left corner
  std::vector<std::shared_ptr<class Node>> children;
  class Node* parent = nullptr;  // where it is defined; null for windows
  Window* window = nullptr;      // the owning window (the window itself for a window node)
  App* app = nullptr;

  const NodeExtras& extra() const {
    static const NodeExtras kNone;
    return extras ? *extras : kNone;
  }
  NodeExtras& extra() {
    if (!extras) extras = std::make_unique<NodeExtras>();
    return *extras;
  }
  bool isSettable(const std::string& attribute) const {
    if (!settable) return false;
    for (const std::string& settableName : *settable) {
      if (settableName == attribute) return true;
    }
    return false;
  }
};

// An element handle points straight at its node. A node outlives the desktop's rebuilds
// when its identity (scene id, else position) survives; otherwise it is marked gone and every
// call on it fails as on a destroyed element.
class Node : public ElementData {
 public:
  NodeContents c;
  bool alive = true;
};

// Whether the element lists `action` among its action names (members that are no string name
// nothing).
inline bool offersAction(const Node& node, const std::string& action) {
  if (!node.c.actions) return false;
  for (const Value& member : *node.c.actions) {
    const std::string* name = member.get<std::string>();
    if (name != nullptr && *name == action) return true;
  }
  return false;
}

// The application element: resolved by pid on every call, so that it stays valid while the
// application comes and goes.
class AppRef : public ElementData {
 public:
  explicit AppRef(std::int32_t processId) : pid(processId) {}
  bool sameElement(const ElementData& other) const override {
    auto* ref = dynamic_cast<const AppRef*>(&other);
    return ref != nullptr && ref->pid == pid;
  }
  const std::int32_t pid;
};

enum class CaptureOutcome { Image, Declined, Never, Vanished, Null, Error };

struct CaptureSpec {
  CaptureOutcome outcome = CaptureOutcome::Image;
  PlatformError error;  // for Error (and Declined, filled in by the loader)
  double delay = 0;
};

// The window-list layer as the desktop stacks by it: an integer number (a real one dropped
// toward zero), anything else the normal layer 0.
inline std::int64_t stackingLayer(const std::optional<Value>& layer) {
  const Number* number = layer ? layer->get<Number>() : nullptr;
  return number != nullptr && !number->isBoolean ? number->integerValue() : 0;
}

// Whether clicks pass through a window of this alpha: a number (not a boolean) of at most 0.01.
inline bool clickThrough(const std::optional<Value>& alpha) {
  const Number* number = alpha ? alpha->get<Number>() : nullptr;
  return number != nullptr && !number->isBoolean && number->value <= 0.01;
}

struct Window {
  std::uint32_t id = 0;
  std::optional<std::uint32_t> axWindowId;  // what the window-number lookup answers
  std::int32_t axWindowError = kAXSuccess;
  std::optional<std::string> title;
  bool minimized = false;
  Rect frame;  // global points, top-left origin
  std::optional<Value> layer = Value(Number::integer(0));
  std::optional<Value> alpha = Value(Number::integer(1));
  bool onScreen = true;
  std::string picturePath;
  std::shared_ptr<const Image> picture;  // decoded PNG, or null to draw the elements
  // The last drawing of its elements, handed to captures until the desktop changes: drawn at
  // the model's `version` in `drawnAt`.
  mutable SharedImage drawing;
  mutable std::uint64_t drawnAt = 0;
  CaptureSpec capture;
  CaptureSpec content;  // how the shareable-content request answers while the window exists
  std::string pointer;
  std::shared_ptr<Node> node;
  App* app = nullptr;
};

struct App {
  RunningApplication info;
  bool manualAccessibility = false;
  std::int32_t axError = kAXSuccess;  // every accessibility call on the app fails with this
  std::optional<std::uint32_t> focusedWindow;
  std::string focusedElement;  // node name, "" for none
  std::vector<StoredAttribute> attributes;
  Failures failing;
  std::vector<std::unique_ptr<Window>> windows;
  std::string pointer;
  char16_t pendingHighSurrogate = 0;
};

// A window-list entry without an application (menu bar, overlays, other processes).
struct OtherWindow {
  WindowInfo info;
  bool onScreen = true;
  std::string picturePath;
  std::shared_ptr<const Image> picture;
  mutable SharedImage drawing;  // drawn once: nothing changes it in place
  CaptureSpec capture;
  CaptureSpec content;
};

struct OpenAnswer {
  // Start: an application starts; Error: an error text; NoAnswer: the completion never runs;
  // Empty: it runs with neither an application nor an error.
  enum class Kind { Start, Error, NoAnswer, Empty } kind = Kind::Start;
  double delay = 0;
  double windowsDelay = 0;
  std::string error;
  json::Value app;  // the app entry to add (object), defaults filled in when it starts
};

struct SimBundle {
  std::string path;
  std::optional<std::string> bundleIdentifier;
  std::optional<Dictionary> info;
  std::optional<Dictionary> localizedInfo;
  bool unreadable = false;
  OpenAnswer opens;
  bool hasOpens = false;
};

// A fixed translation table for key codes 0 to 127.
class TableLayout : public KeyLayout {
 public:
  struct Entry {
    std::int32_t status = 0;
    std::u16string text;
  };
  explicit TableLayout(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  KeyTranslation translate(std::uint16_t keyCode) const override {
    if (keyCode >= entries_.size()) return {0, u""};
    return {entries_[keyCode].status, entries_[keyCode].text};
  }

 private:
  std::vector<Entry> entries_;
};

struct SystemFacts {
  SystemVersion version{14, 4, 0};
  bool trusted = true;
  bool trustPromptGrants = false;
  bool captureAllowed = true;
  bool capturePromptGrants = false;
  std::optional<Value> session;  // normally a dictionary
  bool displayAsleep = false;
  bool secureInput = false;
  double idleSeconds = 60;
  std::optional<Point> pointer;
  std::shared_ptr<const KeyLayout> layout;
  std::string home = "/Users/demo";
  std::string cwd = "/Users/demo";
  std::vector<std::pair<std::string, std::string>> symlinks;
  bool windowListFails = false;
  CaptureSpec shareableContent;
  std::vector<std::string> folders;  // folders that exist even when empty
  std::vector<std::string> files;    // extra directory entries (not bundles)
  std::vector<std::string> unreadableFolders;
  std::optional<std::vector<std::string>> applicationFolders;  // none: the macOS folders
  std::string bundleSuffix = ".app";
};

struct Model {
  SystemFacts system;
  std::vector<Screen> screens;
  std::vector<std::unique_ptr<App>> apps;
  std::vector<OtherWindow> otherWindows;
  std::vector<SimBundle> bundles;
  std::vector<SimBundle> otherOpens;  // open answers for paths that are not bundles
  std::vector<std::uint32_t> stack;   // window numbers, front to back
  // By identity: the scene id, else the path id.
  NodeIndex nodes;
  std::unordered_map<std::uint32_t, Window*> windows;
  std::unordered_map<std::int32_t, App*> appsByPid;
  // Counts the changes the desktop makes in place (attribute values, window frames), so that a
  // kept drawing knows that it is out of date. A rebuild makes new windows, without drawings.
  std::uint64_t version = 1;

  App* app(std::int32_t pid) const {
    auto it = appsByPid.find(pid);
    return it == appsByPid.end() ? nullptr : it->second;
  }
  Window* window(std::uint32_t id) const {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second;
  }
  Node* named(const std::string& name) const {
    const std::shared_ptr<Node>* node = nodes.find(name);
    return node == nullptr ? nullptr : node->get();
  }
};

}  // namespace drivane::platform::sim
