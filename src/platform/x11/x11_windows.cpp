#include "platform/x11/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_set>

namespace drivane::platform::x11 {
namespace {

constexpr long kIconicState = 3;

}  // namespace

std::int32_t X11Windows::pidOf(Window window) {
  std::lock_guard guard(x_.lock());
  XErrorTrap trap(x_.get());
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  std::int32_t pid = 0;
  if (XResQueryClientIds(x_.get(), 1, &spec, &count, &values) == Success && !trap.checkReplied()) {
    for (long i = 0; i < count; ++i) {
      if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
        pid = XResGetClientPid(&values[i]);
        break;
      }
    }
  }
  if (values != nullptr) XResClientIdsDestroy(count, values);
  if (pid <= 0) {
    // Fall back on what the client says about itself.
    if (auto declared = x_.cardinal(window, "_NET_WM_PID"))
      pid = static_cast<std::int32_t>(*declared);
  }
  return pid > 0 ? pid : 0;
}

Window X11Windows::transientFor(Window window) {
  std::lock_guard guard(x_.lock());
  XErrorTrap trap(x_.get());
  Window owner = 0;
  if (XGetTransientForHint(x_.get(), window, &owner) == 0 || trap.checkReplied()) return 0;
  return owner;
}

Window X11Windows::clientOf(Window topLevel) {
  // The window that carries WM_STATE: the top-level itself, or a descendant of the frame.
  Atom wmState = x_.atom("WM_STATE");
  std::vector<Window> pending{topLevel};
  for (std::size_t depth = 0; depth < 4 && !pending.empty(); ++depth) {
    std::vector<Window> next;
    for (Window window : pending) {
      if (x_.cardinals(window, "WM_STATE", wmState)) return window;
      XErrorTrap trap(x_.get());
      Window rootReturn = 0;
      Window parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(x_.get(), window, &rootReturn, &parent, &children, &count) != 0 &&
          !trap.checkReplied()) {
        next.insert(next.end(), children, children + count);
      }
      if (children != nullptr) XFree(children);
    }
    pending = std::move(next);
  }
  return 0;
}

std::optional<XTopLevel> X11Windows::read(Window topLevel, Window client, bool managed) {
  Display* display = x_.get();
  XErrorTrap trap(display);
  XWindowAttributes frameAttributes{};
  if (XGetWindowAttributes(display, topLevel, &frameAttributes) == 0 || trap.checkReplied()) {
    return std::nullopt;
  }
  // Its properties are watched from before they are read.
  watch(client, PropertyChangeMask);
  XTopLevel result;
  result.client = client;
  result.frame = topLevel;
  result.managed = managed;
  result.viewable = frameAttributes.map_state == IsViewable;
  // Frame position in root coordinates; the root's children are placed relative to the root.
  int rootX = frameAttributes.x;
  int rootY = frameAttributes.y;
  result.bounds = Rect{
      {static_cast<double>(rootX), static_cast<double>(rootY)},
      {static_cast<double>(frameAttributes.width), static_cast<double>(frameAttributes.height)}};
  if (topLevel == client && managed) {
    // A managed client without a frame window: the decorations lie outside it, as the window
    // manager says.
    if (auto extents = x_.cardinals(client, "_NET_FRAME_EXTENTS");
        extents && extents->size() == 4) {
      const auto& e = *extents;
      result.bounds.origin.x -= static_cast<double>(e[0]);
      result.bounds.origin.y -= static_cast<double>(e[2]);
      result.bounds.size.width += static_cast<double>(e[0] + e[1]);
      result.bounds.size.height += static_cast<double>(e[2] + e[3]);
    }
  }
  result.pid = pidOf(client);
  result.title = x_.text(client, "_NET_WM_NAME").value_or(x_.text(client, "WM_NAME").value_or(""));
  if (auto types = x_.cardinals(client, "_NET_WM_WINDOW_TYPE", XA_ATOM)) {
    for (unsigned long atom : *types) result.types.push_back(x_.atomName(atom));
  }
  if (auto states = x_.cardinals(client, "_NET_WM_STATE", XA_ATOM)) {
    for (unsigned long atom : *states) result.states.push_back(x_.atomName(atom));
  }
  bool hidden = std::find(result.states.begin(), result.states.end(), "_NET_WM_STATE_HIDDEN") !=
                result.states.end();
  auto wmState = x_.cardinal(client, "WM_STATE", x_.atom("WM_STATE"));
  result.minimized = managed && (hidden || (wmState && *wmState == kIconicState));
  if (result.minimized) result.viewable = false;
  if (auto opacity = x_.cardinal(client, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL)) {
    result.opacity = static_cast<double>(*opacity & 0xFFFFFFFFUL) / 4294967295.0;
  }
  if (managed) {
    result.applicationId = x_.text(client, "_GTK_APPLICATION_ID");
    result.wmClass = x_.wmClass(client);
  }
  return result;
}

