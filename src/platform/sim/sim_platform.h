// The simulated desktop as a platform: built from a scene (see docs/sim-scene.md), changed
// between requests by JSON Patch lines or directly by tests, and recording everything it was
// asked to do in an event log.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "platform/platform.h"
#include "platform/sim/desktop.h"

namespace drivane::platform::sim {

// Environment variables of the serving program: the control file of JSON Patch lines, and the
// file that receives the event log as JSON Lines.
inline constexpr const char* kControlVariable = "DRIVANE_SIM_CONTROL";
inline constexpr const char* kEventsVariable = "DRIVANE_SIM_EVENTS";

class SimAccessibility;
class SimInput;
class SimWindowServer;
class SimKeyboard;
class SimWorkspace;

class SimPlatform : public Platform {
 public:
  // Throws SceneError (naming options.source.label and the place of the fault).
  static std::unique_ptr<SimPlatform> fromText(std::string_view sceneText, SimOptions options = {});
  // The file's path becomes the label of errors and its folder the base of picture paths.
  static std::unique_ptr<SimPlatform> fromFile(const std::string& path, SimOptions options = {});
  ~SimPlatform() override;

  Accessibility& accessibility() override;
  InputEvents& input() override;
  WindowServer& windowServer() override;
  Keyboard& keyboard() override;
  Workspace& workspace() override;
  Clock& clock() override;
  // Applies the control file's new lines.
  void beginRequest() override;

  // --- For tests and tools.

  // Applies one JSON Patch document (an array of operations, or one operation) to the scene.
  // Throws SceneError and changes nothing when it does not apply or gives a bad scene.
  void applyPatch(const json::Value& patch);
  void applyPatch(std::string_view patchJson);
  void applyPatch(const char* patchJson) { applyPatch(std::string_view(patchJson)); }
  // The scene as it is now: defaults filled in, every change so far written back.
  json::Value scene();

  // The event log so far, all entries or those of one kind ("event", "action", "set", ...).
  std::vector<json::Value> events();
  std::vector<json::Value> events(std::string_view kind);
  void clearEvents();
  // How many entries have left memory to make room (SimOptions::eventMemory) since the start
  // or clearEvents().
  std::uint64_t droppedEvents();

  // The element with this scene id (a window's id in decimal, or an implicit path id such as
  // "11/0/2"); a null element when there is none.
  Element element(const std::string& id);
  // The window element of this window number; null when there is none.
  Element window(std::uint32_t id);
  // The window numbers front to back, as the window list orders them.
  std::vector<std::uint32_t> windowStack();

  // The virtual clock, or null when the desktop runs on the real clock.
  VirtualClock* virtualClock();
  // Virtual clock only: moves time forward, running what falls due.
  void advance(double seconds);

 private:
  explicit SimPlatform(std::unique_ptr<Desktop> desktop);

  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<SimAccessibility> accessibility_;
  std::unique_ptr<SimInput> input_;
  std::unique_ptr<SimWindowServer> windowServer_;
  std::unique_ptr<SimKeyboard> keyboard_;
  std::unique_ptr<SimWorkspace> workspace_;
};

}  // namespace drivane::platform::sim
