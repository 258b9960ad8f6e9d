/*
 * Builds a Desktop from scene text and puts the platform areas in front of it. Each area holds a
 * reference to that one Desktop, so they all work on the same model and log. The remaining methods
 * let tests patch the scene, read the log, look up elements and move virtual time. The lookups by
 * id and the window stack take the desktop mutex here, while the rest call the Desktop, its log or
 * its clock without taking it.
 */
#include "platform/sim/sim_platform.h"

#include <fstream>
#include <sstream>

#include "platform/platform_factory.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_window_server.h"
#include "platform/sim/sim_workspace.h"

namespace drivane::platform::sim {

std::unique_ptr<SimPlatform> SimPlatform::fromText(std::string_view sceneText, SimOptions options) {
  auto desktop = std::make_unique<Desktop>(std::string(sceneText), std::move(options));
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<SimPlatform>(new SimPlatform(std::move(desktop)));
}

std::unique_ptr<SimPlatform> SimPlatform::fromFile(const std::string& path, SimOptions options) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw SceneError(path + ": cannot read the scene file");
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) throw SceneError(path + ": cannot read the scene file");
  // Replaces any label the caller set, and the folder likewise: "scenes/a.json" gives "scenes",
  // "/a.json" gives "/", and a bare "a.json" gives ".".
  options.source.label = path;
  auto slash = path.rfind('/');
  options.source.folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  return fromText(text.str(), std::move(options));
}

// desktop_ is declared before the areas, so it exists when they take their references and is
// destroyed after them.
SimPlatform::SimPlatform(std::unique_ptr<Desktop> desktop)
    : desktop_(std::move(desktop)),
      accessibility_(std::make_unique<SimAccessibility>(*desktop_)),
      input_(std::make_unique<SimInput>(*desktop_)),
      windowServer_(std::make_unique<SimWindowServer>(*desktop_)),
      keyboard_(std::make_unique<SimKeyboard>(*desktop_)),
      workspace_(std::make_unique<SimWorkspace>(*desktop_)) {}

// Defined here, where the area classes are complete: the header only forward-declares them, and
// unique_ptr needs the full type to delete one.
SimPlatform::~SimPlatform() = default;

Accessibility& SimPlatform::accessibility() {
  return *accessibility_;
}
InputEvents& SimPlatform::input() {
  return *input_;
}
WindowServer& SimPlatform::windowServer() {
  return *windowServer_;
}
Keyboard& SimPlatform::keyboard() {
  return *keyboard_;
}
Workspace& SimPlatform::workspace() {
  return *workspace_;
}
Clock& SimPlatform::clock() {
  return desktop_->clock();
}

void SimPlatform::beginRequest() {
  desktop_->pollControlFile();
}

void SimPlatform::applyPatch(const json::Value& patch) {
  // Runs before the logging, so a patch that throws leaves no "patch" entry from this method.
  desktop_->applyPatch(patch, "patch");
  json::Object fields;
  fields.emplace_back("source", "api");
  desktop_->log("patch", std::move(fields));
}

void SimPlatform::applyPatch(std::string_view patchJson) {
  auto patch = json::parse(patchJson);
  // Text that does not parse is refused before the desktop is touched.
  if (!patch) throw SceneError("patch: not JSON");
  applyPatch(*patch);
}

json::Value SimPlatform::scene() {
  return desktop_->scene();
}

std::vector<json::Value> SimPlatform::events() {
  return desktop_->eventLog().entries();
}

std::vector<json::Value> SimPlatform::events(std::string_view kind) {
  std::vector<json::Value> out;
  for (auto& entry : desktop_->eventLog().entries()) {
    // Entries without a string "kind" match no query.
    const json::Value* k = entry.find("kind");
    if (k != nullptr && k->isString() && k->asString() == kind) out.push_back(std::move(entry));
  }
  return out;
}

void SimPlatform::clearEvents() {
  desktop_->eventLog().clear();
}

std::uint64_t SimPlatform::droppedEvents() {
  return desktop_->eventLog().dropped();
}

Element SimPlatform::element(const std::string& id) {
  std::lock_guard guard(desktop_->mutex());
  const std::shared_ptr<sim::Node>* node = desktop_->model().nodes.find(id);
  return node == nullptr ? Element() : Element(*node);
}

Element SimPlatform::window(std::uint32_t id) {
  std::lock_guard guard(desktop_->mutex());
  Window* w = desktop_->model().window(id);
  return w == nullptr ? Element() : Element(w->node);
}

std::vector<std::uint32_t> SimPlatform::windowStack() {
  std::lock_guard guard(desktop_->mutex());
  return desktop_->model().stack;
}

VirtualClock* SimPlatform::virtualClock() {
  return desktop_->virtualClock();
}

void SimPlatform::advance(double seconds) {
  // On the real clock there is no virtual clock to move, and the call does nothing.
  if (VirtualClock* clock = desktop_->virtualClock()) clock->sleepFor(seconds);
}

}  // namespace drivane::platform::sim
