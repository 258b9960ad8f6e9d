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
  if (XDamageQueryExtension(x_.get(), &event, &error)) eventBase_ = event;
}

RepaintWatch::~RepaintWatch() {
  std::lock_guard guard(x_.lock());
  XErrorTrap trap(x_.get());
  for (const auto& [window, damage] : damages_) XDamageDestroy(x_.get(), damage);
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
        drawnAt_[notify.drawable] = Clock::now();
        // Re-armed: the window's next drawing is reported again.
        XDamageSubtract(display, notify.damage, None, None);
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

void RepaintWatch::beforeAction() {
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
  actedAt_ = Clock::now();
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
  actedAt_ = Clock::now();
}

bool RepaintWatch::repaintAwaited() {
  if (!usable()) return false;
  std::lock_guard guard(lock_);
  return actedAt_ && Clock::now() < *actedAt_ + kRepaintBound;
}

RepaintWatch::Clock::duration RepaintWatch::awaitRepaint(Window frame) {
  if (!usable()) return {};
  const auto start = Clock::now();
  Clock::time_point deadline;
  {
    std::lock_guard guard(lock_);
    if (!actedAt_ || damages_.count(frame) == 0) return {};
    deadline = *actedAt_ + kRepaintBound;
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
      auto drawn = drawnAt_.find(frame);
      if (now >= deadline) break;
      if (drawn != drawnAt_.end() && now - drawn->second >= kRepaintPause) break;
      until =
          drawn == drawnAt_.end() ? deadline : std::min(deadline, drawn->second + kRepaintPause);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd descriptor{ConnectionNumber(x_.get()), POLLIN, 0};
    poll(&descriptor, 1, static_cast<int>(std::max<long>(left.count(), 0)) + 1);
  }
  return Clock::now() - start;
}

}  // namespace drivane::platform::x11
