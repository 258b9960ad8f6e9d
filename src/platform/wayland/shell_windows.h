// GNOME Shell's window list, from the project's shell extension (org.drivane.Windows on the
// session bus, described in extension/README.md): on Wayland a client learns nothing of other
// windows, the compositor knows everything.
//
// The compositor's window ids are 64-bit; the window list's numbers are 32-bit. Each id seen
// gets a number of its own, from 1, kept for as long as the window lists it.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace drivane::platform::wayland {

// The extension's bus name; it has an owner exactly while the extension is enabled.
inline constexpr const char* kShellWindowsName = "org.drivane.Windows";
// What a user does to have it, for refusals.
inline constexpr const char* kShellWindowsAdvice =
    "GNOME Shell's window list for Drivane is not available: install the extension "
    "drivane-windows@drivane.org (src/platform/wayland/extension) and enable it with "
    "\"gnome-extensions enable drivane-windows@drivane.org\".";

struct ShellWindow {
  std::uint64_t id = 0;      // the compositor's (ScreenCast's window-id)
  std::uint32_t number = 0;  // the window list's
  std::int32_t pid = 0;      // 0 when unknown
  std::string title;
  std::string wmClass;  // the application id of a Wayland client
  std::string type;     // "normal", "dialog", "popup-menu"...
  std::string client;   // "wayland" or "x11"
  Rect frame;           // the visible frame, global points
  Rect buffer;          // the whole surface, client-side shadow included
  bool focus = false;
  bool minimized = false;
};

class ShellWindows {
 public:
  // Connects to the session bus at `sessionBusAddress`; throws std::runtime_error when it
  // cannot.
  explicit ShellWindows(const std::string& sessionBusAddress);
  ~ShellWindows();
  ShellWindows(const ShellWindows&) = delete;
  ShellWindows& operator=(const ShellWindows&) = delete;

  // Whether the extension answers on the bus now.
  bool available();
  // Every window, front to back, read once per request; none when the extension does not
  // answer.
  std::optional<std::vector<ShellWindow>> windows();
  // One window by the list's number.
  std::optional<ShellWindow> window(std::uint32_t number);
  // The compositor's id of a listed window number.
  std::optional<std::uint64_t> idOf(std::uint32_t number);
  // Raises and focuses the window; false when it is gone or the call fails.
  bool activate(std::uint32_t number);
  // Forgets the last reading (at the start of each request and after each change made).
  void forget();

 private:
  std::optional<std::vector<ShellWindow>> read();

  GDBusConnection* bus_ = nullptr;
  std::recursive_mutex lock_;
  std::optional<std::vector<ShellWindow>> cached_;
  std::map<std::uint64_t, std::uint32_t> numberById_;
  std::uint32_t nextNumber_ = 1;
};

}  // namespace drivane::platform::wayland
