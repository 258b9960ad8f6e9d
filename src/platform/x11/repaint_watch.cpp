#include "platform/x11/repaint_watch.h"

#include <poll.h>

#include <algorithm>
#include <vector>

namespace drivane::platform::x11 {
namespace {

// The root's children are asked again at most this often: between two asks, the windows an
// action can repaint are the ones already watched.
constexpr auto kWindowsReadEvery = std::chrono::milliseconds(500);

}  // namespace

RepaintWatch::RepaintWatch(XDisplay& display) : x_(display) {
  std::lock_guard guard(x_.lock());
  int event = 0;
  int error = 0;
  if (XDamageQueryExtension(x_.get(), &event, &error)) {
    eventBase_ = event;
    // Damage needs XFixes for its regions: a server with the one has the other.
    parts_ = XFixesCreateRegion(x_.get(), nullptr, 0);
  }
}

RepaintWatch::~RepaintWatch() {
  std::lock_guard guard(x_.lock());
  XErrorTrap trap(x_.get());
  for (const auto& [window, damage] : damages_) XDamageDestroy(x_.get(), damage);
  if (parts_ != 0) XFixesDestroyRegion(x_.get(), parts_);
  trap.check();
}

void RepaintWatch::drain(std::optional<Clock::time_point> until) {
  Display* display = x_.get();
  for (;;) {
    bool reported = false;
    {
      std::lock_guard guard(x_.lock());
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != eventBase_ + XDamageNotify) continue;
        const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
        const auto now = Clock::now();
        drawnAt_[notify.drawable] = now;
        if (area_ && now < areaUntil_) {
          // The window's place comes with the report: frames are children of the root.
          const Point origin{static_cast<double>(notify.geometry.x),
                             static_cast<double>(notify.geometry.y)};
          if (drawnAcross(notify.damage, origin)) {
            areaDrawnAt_[notify.drawable] = now;
          } else {
            ++framesElsewhere_[notify.drawable];
          }
        } else {
          // Re-armed: the window's next drawing is reported again.
          XDamageSubtract(display, notify.damage, None, None);
        }
        reported = true;
      }
      XFlush(display);
    }
    if (reported || !until) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now());
    if (left.count() <= 0) return;
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    if (poll(&descriptor, 1, static_cast<int>(left.count()) + 1) <= 0) return;
    // Something came: read it; the deadline is checked by the caller.
    until.reset();
  }
}

bool RepaintWatch::drawnAcross(Damage damage, Point origin) {
  // Re-armed, and what was drawn since the last report read: the report names only the first
  // rectangle drawn.
  XDamageSubtract(x_.get(), damage, None, parts_);
  int count = 0;
  XRectangle* rectangles = XFixesFetchRegion(x_.get(), parts_, &count);
  bool across = false;
  for (int i = 0; i < count && !across; ++i) {
    const XRectangle& r = rectangles[i];
    const double x = origin.x + r.x;
    const double y = origin.y + r.y;
    across = x < area_->maxX() && x + r.width > area_->minX() && y < area_->maxY() &&
             y + r.height > area_->minY();
  }
  if (rectangles != nullptr) XFree(rectangles);
  return across;
}

Rect RepaintWatch::aroundPoint(Point point) {
  return {{point.x - kPointReach, point.y - kPointReach}, {2 * kPointReach, 2 * kPointReach}};
}

void RepaintWatch::focusedArea(std::optional<Rect> frame) {
  std::lock_guard guard(lock_);
  focusedArea_ = frame;
}

std::optional<Rect> RepaintWatch::focusedArea() {
  std::lock_guard guard(lock_);
  return focusedArea_;
}

void RepaintWatch::newRequest() {
  std::lock_guard guard(lock_);
  focusedArea_.reset();
}

