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

// Everything an element node holds; replaced as a whole when the scene is rebuilt.
struct NodeContents {
  bool isWindow = false;
  std::int32_t pid = 0;
  std::string name;     // the scene id, or the implicit path id ("11/0/2")
  std::string pointer;  // where the node is defined in the scene (JSON pointer)
  std::string role;     // AXRole as a plain string ("" when none), for drawing and effects
  std::string subrole;
  std::vector<StoredAttribute> attributes;
  std::optional<std::vector<std::string>> actions;  // none: reading the action names fails
  std::vector<std::string> settable;
  Failures failing;           // single reads that fail
  Failures failingSets;       // writes that fail
  Failures failingActions;    // actions that fail
  std::optional<Rect> frame;  // relative to the owning window's top-left corner
  bool batchFails = false;
  bool dead = false;
  std::optional<json::Value> onPress;  // a scene change (JSON Patch) made when it is pressed
  std::vector<std::shared_ptr<class Node>> children;
  class Node* parent = nullptr;  // where it is defined; null for windows
  Window* window = nullptr;      // the owning window (the window itself for a window node)
  App* app = nullptr;
};

// An element handle points straight at its node. A node outlives the desktop's rebuilds
// when its identity (scene id, else position) survives; otherwise it is marked gone and every
// call on it fails as on a destroyed element.
class Node : public ElementData {
 public:
  NodeContents c;
  bool alive = true;
};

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

struct Window {
  std::uint32_t id = 0;
  std::optional<std::uint32_t> axWindowId;  // what the window-number lookup answers
  std::int32_t axWindowError = kAXSuccess;
  std::optional<std::string> title;
  bool minimized = false;
  Rect frame;  // global points, top-left origin
  std::optional<std::int64_t> layer = 0;
  std::optional<double> alpha = 1.0;
  bool onScreen = true;
  std::string picturePath;
  std::shared_ptr<const Image> picture;  // decoded PNG, or null to draw the elements
  CaptureSpec capture;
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
  CaptureSpec capture;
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
  std::optional<Dictionary> session;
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
  std::vector<std::uint32_t> stack;                              // window numbers, front to back
  std::unordered_map<std::string, std::shared_ptr<Node>> nodes;  // by identity key
  std::unordered_map<std::string, Node*> byName;                 // by scene id / path id
  std::unordered_map<std::uint32_t, Window*> windows;
  std::unordered_map<std::int32_t, App*> appsByPid;

  App* app(std::int32_t pid) const {
    auto it = appsByPid.find(pid);
    return it == appsByPid.end() ? nullptr : it->second;
  }
  Window* window(std::uint32_t id) const {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second;
  }
  Node* named(const std::string& name) const {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
  }
};

}  // namespace drivane::platform::sim
