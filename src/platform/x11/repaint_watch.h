// When a window has repainted after an action: the X Damage extension reports each top-level
// window's drawing, so that a capture that follows an action can wait until the window shows
// the action's effect instead of reading the pixels the application has not redrawn yet.
//
// Before every action (a posted event, an accessibility action or setting) the watch re-arms a
// damage record on each top-level window, and after it forgets the drawings reported until then
// (an animation's frames drawn before the application had the action); a capture then waits, for
// at most a short bound from the action, until its window has been drawn since and its drawing
// has paused. A capture with no
// action before it, or long after one, does not wait.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/x11/x_display.h"

namespace drivane::platform::x11 {

class RepaintWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after an action a capture may wait for its window's repaint.
  static constexpr auto kRepaintBound = std::chrono::milliseconds(250);
  // A repaint is over when the window has not been drawn for this long.
  static constexpr auto kRepaintPause = std::chrono::milliseconds(12);

  // `display` is a connection of its own: its events are the damage reports.
  explicit RepaintWatch(XDisplay& display);
  ~RepaintWatch();
  RepaintWatch(const RepaintWatch&) = delete;
  RepaintWatch& operator=(const RepaintWatch&) = delete;

  // Whether the server has the Damage extension (without it nothing waits).
  bool usable() const { return eventBase_ >= 0; }

  // Before an action: every top-level window's damage record starts afresh and the action's
  // time is kept. One round trip.
  void beforeAction();
  // Once the action is made (the application has answered it, or the server has the events):
  // drawings reported until now were of frames made before it. One round trip.
  void afterAction();
  // Waits until the top-level window `frame` has been drawn since the last action and has then
  // paused, or until kRepaintBound after the action. Returns at once when there was no action
  // within the bound. Returns how long it waited.
  Clock::duration awaitRepaint(Window frame);
  // Whether a capture would wait now: an action within kRepaintBound that no capture has
  // waited for yet.
  bool repaintAwaited();

 private:
  // Reads the damage reports that have come, re-arming each reported window; with `until`,
  // waits for the first one up to then.
  void drain(std::optional<Clock::time_point> until);

  XDisplay& x_;
  int eventBase_ = -1;
  std::mutex lock_;
  std::unordered_map<Window, Damage> damages_;
  std::optional<Clock::time_point> actedAt_;
  Clock::time_point windowsReadAt_;
  // When each window was last drawn since the action.
  std::unordered_map<Window, Clock::time_point> drawnAt_;
};

}  // namespace drivane::platform::x11
