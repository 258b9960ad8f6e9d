// The input area on GNOME Wayland: events in global points turned into mutter's remote-desktop
// input (remote_input.h) for the window under the point, in its stream's coordinates; keys and
// text to the focused window after giving a window of the target process the focus through the
// shell's window list; the idle time from mutter's idle monitor, without this program's own
// input.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/input_events.h"
#include "platform/wayland/action_moment.h"
#include "platform/wayland/idle_monitor.h"
#include "platform/wayland/remote_input.h"
#include "platform/wayland/shell_windows.h"

namespace drivane::platform::wayland {

class WaylandInput : public InputEvents {
 public:
  // Without `remote` (no remote desktop here) nothing is posted and nothing is said to reach.
  WaylandInput(ShellWindows& shell, ActionMoment& actions, std::unique_ptr<RemoteInput> remote,
               std::unique_ptr<BusConnection> idleBus);

  void postToSession(const InputEvent& event) override;
  void postToProcess(std::int32_t pid, const InputEvent& event) override;
  bool reaches(std::int32_t pid, const InputEvent& event) override;
  // Wayland tells no client where the pointer is.
  std::optional<Point> pointerLocation() override { return std::nullopt; }
  double secondsSinceLastInput() override;
  void beginText(const std::u16string& units) override;
  void endText() override;
  std::optional<std::size_t> untypable(const std::u16string& units) override;

  // Makes sure the seat has a keyboard: a headless compositor has none until a remote-desktop
  // session gives it one, and without one no application window is active, so no element has
  // the keyboard focus. The first call starts a session (a Shift tap); later calls do nothing.
  void ensureKeyboard();

 private:
  // The topmost shown window holding the point (of `pid` when given), else `pid`'s frontmost.
  std::optional<ShellWindow> windowAt(const Point& point, std::optional<std::int32_t> pid);
  void post(const InputEvent& event, std::optional<std::int32_t> pid);
  void pointer(const InputEvent& event, std::optional<std::int32_t> pid);
  void key(const InputEvent& event);
  void text(const InputEvent& event);
  void modifiers(std::uint64_t flags, bool press);
  // Gives a window of the process the keyboard focus, unless one has it.
  void focusProcess(std::int32_t pid);
  // Before this program's own input: what the idle monitor says of the user's.
  void noteOwnInput();

  ShellWindows& shell_;
  ActionMoment& actions_;
  std::unique_ptr<RemoteInput> remote_;
  std::unique_ptr<BusConnection> idleBus_;
  std::unique_ptr<IdleMonitor> idle_;
  std::recursive_mutex lock_;
  std::map<std::uint16_t, std::uint64_t> keyFlags_;  // modifiers pressed with each held key
  char16_t highSurrogate_ = 0;
  // The units of the text begun not typed yet: its last one waits for the compositor.
  std::size_t unitsLeft_ = 0;
  bool keyboardReady_ = false;
  // The user's last input as known before this program's own, and this program's last event.
  std::optional<std::chrono::steady_clock::time_point> userInput_;
  std::optional<std::chrono::steady_clock::time_point> ownInput_;
};

}  // namespace drivane::platform::wayland
