// The event area on X11: XTest for the pointer, buttons, keys and wheels; keymap remapping onto
// spare key codes for characters the keyboard cannot type; the user's idle time from the
// per-device SYNC idle counters of the real input devices, so that this program's own XTest
// input never counts as the user's.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/input_events.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/x_display.h"

namespace drivane::platform::x11 {

class X11Input : public InputEvents {
 public:
  // `display` is a connection of its own: the reader thread posts releases while the worker
  // uses the main connection.
  X11Input(XDisplay& display, X11Windows& windows);
  ~X11Input() override;

  void postToSession(const InputEvent& event) override;
  void postToProcess(std::int32_t pid, const InputEvent& event) override;
  std::optional<Point> pointerLocation() override;
  double secondsSinceLastInput() override;

 private:
  struct Pressed {
    KeyCode code = 0;
    bool shift = false;
  };
  // One spare key code and the key symbol it types now.
  struct Slot {
    KeyCode code = 0;
    KeySym symbol = 0;
    std::chrono::steady_clock::time_point lastUsed;
  };

  void mouse(const InputEvent& event);
  void key(const InputEvent& event);
  void text(const InputEvent& event);
  void scroll(const InputEvent& event);
  void focusProcess(std::int32_t pid);
  void modifiers(std::uint64_t flags, bool press);
  void fakeKey(KeyCode code, bool press);
  void fakeButton(unsigned int button, bool press);
  // Where `symbol` can be typed: an existing key (with Shift when on the second level), or a
  // spare key code remapped to it now.
  std::optional<Pressed> keyFor(KeySym symbol);
  void readKeymap();

  XDisplay& x_;
  X11Windows& windows_;
  std::mutex mutex_;
  int minKeycode_ = 8;
  int maxKeycode_ = 255;
  int symbolsPerKeycode_ = 0;
  // What the keyboard types without remapping: symbol to key and level.
  std::unordered_map<KeySym, Pressed> typable_;
  std::vector<Slot> slots_;
  char16_t highSurrogate_ = 0;
  std::vector<Pressed> textPressed_;
  std::unordered_map<std::uint16_t, std::uint64_t> keyFlags_;
};

}  // namespace drivane::platform::x11
