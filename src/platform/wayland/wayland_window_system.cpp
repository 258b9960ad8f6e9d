#include "platform/wayland/wayland_window_system.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "platform/atspi/focus_keeper.h"

namespace drivane::platform::wayland {
namespace {

atspi::SystemWindow systemWindow(const ShellWindow& shell) {
  atspi::SystemWindow window;
  window.number = shell.number;
  window.pid = shell.pid;
  window.title = shell.title;
  window.bounds = shell.frame;
  // Every window the shell lists is its own: toolkits' pop-ups are windows of the compositor's
  // too.
  window.managed = true;
  window.viewable = !shell.minimized;
  window.minimized = shell.minimized;
  // A Wayland client's app id is its window class here: GTK sets it to the application id.
  if (!shell.wmClass.empty()) {
    window.applicationId = shell.wmClass;
    window.classes = {shell.wmClass};
  }
  return window;
}

double distance(const Rect& a, const Rect& b) {
  return std::hypot(a.origin.x - b.origin.x, a.origin.y - b.origin.y) +
         std::hypot(a.size.width - b.size.width, a.size.height - b.size.height);
}

// The keeper's questions, answered from one read of the shell's list per look, over a
// connection of the watcher's own.
class ShellFocusWatch : public atspi::FocusWatch {
 public:
  ShellFocusWatch(ShellWindows& shell, std::uint64_t previous)
      : shell_(shell), previous_(previous) {}

  bool refresh() override {
    shell_.forget();
    all_ = shell_.windows();
    // Once the window that had the focus is gone, there is no focus to give back.
    return all_ && find([&](const ShellWindow& w) { return w.id == previous_; }) != nullptr;
  }
  std::optional<std::uint64_t> focused() override {
    const ShellWindow* window = find([](const ShellWindow& w) { return w.focus; });
    if (window == nullptr) return std::nullopt;
    return window->id;
  }
  std::int32_t ownerOf(std::uint64_t id) override {
    const ShellWindow* window = find([&](const ShellWindow& w) { return w.id == id; });
    return window != nullptr ? window->pid : 0;
  }
  bool showsWindow(std::int32_t pid) override {
    return find([&](const ShellWindow& w) { return w.pid == pid; }) != nullptr;
  }
  void activate(std::uint64_t id) override {
    if (const ShellWindow* window = find([&](const ShellWindow& w) { return w.id == id; })) {
      shell_.activate(window->number);
    }
  }

 private:
  // The last window of the list that `matches` (the one the focus loop has always taken).
  template <typename Predicate>
  const ShellWindow* find(Predicate matches) const {
    const ShellWindow* found = nullptr;
    if (all_) {
      for (const ShellWindow& window : *all_) {
        if (matches(window)) found = &window;
      }
    }
    return found;
  }

