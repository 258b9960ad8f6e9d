/*
 * Answers the shared AT-SPI layer's window questions by turning the records of `X11Windows` into
 * `SystemWindow` values and passing requests on to it. Windows are named throughout by their
 * client id, not their frame's, and 0 stands for no window. Keeping the focus during a launch is
 * the exception to plain forwarding: it runs on a detached thread that opens its own display
 * connection and shares nothing with the object that started it.
 */
#include "platform/x11/x11_window_system.h"

#include <stdexcept>
#include <thread>

#include "platform/atspi/focus_keeper.h"

namespace drivane::platform::x11 {
namespace {

atspi::SystemWindow systemWindow(const XTopLevel& top) {
  atspi::SystemWindow window;
  window.number = static_cast<std::uint32_t>(top.client);
  window.pid = top.pid;
  window.title = top.title;
  window.bounds = top.bounds;
  window.managed = top.managed;
  window.viewable = top.viewable;
  window.minimized = top.minimized;
  window.applicationId = top.applicationId;
  // Only managed windows carry a class, so pop-ups leave `classes` empty.
  if (top.wmClass) window.classes = {top.wmClass->first, top.wmClass->second};
  return window;
}

std::vector<atspi::SystemWindow> systemWindows(const std::vector<XTopLevel>& tops) {
  std::vector<atspi::SystemWindow> windows;
  windows.reserve(tops.size());
  for (const XTopLevel& top : tops) windows.push_back(systemWindow(top));
  return windows;
}

// The keeper's questions, answered from EWMH on a connection of the watcher's own.
class X11FocusWatch : public atspi::FocusWatch {
 public:
  explicit X11FocusWatch(X11Windows& windows) : windows_(windows) {}

  // Drops the cached window list, so that the next `showsWindow` reads it anew from the server.
  bool refresh() override {
    windows_.forget();
    return true;
  }
  std::optional<std::uint64_t> focused() override {
    const Window active = windows_.activeWindow();
    if (active == 0) return std::nullopt;
    return active;
  }
  std::int32_t ownerOf(std::uint64_t window) override {
    return windows_.pidOf(static_cast<Window>(window));
  }
  // Minimized windows count too; override-redirect ones such as menus do not.
  bool showsWindow(std::int32_t pid) override { return !windows_.clientsOf(pid).empty(); }
  void activate(std::uint64_t window) override { windows_.activate(static_cast<Window>(window)); }

 private:
  X11Windows& windows_;
};

// Keeps the focus where it was while an application opened without activation shows its first
// window: GTK 3 reads the startup time 0 as no time at all, and the window manager then
// focuses the new window as if it had been activated.
void keepFocus(const std::string& displayName, std::int32_t pid, Window previous) {
  // An exception that left the thread's function would end the whole process.
  try {
    XDisplay display(displayName);
    X11Windows windows(display);
    X11FocusWatch watch(windows);
    atspi::keepFocus(watch, pid, previous);
  } catch (const std::runtime_error&) {
    // No connection to the display: nothing can take the focus through it either.
  }
}

}  // namespace

std::vector<atspi::SystemWindow> X11WindowSystem::windows() {
  return systemWindows(windows_.topLevels());
}

std::vector<atspi::SystemWindow> X11WindowSystem::windowsOf(std::int32_t pid) {
  return systemWindows(windows_.clientsOf(pid));
}

std::optional<atspi::SystemWindow> X11WindowSystem::window(std::uint32_t number) {
  std::optional<XTopLevel> top = windows_.describe(number);
  if (!top) return std::nullopt;
  return systemWindow(*top);
}

std::uint32_t X11WindowSystem::activeWindow() {
  return static_cast<std::uint32_t>(windows_.activeWindow());
}

std::int32_t X11WindowSystem::ownerOf(std::uint32_t number) {
  return windows_.pidOf(number);
}

// The lowest score wins: a wrong title costs 1e7, an unmanaged window 1e6, plus the differences in
// position and size. A managed window with the right title but 300 pixels off scores 300 and beats
// one exactly in place under another title.
std::uint32_t X11WindowSystem::match(std::int32_t pid, const std::string& title,
                                     const std::optional<Rect>& extents) {
  return static_cast<std::uint32_t>(windows_.match(pid, title, extents));
}

// True means that the request went out without an X error, not that the window has the focus yet.
bool X11WindowSystem::activate(std::uint32_t number) {
  return windows_.activate(number);
}

bool X11WindowSystem::minimize(std::uint32_t number) {
  return windows_.minimize(number);
}

std::optional<Point> X11WindowSystem::elementOrigin(std::uint32_t, const std::string&,
                                                    const std::optional<Size>&) {
  return Point{0, 0};
}

// False also covers the unknown: an area under one pixel, partly outside the window or under
// another one, or a failed read.
bool X11WindowSystem::drawsNothing(std::int32_t pid, const Rect& area) {
  return windows_.drawsNothing(pid, area);
}

// Call this before the launch, since the window active now is the one to be kept, and the returned
// function once the pid is known.
std::function<void(std::int32_t)> X11WindowSystem::focusKeeper() {
  const Window previous = windows_.activeWindow();
  if (previous == 0) return [](std::int32_t) {};
  // Captures copies and not `this`, so the function and its thread may outlive this object.
  return [previous, displayName = std::string(DisplayString(x_.get()))](std::int32_t pid) {
    std::thread(keepFocus, displayName, pid, previous).detach();
  };
}

std::map<std::string, std::string> X11WindowSystem::launchEnvironment() {
  return {{"DISPLAY", DisplayString(x_.get())}};
}

}  // namespace drivane::platform::x11