void X11Windows::forget() {
  std::lock_guard guard(cacheLock_);
  cached_.reset();
}

void X11Windows::catchUp() {
  std::lock_guard guard(cacheLock_);
  if (!cached_) return;
  {
    std::lock_guard xGuard(x_.lock());
    // The server answers in order: once the sync's reply is in, so is every event it sent
    // before.
    XSync(x_.get(), False);
  }
  if (!settled_ || changedSinceReading()) cached_.reset();
}

bool X11Windows::changedSinceReading() {
  // What the server has sent so far, read without a round trip: the events of the windows the
  // last reading looked at tell whether it still holds.
  std::lock_guard guard(x_.lock());
  Display* display = x_.get();
  bool changed = false;
  while (XEventsQueued(display, QueuedAfterReading) > 0) {
    XEvent event{};
    XNextEvent(display, &event);
    switch (event.type) {
      case PropertyNotify:
        changed = changed || watchedProperties_.count(event.xproperty.atom) != 0;
        break;
      case CreateNotify:
      case DestroyNotify:
      case MapNotify:
      case UnmapNotify:
      case ReparentNotify:
      case ConfigureNotify:
      case GravityNotify:
      case CirculateNotify:
        changed = true;
        break;
      case MappingNotify:
        // Keymap changes reach every connection; Xlib's own key tables follow them.
        XRefreshKeyboardMapping(&event.xmapping);
        break;
      default:
        break;
    }
  }
  return changed;
}

std::vector<XTopLevel> X11Windows::topLevels() {
  // One reading serves every question until the server reports a change to what it read (the
  // root's children coming, going, moving or restacking, a property a window is described by):
  // waits still see windows come and go, and a slow step never reads the list twice.
  std::lock_guard guard(cacheLock_);
  if (changedSinceReading() || !cached_) cached_ = readTopLevels();
  return *cached_;
}

void X11Windows::watch(Window window, long mask) {
  // Selecting events is a request without a reply: a window that is gone makes an error that
  // the handler drops, and the reading that follows finds it gone too.
  XSelectInput(x_.get(), window, mask);
}

std::vector<XTopLevel> X11Windows::readTopLevels() {
  std::lock_guard guard(x_.lock());
  Display* display = x_.get();
  if (watchedProperties_.empty()) {
    for (const char* name :
         {"_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING", "_NET_WM_NAME", "WM_NAME",
          "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "WM_STATE", "_NET_WM_WINDOW_OPACITY",
          "_NET_FRAME_EXTENTS", "_GTK_APPLICATION_ID", "WM_CLASS"}) {
      watchedProperties_.insert(x_.atom(name));
    }
    // Before the first reading, so that no change after it goes unseen.
    watch(x_.root(), SubstructureNotifyMask | PropertyChangeMask);
  }
  settled_ = true;
  std::vector<Window> stack;
  {
    XErrorTrap trap(display);
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, x_.root(), &rootReturn, &parent, &children, &count) != 0 &&
        !trap.checkReplied()) {
      stack.assign(children, children + count);
    }
    if (children != nullptr) XFree(children);
  }
  std::unordered_set<Window> managed;
  if (auto clients = x_.cardinals(x_.root(), "_NET_CLIENT_LIST", XA_WINDOW)) {
    managed.insert(clients->begin(), clients->end());
  }

  std::vector<XTopLevel> result;
  std::vector<XTopLevel> minimized;
  std::unordered_set<Window> seen;
  // XQueryTree lists bottom to top.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    Window topLevel = *it;
    XWindowAttributes attributes{};
    {
      XErrorTrap trap(display);
      if (XGetWindowAttributes(display, topLevel, &attributes) == 0 || trap.checkReplied())
        continue;
    }
    // Unmapped frames are left to the client list below (minimized windows); input-only windows
    // show nothing.
    if (attributes.c_class == InputOnly || attributes.map_state != IsViewable) continue;
    Window client = 0;
    bool isManaged = false;
    if (attributes.override_redirect) {
      client = topLevel;
    } else {
      client = managed.count(topLevel) != 0 ? topLevel : clientOf(topLevel);
      if (client == 0 || managed.count(client) == 0) {
        // A frame the window manager is still filling or taking in: no event may come when it
        // is done, so this reading is not kept beyond the request.
        settled_ = false;
        continue;
      }
      isManaged = true;
    }
    std::optional<XTopLevel> window = read(topLevel, client, isManaged);
    if (!window) continue;
    seen.insert(client);
    if (window->viewable) {
      result.push_back(std::move(*window));
    } else if (isManaged) {
      minimized.push_back(std::move(*window));
    }
  }
  // Managed clients whose frame was not found (unmapped frames of minimized windows).
  for (Window client : managed) {
    if (seen.count(client) != 0) continue;
    if (auto window = read(client, client, true)) minimized.push_back(std::move(*window));
  }
  for (auto& window : minimized) result.push_back(std::move(window));
  return result;
}