  ShellWindows& shell_;
  std::uint64_t previous_;
  std::optional<std::vector<ShellWindow>> all_;
};

// Gives the focus back to the window `previous` (the compositor's id) when the process takes it
// while showing its first window: a launch without an activation token does not always keep
// mutter from focusing the new window.
void keepFocus(const std::string& sessionBusAddress, std::int32_t pid, std::uint64_t previous) {
  try {
    ShellWindows shell(sessionBusAddress);
    ShellFocusWatch watch(shell, previous);
    atspi::keepFocus(watch, pid, previous);
  } catch (const std::runtime_error&) {
    // No connection to the session bus: the shell's list cannot be read.
  }
}

}  // namespace

std::vector<atspi::SystemWindow> WaylandWindowSystem::windows() {
  std::vector<atspi::SystemWindow> result;
  if (std::optional<std::vector<ShellWindow>> all = shell_.windows()) {
    for (const ShellWindow& window : *all) result.push_back(systemWindow(window));
  }
  return result;
}

std::vector<atspi::SystemWindow> WaylandWindowSystem::windowsOf(std::int32_t pid) {
  std::vector<atspi::SystemWindow> result;
  for (atspi::SystemWindow& window : windows()) {
    if (window.pid == pid) result.push_back(std::move(window));
  }
  return result;
}

std::optional<atspi::SystemWindow> WaylandWindowSystem::window(std::uint32_t number) {
  std::optional<ShellWindow> found = shell_.window(number);
  if (!found) return std::nullopt;
  return systemWindow(*found);
}

std::uint32_t WaylandWindowSystem::activeWindow() {
  if (std::optional<std::vector<ShellWindow>> all = shell_.windows()) {
    for (const ShellWindow& window : *all) {
      if (window.focus) return window.number;
    }
  }
  return 0;
}

std::int32_t WaylandWindowSystem::ownerOf(std::uint32_t number) {
  std::optional<ShellWindow> found = shell_.window(number);
  return found ? found->pid : 0;
}

std::uint32_t WaylandWindowSystem::match(std::int32_t pid, const std::string& title,
                                         const std::optional<Rect>& extents) {
  // Toolkits on Wayland report their windows at (0,0): the title decides, then the size.
  std::vector<atspi::SystemWindow> candidates = windowsOf(pid);
  if (candidates.empty()) return 0;
  for (const atspi::SystemWindow& window : candidates) {
    if (!title.empty() && window.title == title) return window.number;
  }
  if (!extents) return candidates.front().number;
  std::uint32_t best = candidates.front().number;
  double bestDistance = std::numeric_limits<double>::max();
  for (const atspi::SystemWindow& window : candidates) {
    Rect sized{{0, 0}, window.bounds.size};
    double d = distance(sized, Rect{{0, 0}, extents->size});
    if (d < bestDistance) {
      bestDistance = d;
      best = window.number;
    }
  }
  return best;
}

bool WaylandWindowSystem::activate(std::uint32_t number) {
  return shell_.activate(number);
}

bool WaylandWindowSystem::minimize(std::uint32_t) {
  // The extension offers no minimizing.
  return false;
}

Point WaylandWindowSystem::originIn(const ShellWindow& window, const std::string& toolkit,
                                    const std::optional<Size>& reported) {
  // GTK 3 reaches AT-SPI through ATK's bridge, which names it "gtk" (older ones "GAIL") and
  // gives no version; GTK 4 implements AT-SPI itself and names itself "GTK". Measured on GTK
  // 3.24 and 4.8, Qt 5.15 (FeatherPad) and Chromium 156.
  const std::string name = toolkit.substr(0, toolkit.find(' '));
  const std::string version =
      name.size() < toolkit.size() ? toolkit.substr(name.size() + 1) : std::string();
  bool fromBuffer = false;
  if (name == "gtk" || name == "GAIL") fromBuffer = version.rfind("4.", 0) != 0;
  if (name == "GTK") fromBuffer = version.rfind("3.", 0) == 0;
  if (name == "Chromium") fromBuffer = true;
  if (fromBuffer) return window.buffer.origin;
  if (name == "Qt" && reported) {
    // Qt's own decorations lie inside its surface (frame and buffer are one rectangle); with
    // decorations of the compositor's, or none, the window is as large as the frame and the
    // margins come out 0. A reported size larger than the frame says nothing of them.
    const double side = (window.frame.size.width - reported->width) / 2;
    const double top = window.frame.size.height - reported->height - side;
    if (side >= 0 && top >= 0) return {window.frame.origin.x + side, window.frame.origin.y + top};
  }
  return window.frame.origin;
}

std::optional<Point> WaylandWindowSystem::elementOrigin(std::uint32_t number,
                                                        const std::string& toolkit,
                                                        const std::optional<Size>& reported) {
  std::optional<ShellWindow> found = shell_.window(number);
  if (!found) return std::nullopt;
  return originIn(*found, toolkit, reported);
}

bool WaylandWindowSystem::drawsNothing(std::int32_t, const Rect&) {
  // A window's pixels come only from a screen cast of it, whose first frame costs tens of
  // milliseconds: too dear for each animation of a snapshot. A stopped spinner stays listed.
  return false;
}

std::function<void(std::int32_t)> WaylandWindowSystem::focusKeeper() {
  const std::uint32_t active = activeWindow();
  std::optional<std::uint64_t> previous = active != 0 ? shell_.idOf(active) : std::nullopt;
  if (!previous) return [](std::int32_t) {};
  // By the compositor's id: the list's numbers are those of this object's reading only.
  return [previous = *previous, address = sessionBusAddress_](std::int32_t pid) {
    std::thread(keepFocus, address, pid, previous).detach();
  };
}

std::map<std::string, std::string> WaylandWindowSystem::launchEnvironment() {
  return {{"WAYLAND_DISPLAY", waylandDisplay_}};
}

}  // namespace drivane::platform::wayland