void RepaintWatch::beforeAction(std::optional<Rect> area) {
  if (!usable()) return;
  std::lock_guard guard(lock_);
  drain(std::nullopt);
  std::lock_guard display(x_.lock());
  XErrorTrap trap(x_.get());
  const auto now = Clock::now();
  if (now - windowsReadAt_ >= kWindowsReadEvery) {
    windowsReadAt_ = now;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x_.get(), x_.root(), &root, &parent, &children, &count) != 0) {
      std::vector<Window> current(children, children + count);
      if (children != nullptr) XFree(children);
      std::sort(current.begin(), current.end());
      for (auto it = damages_.begin(); it != damages_.end();) {
        if (std::binary_search(current.begin(), current.end(), it->first)) {
          ++it;
        } else {
          XDamageDestroy(x_.get(), it->second);
          it = damages_.erase(it);
        }
      }
      for (Window window : current) {
        if (damages_.count(window) == 0) {
          damages_.emplace(window, XDamageCreate(x_.get(), window, XDamageReportNonEmpty));
        }
      }
    }
  }
  // Every record starts empty, so that the next drawing of each window is reported; the server
  // has them before the action is made.
  for (const auto& [window, damage] : damages_) XDamageSubtract(x_.get(), damage, None, None);
  trap.check();
  drawnAt_.clear();
  areaDrawnAt_.clear();
  framesElsewhere_.clear();
  area_ = area;
  actedAt_ = Clock::now();
  areaUntil_ = *actedAt_ + kRepaintBound;
}

void RepaintWatch::afterAction() {
  if (!usable()) return;
  std::lock_guard guard(lock_);
  {
    // Every report the server sent before now is in once the sync's reply is.
    std::lock_guard display(x_.lock());
    XSync(x_.get(), False);
  }
  drain(std::nullopt);
  drawnAt_.clear();
  areaDrawnAt_.clear();
  framesElsewhere_.clear();
  actedAt_ = Clock::now();
  areaUntil_ = *actedAt_ + kRepaintBound;
}

bool RepaintWatch::repaintAwaited() {
  if (!usable()) return false;
  std::lock_guard guard(lock_);
  return actedAt_ && Clock::now() < *actedAt_ + kRepaintBound;
}

RepaintWatch::Clock::duration RepaintWatch::awaitRepaint(Window frame, const Rect& bounds) {
  if (!usable()) return {};
  const auto start = Clock::now();
  Clock::time_point deadline;
  bool inArea = false;
  {
    std::lock_guard guard(lock_);
    if (!actedAt_ || damages_.count(frame) == 0) return {};
    deadline = *actedAt_ + kRepaintBound;
    inArea = area_ && area_->minX() < bounds.maxX() && area_->maxX() > bounds.minX() &&
             area_->minY() < bounds.maxY() && area_->maxY() > bounds.minY();
    // One wait per action: later captures read the window as it is.
    actedAt_.reset();
  }
  for (;;) {
    Clock::time_point until;
    {
      // Held only to read the reports: an action on another thread does not wait for the
      // capture's wait.
      std::lock_guard guard(lock_);
      drain(std::nullopt);
      const auto now = Clock::now();
      const auto& drawings = inArea ? areaDrawnAt_ : drawnAt_;
      const auto pause = inArea ? kAreaPause : kRepaintPause;
      auto drawn = drawings.find(frame);
      if (now >= deadline) break;
      if (drawn != drawings.end() && now - drawn->second >= pause) break;
      // The application has drawn frames since it had the action, none of them across the
      // area: the action shows nothing there.
      if (inArea && drawn == drawings.end()) {
        auto elsewhere = framesElsewhere_.find(frame);
        if (elsewhere != framesElsewhere_.end() && elsewhere->second >= kFramesElsewhere) break;
      }
      until = drawn == drawings.end() ? deadline : std::min(deadline, drawn->second + pause);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd descriptor{ConnectionNumber(x_.get()), POLLIN, 0};
    poll(&descriptor, 1, static_cast<int>(std::max<long>(left.count(), 0)) + 1);
  }
  return Clock::now() - start;
}

}  // namespace drivane::platform::x11
