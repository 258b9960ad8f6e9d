// The accessibility area over AT-SPI. Elements are (bus name, object path) pairs; an application
// element stands for a process and finds its bus name when read.
//
// Reads are fast because a window's whole tree is fetched at once: the first element read of an
// application in a request loads its tree with one org.a11y.atspi.Cache.GetItems call (roles,
// names, descriptions, states, interfaces, parents); reading a window's children then reads
// extents, actions, text and values of its showing elements in batches that send every call
// before collecting any reply. The tree walk that follows is answered from memory. What was loaded
// is forgotten before every request and after every write or action, so no answer outlives the
// state it describes.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/accessibility.h"
#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/atspi_roles.h"
#include "platform/atspi/window_system.h"

namespace drivane::platform::atspi {

class AtspiElement : public ElementData {
 public:
  // An application element (path empty), or an object of the application on `bus`.
  AtspiElement(std::int32_t pid, std::string bus, std::string path)
      : pid_(pid), bus_(std::move(bus)), path_(std::move(path)) {}

  bool isApplication() const { return path_.empty(); }
  std::int32_t pid() const { return pid_; }
  const std::string& bus() const { return bus_; }
  const std::string& path() const { return path_; }

  bool sameElement(const ElementData& other) const override;

 private:
  std::int32_t pid_;
  std::string bus_;
  std::string path_;
};

// What the backend knows of one object.
struct AtspiNode {
  std::string bus;
  std::string path;
  std::string parentPath;
  std::int32_t index = -1;  // in the parent, from the bridge's cache
  std::int32_t childCount = 0;
  std::uint32_t role = 0;
  AtspiStates states = 0;
  std::vector<std::string> interfaces;
  std::string name;
  std::string description;
  // Read in the second step; absent when not read or not available.
  bool detailsRead = false;
  std::optional<Rect> extents;
  bool placed = true;  // false when the toolkit put it nowhere (INT_MIN, INT_MIN)
  std::optional<std::vector<std::string>> actions;  // plain AT-SPI names
  std::optional<std::string> text;
  std::optional<double> value;
  std::optional<std::vector<std::string>> children;  // paths, in order; none when unknown

  bool has(const char* interfaceName) const;
};

class AtspiAccessibility : public Accessibility {
 public:
  // Registers for the applications' focus events (see passwordHasFocus()).
  AtspiAccessibility(AtspiBus& bus, WindowSystem& windows);

  bool isProcessTrusted() override;
  void promptForTrust() override {}
  Element applicationElement(std::int32_t pid) override;
  AXResult copyAttributeValue(const Element& element, const std::string& attribute) override;
  AXResult copyMultipleAttributeValues(const Element& element,
                                       const std::vector<std::string>& attributes) override;
  AXResult copyActionNames(const Element& element) override;
  AXFlagResult isAttributeSettable(const Element& element, const std::string& attribute) override;
  std::int32_t setAttributeValue(const Element& element, const std::string& attribute,
                                 const Value& value) override;
  std::int32_t performAction(const Element& element, const std::string& action) override;
  AXWindowIdResult windowId(const Element& window) override;

  // Forgets every loaded tree.
  void forget();

  // The bus name of a process's accessible application ("" when it has none).
  std::string busOf(std::int32_t pid);
  // The application objects on the bus, with their pids.
  std::vector<std::pair<std::string, std::int32_t>> applications();
  // The focused object of a process (fresh), if any.
  std::optional<AtspiNode> focusedNode(std::int32_t pid);
  // Whether the element with the keyboard focus in the process is a password entry. Cheap once
  // the focused element is known (from the application's focus reports, or from the last
  // reading of its tree): it is asked for its role and state in one round trip, which also
  // brings in any report sent before the answer. Any doubt (the element gone or no longer
  // focused, nothing focused in an application that has not reported its focus) reads the
  // whole tree.
  bool passwordHasFocus(std::int32_t pid);

