// The state of the simulated desktop shared by its platform areas: the scene (with defaults
// filled in and every change written back, so that a patch always applies to the present
// state), the model built from it, the event log, time and the control file.
//
// The scene's JSON tree is only needed to change the scene, so after loading the desktop keeps
// the scene text instead (a fraction of the tree's memory) and builds the tree again on the first
// patch; changes the desktop makes itself meanwhile wait in a list and are written into the tree
// when it is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "platform/sim/event_log.h"
#include "platform/sim/scene_loader.h"
#include "platform/sim/scene_model.h"
#include "platform/sim/timer_thread.h"
#include "platform/sim/virtual_clock.h"

namespace drivane::platform::sim {

// Far more entries than a test makes, and a few megabytes at most in a long session.
inline constexpr std::size_t kDefaultEventMemory = 4096;

struct SimOptions {
  SceneSource source;
  // The virtual clock for tests; the real clock (and completions on a background thread)
  // for the serving program.
  bool virtualClock = true;
  std::string controlFile;  // JSON Patch lines applied at each request start; "" for none
  std::string eventsFile;   // JSON Lines copy of the event log; "" for none
  // How many of the latest event-log entries stay in memory for events(). Tests read them; the
  // serving program keeps none, since nothing in it reads them back.
  std::size_t eventMemory = kDefaultEventMemory;
};

class Desktop {
 public:
  // `sceneText` is the scene file's text. Throws SceneError.
  Desktop(std::string sceneText, SimOptions options);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Guards the scene and the model. Never held while a completion or a scheduled task runs,
  // nor while waiting on the clock.
  std::mutex& mutex() { return mutex_; }
  Model& model() { return *model_; }  // lock held

  Clock& clock() { return *clock_; }
  VirtualClock* virtualClock() { return virtual_.get(); }
  // Runs `task` after `delay` seconds of platform time: on the virtual clock when it is moved
  // past that time, on the real clock from a background thread. An infinite delay never runs.
  void schedule(double delay, std::function<void()> task);

  // Logs one entry with its kind and the platform time. Lock held or not.
  void log(const char* kind, json::Object fields);
  EventLog& eventLog() { return log_; }

  // Scene changes. Both take the lock themselves. applyPatch throws SceneError (the patch is
  // then not applied at all); the control file logs an "error" entry instead.
  void applyPatch(const json::Value& patch, const std::string& origin);
  // The same with the lock held (for a change that the desktop makes itself). Every model
  // reference taken before it is gone afterwards.
  void applyPatchLocked(const json::Value& patch, const std::string& origin);
  void pollControlFile();
  json::Value scene();

  // --- Changes made by the desktop itself (lock held); each is written back to the scene.
  void storeAttribute(Node& node, const std::string& name, std::optional<Value> value);
  void setMinimized(Window& window, bool minimized);
  void setFrame(Window& window, const Rect& frame);
  void activate(App& app);
  void raise(Window& window);
  void focus(App& app, Node* element);
  void setFocusedWindow(App& app, std::uint32_t windowId);
  void setPointer(Point point);
  void grantAccessibility();
  void grantScreenRecording();
  // Adds an application entry (scene JSON) as running; returns its pid. Throws SceneError.
  std::int32_t addApp(json::Value entry);
  // Gives a running application its windows, with the keys of its entry that name them
  // (`focus`: "focusedWindow", "focusedElement"). Throws SceneError.
  void setWindows(std::int32_t pid, json::Value windows, json::Object focus = {});
  std::int32_t unusedPid() const;
  std::uint32_t unusedWindowId() const;

 private:
  void readControl();               // appends what is new in the control file to controlPartial_
  void rebuild(json::Value scene);  // lock held; throws SceneError and then changes nothing
  // The scene tree, built from the text (defaults filled in, waiting changes written) on first
  // use. Lock held.
  json::Value& sceneTree();
  // Writes a change into the scene tree, now when it exists, else when it is built.
  void editScene(std::function<void(json::Value& scene)> change);
  // The same for the object at `pointer` (nothing when there is none).
  void editAt(std::string pointer, std::function<void(json::Value& definition)> change);
  void writeStack();
  std::int64_t stackLayer(std::uint32_t id) const;

  SimOptions options_;
  std::shared_ptr<VirtualClock> virtual_;
  std::unique_ptr<Clock> real_;
  Clock* clock_ = nullptr;
  double start_ = 0;
  EventLog log_;
  std::mutex mutex_;
  std::string sceneText_;                                 // until the tree is built
  std::optional<json::Value> scene_;                      // the tree, once built
  std::vector<std::function<void(json::Value&)>> edits_;  // waiting for the tree
  std::unique_ptr<Model> model_;
  std::uint64_t controlOffset_ = 0;
  std::uint64_t controlLine_ = 0;
  std::string controlPartial_;
  // Last member: destroyed first, so no task runs while the rest goes away.
  TimerThread timer_;
};

}  // namespace drivane::platform::sim
