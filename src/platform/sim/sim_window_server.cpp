/*
 * Answers window-list, screen and capture requests from the model, under the desktop mutex.
 * Captures look a window up with find(), let its CaptureSpec decide the outcome, and take the
 * image from pixels(), which caches drawings in the model's own window records. The legacy capture
 * returns its result at once. The two completion-based requests settle their result and log it
 * under the lock, then release the lock and hand the completion to the desktop's scheduler with
 * the chosen delay. Denied capture permission overrides whatever a spec says.
 */
#include "platform/sim/sim_window_server.h"

#include <algorithm>
#include <limits>

#include "platform/ax_names.h"
#include "platform/sim/window_renderer.h"

namespace drivane::platform::sim {
namespace {

constexpr const char* kCaptureDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";

// The one error both completion-based requests give when capture is not allowed, whatever the
// window or its spec.
PlatformError declined() {
  return {kCaptureDomain, -3801, "The user declined TCCs for application, window, display capture"};
}

// The backing scale of the screen showing most of `frame` (top-left-origin points).
double backingScale(const Model& model, const Rect& frame) {
  if (model.screens.empty()) return 2.0;
  // Screen frames count y upwards from the bottom and window frames downwards from the top, so the
  // window is flipped before comparing. With a primary screen 900 high, a window at y 100 and 300
  // high gets y 900 - 400 = 500 and spans 500 to 800.
  double primaryTop = model.screens.front().frame.maxY();
  Rect converted{{frame.origin.x, primaryTop - frame.maxY()}, frame.size};
  const Screen* best = &model.screens.front();
  auto area = [&](const Rect& r) {
    double w = std::min(r.maxX(), converted.maxX()) - std::max(r.minX(), converted.minX());
    double h = std::min(r.maxY(), converted.maxY()) - std::max(r.minY(), converted.minY());
    return w > 0 && h > 0 ? w * h : 0.0;
  };
  double bestArea = area(best->frame);
  for (const auto& screen : model.screens) {
    double a = area(screen.frame);
    // Strictly greater, so a tie keeps the earlier screen, and a window that overlaps no screen
    // gets the first one's scale.
    if (a > bestArea) {
      best = &screen;
      bestArea = a;
    }
  }
  return best->backingScale;
}

// The result of find(): either window or other is set, with capture pointing into it, or all three
// are null when nothing was found. The pointers lead into the model, so use them only while the
// lock is held.
struct Found {
  const Window* window = nullptr;
  const OtherWindow* other = nullptr;
  const CaptureSpec* capture = nullptr;
};

// Looks among application windows first, then among the others. A window of a terminated
// application counts as not found. Minimized and off-screen windows are found all the same, so
// they can be captured although onScreenWindows() leaves them out.
Found find(const Model& model, std::uint32_t id) {
  Found found;
  if (const Window* w = model.window(id)) {
    if (w->app != nullptr && w->app->info.terminated) return found;
    found.window = w;
    found.capture = &w->capture;
    return found;
  }
  for (const auto& other : model.otherWindows) {
    if (other.info.number == id) {
      found.other = &other;
      found.capture = &other.capture;
    }
  }
  return found;
}

// The window's pixels at its native size: its picture, or a drawing of its elements, shared
// rather than copied (neither changes once made; a change of the desktop makes a new drawing).
// Lock held.
SharedImage pixels(const Model& model, const Found& found, std::unique_ptr<TextRenderer>& text) {
  if (found.window != nullptr) {
    const Window& window = *found.window;
    if (window.picture) return window.picture;
    // A drawing is good for one model version only; when the version has moved on, the window is
    // drawn again at its next capture.
    if (!window.drawing || window.drawnAt != model.version) {
      // The text renderer is made at the first drawing that needs it, then kept by the caller for
      // later ones.
      if (!text) text = std::make_unique<TextRenderer>();
      window.drawing = std::make_shared<const Image>(
          renderWindow(window, backingScale(model, window.frame), *text));
      window.drawnAt = model.version;
    }
    return window.drawing;
  }
  // Reached only when window is null, so callers must not pass an empty Found.
  const OtherWindow& other = *found.other;
  if (other.picture) return other.picture;
  // Unlike a window's drawing, this one is not tied to the model version: once made it is reused.
  // Without bounds it covers a single point.
  if (!other.drawing) {
    Rect bounds = other.info.bounds.value_or(Rect{{0, 0}, {1, 1}});
    other.drawing = std::make_shared<const Image>(
        renderPlain(bounds, backingScale(model, bounds), roleColour(kAXMenuBarRole)));
  }
  return other.drawing;
}

// These names are what the "outcome" field of the log entries holds.
const char* outcomeName(CaptureOutcome outcome) {
  switch (outcome) {
    case CaptureOutcome::Image:
      return "image";
    case CaptureOutcome::Declined:
      return "declined";
    case CaptureOutcome::Never:
      return "never";
    case CaptureOutcome::Vanished:
      return "vanished";
    case CaptureOutcome::Null:
      return "null";
    case CaptureOutcome::Error:
      return "error";
  }
  return "";
}

}  // namespace

std::optional<std::vector<WindowInfo>> SimWindowServer::onScreenWindows() {
  std::lock_guard guard(desktop_.mutex());
  const Model& model = desktop_.model();
  // A failing list is nullopt, which callers can tell from an empty list of windows.
  if (model.system.windowListFails) return std::nullopt;
  std::vector<WindowInfo> list;
  for (std::uint32_t id : model.stack) {
    if (const Window* w = model.window(id)) {
      const App* app = w->app;
      // Skips to the next number in the stack, so a hidden application window is not looked up
      // among the other windows.
      if (app == nullptr || app->info.terminated || w->minimized || !w->onScreen) continue;
      WindowInfo info;
      info.number = w->id;
      info.ownerPid = app->info.pid;
      info.ownerName = app->info.localizedName;
      info.name = w->title;
      info.layer = w->layer;
      info.alpha = w->alpha;
      info.bounds = w->frame;
      list.push_back(std::move(info));
      continue;
    }
    for (const auto& other : model.otherWindows) {
      if (other.info.number == id && other.onScreen) list.push_back(other.info);
    }
  }
  return list;
}

std::optional<Value> SimWindowServer::sessionDictionary() {
  std::lock_guard guard(desktop_.mutex());
  return desktop_.model().system.session;
}

bool SimWindowServer::mainDisplayAsleep() {
  std::lock_guard guard(desktop_.mutex());
  return desktop_.model().system.displayAsleep;
}

std::vector<Screen> SimWindowServer::screens() {
  std::lock_guard guard(desktop_.mutex());
  return desktop_.model().screens;
}

SystemVersion SimWindowServer::systemVersion() {
  std::lock_guard guard(desktop_.mutex());
  return desktop_.model().system.version;
}

SystemIdentity SimWindowServer::systemIdentity() {
  // A simulated Mac.
  return {"mac", "mac"};
}

bool SimWindowServer::shareableContentCapture() {
  // ScreenCaptureKit came with macOS 14.
  return systemVersion().major >= 14;
}

bool SimWindowServer::screenCaptureAllowed() {
  std::lock_guard guard(desktop_.mutex());
  return desktop_.model().system.captureAllowed;
}

void SimWindowServer::requestScreenCapture() {
  std::lock_guard guard(desktop_.mutex());
  SystemFacts& s = desktop_.model().system;
  // Settled before the grant, because the grant concerns the very flag it is read from; "allowed"
  // below is read after it. With permission already given, no prompt counts as shown and nothing
  // is granted.
  bool shown = !s.captureAllowed;
  if (shown && s.capturePromptGrants) desktop_.grantScreenRecording();
  json::Object fields;
  fields.emplace_back("permission", "screenRecording");
  fields.emplace_back("shown", shown);
  fields.emplace_back("allowed", s.captureAllowed);
  desktop_.log("prompt", std::move(fields));
}

SharedImage SimWindowServer::captureWindowLegacy(std::uint32_t windowId) {
  std::lock_guard guard(desktop_.mutex());
  const Model& model = desktop_.model();
  Found found = find(model, windowId);
  SharedImage image;
  const char* outcome = "missing";
  // Permission is checked first, so a denied caller sees "declined" even for a window that does
  // not exist.
  if (!model.system.captureAllowed) {
    outcome = "declined";
  } else if (found.capture != nullptr) {
    outcome = outcomeName(found.capture->outcome);
    // Every other outcome returns a null image, and the spec's delay plays no part on this path.
    if (found.capture->outcome == CaptureOutcome::Image) image = pixels(model, found, text_);
  }
  json::Object fields;
  fields.emplace_back("path", "legacy");
  fields.emplace_back("window", static_cast<long long>(windowId));
  fields.emplace_back("outcome", outcome);
  desktop_.log("capture", std::move(fields));
  return image;
}

void SimWindowServer::requestShareableContent(ContentCompletion completion) {
  std::optional<std::vector<std::uint32_t>> ids;
  std::optional<PlatformError> error;
  double delay = 0;
  {
    std::lock_guard guard(desktop_.mutex());
    const Model& model = desktop_.model();
    // The request names no window: a window whose presence spoils it does so for every
    // capture while it exists, the frontmost such window first.
    const CaptureSpec* chosen = &model.system.shareableContent;
    // The system-wide spec takes precedence; windows are consulted only when it would succeed.
    // With a stack of 12, 7, 9 where 7 gives null and 9 an error, 7 decides.
    if (chosen->outcome == CaptureOutcome::Image) {
      for (std::uint32_t id : model.stack) {
        Found found = find(model, id);
        const CaptureSpec* content = found.window  ? &found.window->content
                                     : found.other ? &found.other->content
                                                   : nullptr;
        if (content != nullptr && content->outcome != CaptureOutcome::Image) {
          chosen = content;
          break;
        }
      }
    }
    const CaptureSpec& spec = *chosen;
    delay = spec.delay;
    const char* outcome = outcomeName(spec.outcome);
    // Comes before the outcome is looked at, so a denied request completes with an error after the
    // spec's delay even where the spec says never.
    if (!model.system.captureAllowed) {
      error = declined();
      outcome = "declined";
    } else if (spec.outcome == CaptureOutcome::Never) {
      // An infinite delay stands for a completion that never falls due.
      delay = std::numeric_limits<double>::infinity();
    } else if (spec.outcome == CaptureOutcome::Null) {
      // Completes with neither a list nor an error.
    } else if (spec.outcome == CaptureOutcome::Image) {
      // Creates an empty list first, so that a desktop without windows still yields a list, unlike
      // the null outcome.
      ids.emplace();
      for (std::uint32_t id : model.stack) {
        Found found = find(model, id);
        // A vanished window is left out of the list, in line with captureWindow(), which reports
        // it as not found.
        if (found.capture != nullptr && found.capture->outcome != CaptureOutcome::Vanished) {
          ids->push_back(id);
        }
      }
    } else {
      error = spec.error;
    }
    json::Object fields;
    fields.emplace_back("outcome", outcome);
    desktop_.log("shareableContent", std::move(fields));
  }
  // Scheduled after the lock's scope has ended. The lambda is mutable so that the captured results
  // can be moved into the completion.
  desktop_.schedule(delay, [completion = std::move(completion), ids = std::move(ids),
                            error = std::move(error)]() mutable {
    completion(std::move(ids), std::move(error));
  });
}

void SimWindowServer::captureWindow(std::uint32_t windowId, int width, int height,
                                    CaptureCompletion completion) {
  SharedImage image;
  std::optional<PlatformError> error;
  double delay = 0;
  {
    std::lock_guard guard(desktop_.mutex());
    const Model& model = desktop_.model();
    Found found = find(model, windowId);
    const char* outcome = "missing";
    if (!model.system.captureAllowed) {
      error = declined();
      outcome = "declined";
    } else if (found.capture == nullptr || found.capture->outcome == CaptureOutcome::Vanished) {
      // Covers unknown and vanished windows alike. Both are logged as "missing" and complete with
      // no delay, whereas the legacy path logs "vanished" for the latter.
      error = PlatformError{kCaptureDomain, -3815, "The window could not be found."};
    } else {
      const CaptureSpec& spec = *found.capture;
      outcome = outcomeName(spec.outcome);
      delay = spec.delay;
      switch (spec.outcome) {
        case CaptureOutcome::Image:
          // The image is taken now, not when the delay runs out, so it shows the desktop as it was
          // at the request.
          image = pixels(model, found, text_);
          break;
        case CaptureOutcome::Never:
          delay = std::numeric_limits<double>::infinity();
          break;
        case CaptureOutcome::Null:
          break;
        // Declined and error outcomes end here with the spec's own error; vanished was handled
        // above.
        default:
          error = spec.error;
      }
    }
    json::Object fields;
    fields.emplace_back("path", "modern");
    fields.emplace_back("window", static_cast<long long>(windowId));
    // The requested size is only recorded: the image keeps the native size that pixels() gives it.
    fields.emplace_back("width", static_cast<long long>(width));
    fields.emplace_back("height", static_cast<long long>(height));
    fields.emplace_back("outcome", outcome);
    desktop_.log("capture", std::move(fields));
  }
  desktop_.schedule(delay, [completion = std::move(completion), image = std::move(image),
                            error = std::move(error)]() mutable {
    completion(std::move(image), std::move(error));
  });
}

}  // namespace drivane::platform::sim