 private:
  // The node of an object element: from the loaded tree, else read now; none when the object
  // is gone or no longer shown (what the user cannot see is a dead element), or when its
  // application does not answer in this request.
  std::optional<AtspiNode> node(const AtspiElement& element);
  // The error of an element whose node() is none: a dead element, or one whose application
  // does not answer.
  std::int32_t unread(const AtspiElement& element);
  std::optional<AtspiNode> readNode(const std::string& bus, const std::string& path);
  // Several objects in two batches (their base facts, then their details).
  std::vector<std::optional<AtspiNode>> readNodes(const std::string& bus,
                                                  const std::vector<std::string>& paths);
  void readDetails(std::vector<AtspiNode*> nodes);
  // One property of the Value interface ("MinimumValue"...), asked now.
  std::optional<double> valueProperty(const AtspiNode& node, const char* name);
  // The application's tree from the bridge's cache, replacing what was loaded of it.
  void loadItems(const std::string& bus);
  // The details of `roots` and of their loaded descendants, in one batch.
  void prefetch(const std::string& bus, const std::vector<std::string>& roots);
  // The tree (loaded once per request) and the details of a window's elements.
  void loadTree(const std::string& bus, const std::string& windowPath);
  // The children the user can see (none below an element that is not shown).
  std::vector<std::string> childrenOf(const AtspiNode& node);
  // `paths` without the elements of the loaded tree that are not shown.
  std::vector<std::string> shownOnly(const std::string& bus, const std::vector<std::string>& paths);

  AXResult attribute(const AtspiElement& element, const std::string& name);
  AXResult attributeOf(const AtspiElement& element, const AtspiNode& node, const std::string& name);
  AXResult applicationAttribute(const AtspiElement& app, const std::string& name);
  AXResult windowAttribute(const AtspiElement& element, const AtspiNode& node,
                           const std::string& name);
  Element elementFor(const std::string& bus, const std::string& path);
  // The window system's number for an accessible window (0 when it lists none).
  std::uint32_t windowOf(const AtspiElement& element, const AtspiNode& node);
  // What to add to the element's reported extents for global points: nothing where toolkits
  // report global ones, the origin of its window's element coordinates elsewhere; none when
  // its window cannot be found.
  std::optional<Point> elementOrigin(const AtspiElement& element);
  // The application's toolkit and its version, as its bridge names them ("GTK 3.24.38";
  // "" when unknown).
  std::string toolkitOf(const std::string& bus);
  std::optional<std::string> ancestorWindow(const AtspiElement& element);
  // The path and role of the focused element in the bridge's cache of the application's tree
  // (path empty when nothing is focused); none when the tree cannot be read.
  std::optional<std::pair<std::string, std::uint32_t>> focusInTree(const std::string& bus);
  void onStateChanged(const char* sender, const char* path, GVariant* arguments);

  // The key of an action's plain name: the application, the element's role and the name it
  // lists.
  static std::string actionKey(const AtspiNode& node, const std::string& shown);
  // Far more than the kinds of actions of every application on a desktop.
  static constexpr std::size_t kMaxRememberedActionNames = 4096;

  AtspiBus& bus_;
  WindowSystem& windows_;
  std::recursive_mutex lock_;
  std::unordered_map<std::string, std::int32_t> pidByBus_;
  // The bus name of each process asked for in this request; one that had none is asked again
  // after a moment (an application that starts registers while the launcher waits for it).
  struct KnownBus {
    std::string name;  // "" when it had none
    std::chrono::steady_clock::time_point when;
  };
  std::unordered_map<std::int32_t, KnownBus> busByPid_;
  // The focused element of each application as last known, by bus name.
  struct Focus {
    std::string path;      // "" when nothing is focused
    bool reports = false;  // the application reports its focus changes
  };
  std::unordered_map<std::string, Focus> focusByBus_;
  // Plain action names by actionKey(), kept across requests.
  std::unordered_map<std::string, std::string> plainActionNames_;
  // The origin of element coordinates by bus name and window path, for this request.
  std::unordered_map<std::string, std::optional<Point>> originByWindow_;
  // Toolkit names by bus name.
  std::unordered_map<std::string, std::string> toolkitByBus_;
  // Loaded objects by bus name, then by path.
  std::unordered_map<std::string, std::unordered_map<std::string, AtspiNode>> loaded_;
};

}  // namespace drivane::platform::atspi
