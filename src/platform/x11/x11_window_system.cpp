#include "platform/x11/x11_window_system.h"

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
  return window;
}

std::vector<atspi::SystemWindow> systemWindows(const std::vector<XTopLevel>& tops) {
  std::vector<atspi::SystemWindow> windows;
  windows.reserve(tops.size());
  for (const XTopLevel& top : tops) windows.push_back(systemWindow(top));
  return windows;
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

std::uint32_t X11WindowSystem::match(std::int32_t pid, const std::string& title,
                                     const std::optional<Rect>& extents) {
  return static_cast<std::uint32_t>(windows_.match(pid, title, extents));
}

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

std::optional<std::string> X11WindowSystem::applicationId(std::uint32_t number) {
  return x_.text(number, "_GTK_APPLICATION_ID");
}

std::vector<std::string> X11WindowSystem::windowClasses(std::uint32_t number) {
  std::optional<std::pair<std::string, std::string>> wmClass = x_.wmClass(number);
  if (!wmClass) return {};
  return {wmClass->first, wmClass->second};
}

std::map<std::string, std::string> X11WindowSystem::launchEnvironment() {
  return {{"DISPLAY", DisplayString(x_.get())}};
}

}  // namespace drivane::platform::x11