std::vector<XTopLevel> X11Windows::clientsOf(std::int32_t pid) {
  std::vector<XTopLevel> result;
  for (XTopLevel& window : topLevels()) {
    if (window.managed && window.pid == pid) result.push_back(std::move(window));
  }
  return result;
}

bool X11Windows::drawsNothing(std::int32_t pid, const Rect& area) {
  if (area.size.width < 1 || area.size.height < 1) return false;
  for (const XTopLevel& top : topLevels()) {
    if (!top.viewable || top.minimized) continue;
    const Rect& b = top.bounds;
    const bool overlaps = area.maxX() > b.minX() && area.minX() < b.maxX() &&
                          area.maxY() > b.minY() && area.minY() < b.maxY();
    if (!overlaps) continue;
    // Under another window the pixels may not be the window's own yet (a window redirected a
    // moment ago holds what the screen showed there until it repaints): nothing is known.
    if (top.pid != pid || area.minX() < b.minX() || area.minY() < b.minY() ||
        area.maxX() > b.maxX() || area.maxY() > b.maxY()) {
      return false;
    }
    std::lock_guard guard(x_.lock());
    XErrorTrap trap(x_.get());
    // The frame's own pixels: kept for it while other windows cover it (Composite).
    XImage* image =
        XGetImage(x_.get(), top.frame, static_cast<int>(area.minX() - b.minX()),
                  static_cast<int>(area.minY() - b.minY()), static_cast<unsigned>(area.size.width),
                  static_cast<unsigned>(area.size.height), AllPlanes, ZPixmap);
    if (trap.check() || image == nullptr) {
      if (image != nullptr) XDestroyImage(image);
      return false;
    }
    const unsigned long first = XGetPixel(image, 0, 0);
    bool single = true;
    for (int y = 0; y < image->height && single; ++y) {
      for (int x = 0; x < image->width && single; ++x) single = XGetPixel(image, x, y) == first;
    }
    XDestroyImage(image);
    return single;
  }
  return false;
}

std::optional<XTopLevel> X11Windows::describe(Window window) {
  for (XTopLevel& top : topLevels()) {
    if (top.client == window) return std::move(top);
  }
  return std::nullopt;
}

Window X11Windows::activeWindow() {
  return static_cast<Window>(x_.cardinal(x_.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW).value_or(0));
}

bool X11Windows::activate(Window client) {
  forget();
  std::lock_guard guard(x_.lock());
  Display* display = x_.get();
  XErrorTrap trap(display);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = client;
  event.xclient.message_type = x_.atom("_NET_ACTIVE_WINDOW");
  event.xclient.format = 32;
  // Source 2, a pager: window managers obey it without focus-stealing prevention.
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  event.xclient.data.l[2] = 0;
  XSendEvent(display, x_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  return !trap.check();
}

bool X11Windows::minimize(Window client) {
  forget();
  std::lock_guard guard(x_.lock());
  XErrorTrap trap(x_.get());
  Status sent = XIconifyWindow(x_.get(), client, x_.screen());
  return sent != 0 && !trap.check();
}

Window X11Windows::match(std::int32_t pid, const std::string& title,
                         const std::optional<Rect>& extents) {
  std::vector<XTopLevel> candidates;
  for (XTopLevel& window : topLevels()) {
    if (window.pid == pid) candidates.push_back(std::move(window));
  }
  if (candidates.empty()) return 0;
  auto distance = [&](const XTopLevel& window) {
    if (!extents) return 0.0;
    return std::abs(window.bounds.origin.x - extents->origin.x) +
           std::abs(window.bounds.origin.y - extents->origin.y) +
           std::abs(window.bounds.size.width - extents->size.width) +
           std::abs(window.bounds.size.height - extents->size.height);
  };
  const XTopLevel* best = nullptr;
  double bestScore = std::numeric_limits<double>::infinity();
  for (const XTopLevel& window : candidates) {
    // A different title weighs more than any difference of geometry on one screen.
    double score =
        distance(window) + (window.title == title ? 0.0 : 1e7) + (window.managed ? 0.0 : 1e6);
    if (score < bestScore) {
      bestScore = score;
      best = &window;
    }
  }
  return best != nullptr ? best->client : 0;
}

}  // namespace drivane::platform::x11
