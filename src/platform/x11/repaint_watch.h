// When a window has repainted after an action: the X Damage extension reports each top-level
// window's drawing, so that a capture that follows an action can wait until the window shows
// the action's effect instead of reading the pixels the application has not redrawn yet.
//
// Before every action (a posted event, an accessibility action or setting) the watch re-arms a
// damage record on each top-level window, and after it forgets the drawings reported until then
// (an animation's frames drawn before the application had the action); a capture then waits, for
// at most a short bound from the action, until its window has been drawn since and its drawing
// has paused. A capture with no action before it, or long after one, does not wait.
//
// Where the action shows its effect is known most of the time (the element acted on, the point
// clicked, the element with the focus): then only drawing across that area counts, and the
// capture waits until the area has been drawn and has paused long enough for a toolkit's
// animation of it (a check mark drawing itself) to be over, within the same bound. The rest of
// the window may keep drawing meanwhile (a running spinner), which neither ends the wait early
// nor holds it up, unless the toolkit draws the two in one rectangle (GTK 3 draws the bounding
// box of a frame's changes). Without an area, or for a window the area does not lie on, any
// drawing of the window counts. An area that the window's next few frames leave out shows
// nothing of the action (a click on a disabled control), and the wait ends there.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/geometry.h"
#include "platform/x11/x_display.h"

namespace drivane::platform::x11 {

class RepaintWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after an action a capture may wait for its window's repaint.
  static constexpr auto kRepaintBound = std::chrono::milliseconds(250);
  // A repaint is over when the window has not been drawn for this long.
  static constexpr auto kRepaintPause = std::chrono::milliseconds(12);
  // A repaint of the action's area is over when the area has not been drawn for this long:
  // longer than the gap between two frames of an animation (60 a second, some late).
  static constexpr auto kAreaPause = std::chrono::milliseconds(30);
  // An action whose area is not drawn in the window's first frames after it has nothing to show
  // there: a toolkit draws a change in the next frame or the one after.
  static constexpr int kFramesElsewhere = 3;
  // The area of a pointer click: this far on each side of the point, where the widget under it
  // draws its change (its pressed and hovered states, its check mark).
  static constexpr double kPointReach = 64;

  // `display` is a connection of its own: its events are the damage reports.
  explicit RepaintWatch(XDisplay& display);
  ~RepaintWatch();
  RepaintWatch(const RepaintWatch&) = delete;
  RepaintWatch& operator=(const RepaintWatch&) = delete;

  // Whether the server has the Damage extension (without it nothing waits).
  bool usable() const { return eventBase_ >= 0; }

  // Before an action: every top-level window's damage record starts afresh and the action's
  // time is kept, with `area`, where the action shows its effect (screen coordinates), when
  // known. One round trip.
  void beforeAction(std::optional<Rect> area = std::nullopt);
  // The area of a pointer event at `point`.
  static Rect aroundPoint(Point point);
  // The frame of the element with the keyboard focus, as last read or given by this program in
  // this request: the area of the keys that follow. Forgotten by `newRequest`.
  void focusedArea(std::optional<Rect> frame);
  std::optional<Rect> focusedArea();
  void newRequest();
  // Once the action is made (the application has answered it, or the server has the events):
  // drawings reported until now were of frames made before it. One round trip.
  void afterAction();
  // Waits until the top-level window `frame`, at `bounds` on the screen, has been drawn since the
  // last action and has then paused (its part in the action's area, when the area lies on it),
  // or until kRepaintBound after the action. Returns at once when there was no action within
  // the bound. Returns how long it waited.
  Clock::duration awaitRepaint(Window frame, const Rect& bounds);
  // Whether a capture would wait now: an action within kRepaintBound that no capture has
  // waited for yet.
  bool repaintAwaited();

 private:
  // Reads the damage reports that have come, re-arming each reported window; with `until`,
  // waits for the first one up to then.
  void drain(std::optional<Clock::time_point> until);
  // Whether the drawing that `damage` has recorded crosses the action's area, on `origin`'s
  // window (its place on the screen); re-arms the record. One round trip.
  bool drawnAcross(Damage damage, Point origin);

  XDisplay& x_;
  int eventBase_ = -1;
  std::mutex lock_;
  std::unordered_map<Window, Damage> damages_;
  std::optional<Clock::time_point> actedAt_;
  Clock::time_point windowsReadAt_;
  // When each window was last drawn since the action, and across the action's area.
  std::unordered_map<Window, Clock::time_point> drawnAt_;
  std::unordered_map<Window, Clock::time_point> areaDrawnAt_;
  // How many drawings of each window since the action missed the area.
  std::unordered_map<Window, int> framesElsewhere_;
  std::optional<Rect> area_;
  // Until when drawings are read for whether they cross the area.
  Clock::time_point areaUntil_;
  std::optional<Rect> focusedArea_;
  // What a record's drawing is read into.
  XserverRegion parts_ = 0;
};

}  // namespace drivane::platform::x11
