#include "ax/ax_windows.h"

#include <string>

#include "ax/ax.h"
#include "common/helper_error.h"
#include "common/runtime.h"
#include "common/unicode.h"
#include "platform/ax_names.h"

namespace drivane::AXWindows {
namespace {

constexpr const char* kMinimizedMessage =
    "This window is minimized: use app_launch to bring it back.";

// The window's number, or none when the lookup fails or gives 0.
std::optional<std::uint32_t> windowNumber(const platform::Element& window) {
  platform::AXWindowIdResult result = thePlatform().accessibility().windowId(window);
  if (result.error != platform::kAXSuccess || result.windowId == 0) return std::nullopt;
  return result.windowId;
}

// The record of one window element, or none when it has no number, position or size.
std::optional<AXWin> describe(const platform::Element& window) {
  std::optional<std::uint32_t> id = windowNumber(window);
  if (!id) return std::nullopt;
  std::optional<platform::Point> position = AX::point(window, platform::kAXPositionAttribute);
  if (!position) return std::nullopt;
  std::optional<platform::Size> size = AX::size(window, platform::kAXSizeAttribute);
  if (!size) return std::nullopt;
  AXWin win;
  win.element = window;
  win.id = *id;
  // The title goes into replies as it is, so ill-formed UTF-8 reads as U+FFFD, as in node
  // names and values.
  win.title = Unicode::validUtf8(AX::string(window, platform::kAXTitleAttribute));
  win.subrole = AX::string(window, platform::kAXSubroleAttribute);
  win.minimized = AX::boolean(window, platform::kAXMinimizedAttribute).value_or(false);
  win.frame = platform::Rect{*position, *size};
  return win;
}

}  // namespace

platform::Element appElement(std::int32_t pid) {
  platform::Accessibility& ax = thePlatform().accessibility();
  platform::Element app = ax.applicationElement(pid);
  // Asks Chromium- and Electron-style apps to build their accessibility tree. Apps that do not
  // know the attribute refuse it, which changes nothing.
  ax.setAttributeValue(app, platform::kAXManualAccessibilityAttribute,
                       platform::Number::boolean(true));
  return app;
}

std::vector<AXWin> list(std::int32_t pid) {
  std::vector<AXWin> windows;
  for (const platform::Element& window :
       AX::elements(appElement(pid), platform::kAXWindowsAttribute)) {
    if (std::optional<AXWin> win = describe(window)) windows.push_back(std::move(*win));
  }
  return windows;
}

AXWin target(std::int32_t pid, std::optional<std::int64_t> requested) {
  std::vector<AXWin> all = list(pid);

  if (requested) {
    for (const AXWin& win : all) {
      if (static_cast<std::int64_t>(win.id) != *requested) continue;
      if (win.minimized) throw fail("minimized", kMinimizedMessage);
      return win;
    }
    throw fail("no_window", "No window " + std::to_string(*requested) +
                                " in this app: call app_list for its windows.");
  }

  if (std::optional<platform::Element> focused =
          AX::element(appElement(pid), platform::kAXFocusedWindowAttribute)) {
    std::optional<AXWin> win = describe(*focused);
    if (win && !win->minimized) return std::move(*win);
  }
  for (const AXWin& win : all) {
    if ((win.subrole == platform::kAXStandardWindowSubrole || win.subrole.empty()) &&
        !win.minimized)
      return win;
  }
  if (all.empty()) throw fail("no_window", "The app has no window open.");
  for (const AXWin& win : all) {
    if (!win.minimized) return win;
  }
  throw fail("minimized", "The app's window is minimized: use app_launch to bring it back.");
}

AXWin usable(AXWin window) {
  if (window.minimized) throw fail("minimized", kMinimizedMessage);
  return window;
}

std::optional<platform::Rect> frame(const platform::Element& element) {
  std::optional<platform::Point> position = AX::point(element, platform::kAXPositionAttribute);
  std::optional<platform::Size> size = AX::size(element, platform::kAXSizeAttribute);
  if (!position || !size) return std::nullopt;
  return platform::Rect{*position, *size};
}

}  // namespace drivane::AXWindows
