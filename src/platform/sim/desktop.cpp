#include "platform/sim/desktop.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/ax_names.h"
#include "platform/platform_factory.h"
#include "platform/sim/json_patch.h"

namespace drivane::platform::sim {
namespace {

// Changes waiting for the scene tree: a long session without a patch builds the tree after this
// many.
constexpr std::size_t kMaxWaitingEdits = 4096;

// Scene text of at least this many bytes is a large scene (some ten thousand elements).
[[maybe_unused]] constexpr std::size_t kLargeScene = 1u << 20;

// The scene key that gives an attribute directly, if any.
const char* shorthandKey(const std::string& attribute) {
  for (const Shorthand& shorthand : kShorthands) {
    if (attribute == shorthand.attribute) return shorthand.key;
  }
  return nullptr;
}

// The order is x, y, width, height: a 300 by 200 frame at (10, 20) becomes [10, 20, 300, 200].
json::Value rectJson(const Rect& r) {
  return json::Array{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

}  // namespace

Desktop::Desktop(std::string sceneText, SimOptions options)
    : options_(std::move(options)), log_(options_.eventsFile, options_.eventMemory) {
  if (options_.virtualClock) {
    virtual_ = std::make_shared<VirtualClock>();
    clock_ = virtual_.get();
  } else {
    real_ = newRealClock();
    clock_ = real_.get();
  }
  start_ = clock_->now();
  {
    // The tree lives only in this block, so it is freed before the trim below. sceneTree() parses
    // the kept text again if the tree is needed.
    json::Value scene = parseSceneText(sceneText, options_.source.label);
    model_ = buildModel(scene, options_.source, nullptr);
  }
  sceneText_ = std::move(sceneText);
#ifdef __GLIBC__
  // The tree of a large scene takes several times the memory of the model, and its pages stay
  // resident among the model's own unless they are handed back.
  if (sceneText_.size() > kLargeScene) malloc_trim(0);
#endif
  // Lines already in the control file belong to an earlier run: start reading after them,
  // counting them so that reported line numbers are the file's.
  if (!options_.controlFile.empty()) {
    readControl();
    // Only finished lines are skipped. With "a\nb\nc" the last newline is at 3, one newline lies
    // before it, so the line count becomes 2 and "c" stays to be completed by a later poll.
    std::size_t end = controlPartial_.rfind('\n');
    if (end != std::string::npos) {
      controlLine_ = static_cast<std::uint64_t>(
          std::count(controlPartial_.begin(), controlPartial_.begin() + end, '\n') + 1);
      controlPartial_.erase(0, end + 1);
    }
  }
}

Desktop::~Desktop() {
  // No task may run on a desktop that is going away.
  timer_.stop();
  if (virtual_) virtual_->dropTasks();
  // Nodes may link each other in cycles (references, element-valued attributes).
  std::lock_guard guard(mutex_);
  if (model_) retireNodes(*model_, nullptr);
}

void Desktop::schedule(double delay, std::function<void()> task) {
  if (virtual_) {
    // A negative delay counts as zero, so a task is not scheduled in the virtual past.
    virtual_->scheduleAt(virtual_->now() + std::max(delay, 0.0), std::move(task));
  } else {
    timer_.scheduleAfter(delay, std::move(task));
  }
}

void Desktop::log(const char* kind, json::Object fields) {
  json::Object entry;
  entry.emplace_back("kind", kind);
  for (auto& field : fields) entry.push_back(std::move(field));
  // Milliseconds since the desktop started, so that delays can be read off the log.
  double t = clock_->now() - start_;
  // Rounded to whole milliseconds: 1.23456 s becomes 1235.06 after adding the half, is cut to 1235
  // and logged as 1.235.
  entry.emplace_back("t", static_cast<double>(static_cast<long long>(t * 1000 + 0.5)) / 1000);
  log_.append(std::move(entry));
}

json::Value Desktop::scene() {
  // The lock covers the copy made for the caller as well as any building of the tree.
  std::lock_guard guard(mutex_);
  return sceneTree();
}

// Builds the tree on first use and returns the same one afterwards. Takes no lock itself; scene()
// and applyPatch() lock before they get here.
json::Value& Desktop::sceneTree() {
  if (!scene_) {
    // The text built the present model, so it cannot fail now.
    json::Value tree = parseSceneText(sceneText_, options_.source.label);
    fillDefaults(tree, options_.source, *model_);
    // Replayed in the order recorded, since a later edit may overwrite an earlier one.
    for (auto& edit : edits_) edit(tree);
    edits_.clear();
    edits_.shrink_to_fit();
    // Swapping with an empty string gives the memory back, which clear() need not do.
    std::string().swap(sceneText_);
    scene_ = std::move(tree);
  }
  return *scene_;
}

// The change runs at once if the tree exists, otherwise possibly much later, so it must capture
// what it needs by value.
void Desktop::editScene(std::function<void(json::Value& scene)> change) {
  if (scene_) {
    change(*scene_);
    return;
  }
  edits_.push_back(std::move(change));
  // A long session of changes without a patch: build the tree rather than let the list grow.
  if (edits_.size() >= kMaxWaitingEdits) sceneTree();
}

void Desktop::editAt(std::string pointer, std::function<void(json::Value& definition)> change) {
  editScene([pointer = std::move(pointer), change = std::move(change)](json::Value& scene) {
    // The pointer is resolved when the edit runs, against the tree as it then is; a definition
    // that is not found is skipped.
    if (json::Value* definition = resolvePointer(scene, pointer)) change(*definition);
  });
}

// The new model is built first, so if that throws, the present model and scene stay. Callers start
// from sceneTree(), which has emptied the waiting edits; the old text no longer matches and is
// dropped.
void Desktop::rebuild(json::Value scene) {
  auto next = buildModel(scene, options_.source, model_.get());
  // Needs both models, so it comes before the old one is replaced.
  retireNodes(*model_, next.get());
  model_ = std::move(next);
  scene_ = std::move(scene);
  std::string().swap(sceneText_);
}

void Desktop::applyPatch(const json::Value& patch, const std::string& origin) {
  std::lock_guard guard(mutex_);
  applyPatchLocked(patch, origin);
}

void Desktop::applyPatchLocked(const json::Value& patch, const std::string& origin) {
  // A copy, so a patch that fails halfway leaves the present scene untouched.
  json::Value patched = sceneTree();
  try {
    sim::applyPatch(patched, patch);
  } catch (const PatchError& error) {
    throw SceneError(options_.source.label + ": " + origin + ": " + error.what());
  }
  rebuild(std::move(patched));
}

void Desktop::readControl() {
  struct File {
    int fd;
    ~File() {
      if (fd >= 0) ::close(fd);
    }
  } file{::open(options_.controlFile.c_str(), O_RDONLY | O_CLOEXEC)};
  int fd = file.fd;
  if (fd < 0) return;  // not written yet
  std::string fresh;
  struct stat info;
  // The file shrank below what was already read, for example 120 bytes against an offset of 500.
  if (::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) < controlOffset_) {
    // Truncated and rewritten: start over from its beginning.
    controlOffset_ = 0;
    controlLine_ = 0;
    controlPartial_.clear();
  }
  char buffer[65536];
  for (;;) {
    // The file is opened afresh on each poll, so the position is kept in controlOffset_ and not in
    // the descriptor.
    ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(controlOffset_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    fresh.append(buffer, static_cast<std::size_t>(n));
    controlOffset_ += static_cast<std::uint64_t>(n);
  }
  controlPartial_ += fresh;
}

void Desktop::pollControlFile() {
  if (options_.controlFile.empty()) return;
  readControl();
  std::size_t start = 0;
  for (;;) {
    std::size_t end = controlPartial_.find('\n', start);
    if (end == std::string::npos) break;  // an unfinished line waits for its end
    std::string line = controlPartial_.substr(start, end - start);
    start = end + 1;
    // Counted before blank lines are skipped, so that reported numbers match the file.
    ++controlLine_;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    json::Object where;
    where.emplace_back("source", "control");
    where.emplace_back("line", static_cast<long long>(controlLine_));
    auto patch = json::parse(line);
    if (!patch) {
      where.emplace_back("message", "not JSON");
      log("error", std::move(where));
      continue;
    }
    try {
      // Locks for this one line. A rejected patch is logged and the following lines are still
      // tried.
      applyPatch(*patch, "control line " + std::to_string(controlLine_));
      log("patch", std::move(where));
    } catch (const SceneError& error) {
      where.emplace_back("message", error.what());
      log("error", std::move(where));
    }
  }
  // Consumed lines are removed in one go, leaving the unfinished tail for the next read.
  controlPartial_.erase(0, start);
}

void Desktop::storeAttribute(Node& node, const std::string& name, std::optional<Value> value) {
  ++model_->version;
  bool stored = false;
  for (auto& attribute : node.c.attributes) {
    if (attribute.name == name) {
      attribute.value = value;
      attribute.error = kAXSuccess;
      stored = true;
    }
  }
  if (!stored) node.c.attributes.push_back({name, value, kAXSuccess});
  const std::string* text = value ? value->get<std::string>() : nullptr;
  // The role and a window's title are also kept outside the attribute list, so they are updated
  // along with it. A value that is not a string clears them.
  if (name == kAXRoleAttribute) node.c.role = text != nullptr ? *text : "";
  if (name == kAXTitleAttribute && node.c.isWindow && node.c.window != nullptr) {
    node.c.window->title = text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
  }

  // A missing value is written as {"none": true}, which keeps the attribute present but without a
  // value.
  json::Object none;
  none.emplace_back("none", true);
  json::Value encoded = value ? encodeValue(*value) : json::Value(none);
  editAt(definitionPointer(node), [name, encoded = std::move(encoded)](json::Value& definition) {
    if (!definition.isObject()) return;
    json::Value* attributes = nullptr;
    for (auto& [key, item] : definition.asObject()) {
      if (key == "attributes" && item.isObject()) attributes = &item;
    }
    // An entry already under "attributes" is rewritten where it stands. Otherwise the shorthand
    // key is used if there is one, and only then is a new entry added.
    if (attributes != nullptr && attributes->find(name) != nullptr) {
      (*attributes)[name] = encoded;
      return;
    }
    if (const char* shorthand = shorthandKey(name)) {
      definition[shorthand] = encoded;
      return;
    }
    definition["attributes"][name] = encoded;
  });
}

void Desktop::setMinimized(Window& window, bool minimized) {
  window.minimized = minimized;
  editAt(window.pointer,
         [minimized](json::Value& definition) { definition["minimized"] = minimized; });
}

void Desktop::setFrame(Window& window, const Rect& frame) {
  ++model_->version;
  window.frame = frame;
  editAt(window.pointer,
         [frame](json::Value& definition) { definition["frame"] = rectJson(frame); });
}

void Desktop::writeStack() {
  json::Array ids;
  // The whole order is written, front window first, so the edit does not depend on earlier ones.
  for (std::uint32_t id : model_->stack) ids.push_back(json::Value(static_cast<long long>(id)));
  editScene(
      [ids = json::Value(std::move(ids))](json::Value& scene) { scene["windowStack"] = ids; });
}

void Desktop::activate(App& app) {
  for (auto& other : model_->apps) {
    bool active = other.get() == &app;
    other->info.active = active;
    editAt(other->pointer, [active](json::Value& definition) { definition["active"] = active; });
  }
  // Its windows come forward together, keeping their order among themselves.
  std::vector<std::uint32_t> mine, rest;
  for (std::uint32_t id : model_->stack) {
    Window* w = model_->window(id);
    (w != nullptr && w->app == &app ? mine : rest).push_back(id);
  }
  // An application without windows in the stack still becomes active; the order stays as it is.
  if (mine.empty()) return;
  // In front of every window of the same or a lower layer, behind higher layers.
  std::int64_t layer = 0;
  // The application's frontmost window decides the layer for the whole group.
  if (Window* first = model_->window(mine.front())) layer = stackingLayer(first->layer);
  std::vector<std::uint32_t> stack;
  bool placed = false;
  for (std::uint32_t id : rest) {
    // With window 5 on a higher layer and 1, 2 and 3 on the same one, activating the owner of 3
    // turns 5, 1, 2, 3 into 5, 3, 1, 2.
    if (!placed && stackLayer(id) <= layer) {
      stack.insert(stack.end(), mine.begin(), mine.end());
      placed = true;
    }
    stack.push_back(id);
  }
  // Reached when the other windows are all on higher layers, or there are none.
  if (!placed) stack.insert(stack.end(), mine.begin(), mine.end());
  model_->stack = std::move(stack);
  writeStack();
}

std::int64_t Desktop::stackLayer(std::uint32_t id) const {
  if (Window* w = model_->window(id)) return stackingLayer(w->layer);
  for (const auto& other : model_->otherWindows) {
    if (other.info.number == id) return stackingLayer(other.info.layer);
  }
  // An id found in neither list is stacked as layer 0.
  return 0;
}

void Desktop::raise(Window& window) {
  auto& stack = model_->stack;
  // Removed first, so that the window is listed once and the search below cannot stop at the
  // window itself.
  stack.erase(std::remove(stack.begin(), stack.end(), window.id), stack.end());
  std::int64_t layer = stackingLayer(window.layer);
  auto at = std::find_if(stack.begin(), stack.end(),
                         [&](std::uint32_t id) { return stackLayer(id) <= layer; });
  stack.insert(at, window.id);
  writeStack();
  if (window.app != nullptr) setFocusedWindow(*window.app, window.id);
}

void Desktop::setFocusedWindow(App& app, std::uint32_t windowId) {
  app.focusedWindow = windowId;
  editAt(app.pointer, [windowId](json::Value& definition) {
    definition["focusedWindow"] = static_cast<long long>(windowId);
  });
}

void Desktop::focus(App& app, Node* element) {
  ++model_->version;  // drawings show which element has the focus
  // The previous element is set to unfocused only if it already carries the attribute; none is
  // added to it.
  if (Node* previous = model_->named(app.focusedElement);
      previous != nullptr && previous != element) {
    for (const auto& attribute : previous->c.attributes) {
      if (attribute.name == kAXFocusedAttribute) {
        storeAttribute(*previous, kAXFocusedAttribute, Value(Number::boolean(false)));
        break;
      }
    }
  }
  // Focus is held by element name. No element is an empty name in the model and null in the scene.
  app.focusedElement = element != nullptr ? element->c.name : "";
  if (element != nullptr)
    storeAttribute(*element, kAXFocusedAttribute, Value(Number::boolean(true)));
  editAt(app.pointer, [focused = element != nullptr ? json::Value(element->c.name) : json::Value()](
                          json::Value& definition) { definition["focusedElement"] = focused; });
}

void Desktop::setPointer(Point point) {
  model_->system.pointer = point;
  editScene([point](json::Value& scene) {
    scene["system"]["pointer"] = json::Array{point.x, point.y};
  });
}

void Desktop::grantAccessibility() {
  model_->system.trusted = true;
  editScene([](json::Value& scene) { scene["system"]["accessibility"]["trusted"] = true; });
}

void Desktop::grantScreenRecording() {
  model_->system.captureAllowed = true;
  editScene([](json::Value& scene) { scene["system"]["screenRecording"]["allowed"] = true; });
}

std::int32_t Desktop::unusedPid() const {
  std::int32_t pid = 1000;
  // One above the highest in use, and at least 1000: with 1200 and 1340 running, the result is
  // 1341.
  for (const auto& app : model_->apps) pid = std::max(pid, app->info.pid + 1);
  return pid;
}

std::uint32_t Desktop::unusedWindowId() const {
  std::uint32_t id = 1;
  for (const auto& [number, window] : model_->windows) id = std::max(id, number + 1);
  // Windows outside the applications share the same number space, so they count too.
  for (const auto& other : model_->otherWindows) id = std::max(id, *other.info.number + 1);
  return id;
}

std::int32_t Desktop::addApp(json::Value entry) {
  json::Value next = sceneTree();
  next["apps"].asArray().push_back(entry);
  rebuild(std::move(next));
  // The entry was appended last, and this relies on the new model keeping the scene's order.
  return model_->apps.back()->info.pid;
}

void Desktop::setWindows(std::int32_t pid, json::Value windows, json::Object focus) {
  App* app = model_->app(pid);
  if (app == nullptr) return;
  json::Value next = sceneTree();
  json::Value* definition = resolvePointer(next, app->pointer);
  if (definition == nullptr) return;
  (*definition)["windows"] = std::move(windows);
  for (auto& [key, value] : focus) (*definition)[key] = std::move(value);
  rebuild(std::move(next));
}

}  // namespace drivane::platform::sim
