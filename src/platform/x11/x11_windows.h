// The X11 window facts the backend answers from: top-level windows front to back (EWMH and the
// X tree), their owners (X-Resource), frames with the window manager's decorations, the
// minimized state, and raising, focusing, minimizing and restoring through the window manager.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/geometry.h"
#include "platform/x11/x_display.h"

namespace drivane::platform::x11 {

struct XTopLevel {
  Window client = 0;       // the application's window (the window number the backend reports)
  Window frame = 0;        // the top-level window that holds it (the decorations' window)
  bool managed = false;    // in the window manager's client list (false: override-redirect)
  bool viewable = false;   // mapped and not hidden by the window manager
  bool minimized = false;  // _NET_WM_STATE_HIDDEN, or an iconic WM_STATE
  std::int32_t pid = 0;    // 0 when unknown
  std::string title;       // _NET_WM_NAME, else WM_NAME
  Rect bounds;             // the frame: global points, decorations included
  std::vector<std::string> types;   // _NET_WM_WINDOW_TYPE atom names
  std::vector<std::string> states;  // _NET_WM_STATE atom names
  std::optional<double> opacity;    // _NET_WM_WINDOW_OPACITY, 0 to 1
  // Of managed windows only: what names the application (its desktop entry).
  std::optional<std::string> applicationId;                    // _GTK_APPLICATION_ID
  std::optional<std::pair<std::string, std::string>> wmClass;  // WM_CLASS: instance, class
};

class X11Windows {
 public:
  explicit X11Windows(XDisplay& display) : x_(display) {}

  // Every top-level window, front to back (read again when the server reports a change to
  // what the last reading saw, or when it was forgotten): the X stacking order of the root's
  // children, each with the client it holds. Unmapped frames and windows without a client are
  // left out, except minimized managed clients, which come last.
  std::vector<XTopLevel> topLevels();
  // The managed client windows of a process, in the window manager's client order.
  std::vector<XTopLevel> clientsOf(std::int32_t pid);
  // The one top-level whose client is `window`.
  std::optional<XTopLevel> describe(Window window);

  // Whether `area` (global points) of a shown window of the process holds a single colour: a
  // widget there draws nothing. False when the frontmost window over the area is not one of
  // the process's holding the whole area, or its pixels cannot be read.
  bool drawsNothing(std::int32_t pid, const Rect& area);

  // The window the window manager says is active (0 when none).
  Window activeWindow();
  // The owner of any window, from X-Resource (0 when unknown).
  std::int32_t pidOf(Window window);
  // The window that `window` says it is transient for (WM_TRANSIENT_FOR; 0 when none).
  Window transientFor(Window window);

  // Asks the window manager to raise and focus the window (restoring it when minimized).
  bool activate(Window client);
  // Asks the window manager to minimize the window.
  bool minimize(Window client);

  // The window that, of the process's windows, best matches an accessibility window: the same
  // title, then the nearest frame. 0 when the process has none.
  Window match(std::int32_t pid, const std::string& title, const std::optional<Rect>& extents);

  // Forgets the last reading of the top-level windows (after each change made through it).
  void forget();
  // At the start of a request: one round trip brings in the events of every change the server
  // made before it, and the last reading is kept only when none of them touches what it saw
  // and it found the client of every frame (a window being taken in may change without one).
  // The same as reading the windows again, without the few hundred round trips of a reading.
  void catchUp();

 private:
  std::vector<XTopLevel> readTopLevels();
  std::optional<XTopLevel> read(Window topLevel, Window client, bool managed);
  Window clientOf(Window topLevel);
  // Asks the server for `mask`'s events of a window.
  void watch(Window window, long mask);
  // Whether an event since the last reading changes what it saw. Drains the event queue.
  bool changedSinceReading();

  XDisplay& x_;
  std::mutex cacheLock_;
  std::optional<std::vector<XTopLevel>> cached_;
  // Whether the last reading found the client of every frame it looked at: only then is it kept
  // from one request to the next.
  bool settled_ = false;
  // The properties a reading depends on; a change to any of them makes it stale.
  std::unordered_set<Atom> watchedProperties_;
};

}  // namespace drivane::platform::x11
