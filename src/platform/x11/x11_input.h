// The event area on X11: XTest for the pointer, buttons, keys and wheels; keymap remapping onto
// spare key codes for characters the keyboard cannot type; the user's idle time from the
// per-device SYNC idle counters of the real input devices, so that this program's own XTest
// input never counts as the user's.
//
// A text's characters that no key types are put on spare key codes in batches: one keymap change
// for as many of them as there are spare codes, a wait for the applications to read it, the
// keystrokes, and when the text ends (or the batch runs out) a wait for the applications to
// handle them before the keys change again. Changing a key while its keystroke is still on its
// way would type the new character instead.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/input_events.h"
#include "platform/x11/repaint_watch.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/x_display.h"

namespace drivane::platform::x11 {

class X11Input : public InputEvents {
 public:
  // `display` is a connection of its own: the reader thread posts releases while the worker
  // uses the main connection.
  // `repaints`, when given, hears of every event before it is posted, with where it shows its
  // effect.
  X11Input(XDisplay& display, X11Windows& windows, RepaintWatch* repaints = nullptr);
  ~X11Input() override;

  void postToSession(const InputEvent& event) override;
  void postToProcess(std::int32_t pid, const InputEvent& event) override;
  // Keys: a window of the process is given the focus, then the X input focus is asked whose
  // window it is in. Wheels: whose window is topmost at the point.
  bool reaches(std::int32_t pid, const InputEvent& event) override;
  std::optional<Point> pointerLocation() override;
  double secondsSinceLastInput() override;
  void beginText(const std::u16string& units) override;
  void endText() override;
  std::optional<std::size_t> untypable(const std::u16string& units) override;

  // The spare key codes the keyboard has (the most characters one keymap change can add).
  std::size_t spareKeys() const { return slots_.size(); }

 private:
  struct Pressed {
    KeyCode code = 0;
    bool shift = false;
  };
  // One spare key code and the key symbol it types now.
  struct Slot {
    KeyCode code = 0;
    KeySym symbol = 0;
  };
  struct FreeKeyboard {
    void operator()(XkbDescPtr keyboard) const { XkbFreeKeyboard(keyboard, 0, True); }
  };

  void mouse(const InputEvent& event);
  void key(const InputEvent& event);
  void text(const InputEvent& event);
  void scroll(const InputEvent& event);
  void focusProcess(std::int32_t pid);
  void modifiers(std::uint64_t flags, bool press);
  void fakeKey(KeyCode code, bool press);
  void fakeButton(unsigned int button, bool press);
  // Releases the text keys still down, each as it was pressed (its own key code, and Shift).
  void releaseText();
  // Where `symbol` can be typed: an existing key (with Shift when on the second level), or a
  // spare key code remapped to it now (with the next characters of the text, if any).
  std::optional<Pressed> keyFor(KeySym symbol);
  void readKeymap();
  // Puts `first` and then the text's characters from `from` on that no key types, as many as
  // there are spare codes, in one keymap change, and waits for the applications to read it.
  void remapBatch(KeySym first, std::size_t from);
  // Gives the spare codes these symbols (NoSymbol: none) in one keymap change, and syncs.
  void assign(const std::vector<std::pair<Slot*, KeySym>>& changes);
  // Spare codes back to typing nothing, after the applications have handled their keystrokes.
  void restoreSpareKeys();

  XDisplay& x_;
  X11Windows& windows_;
  RepaintWatch* repaints_;
  std::mutex mutex_;
  int minKeycode_ = 8;
  int maxKeycode_ = 255;
  int symbolsPerKeycode_ = 0;
  // What the keyboard types without remapping: symbol to key and level.
  std::unordered_map<KeySym, Pressed> typable_;
  std::vector<Slot> slots_;
  // The keyboard as XKB describes it, where spare keys are changed (none without XKB: then the
  // core keymap is changed one key at a time).
  std::unique_ptr<XkbDescRec, FreeKeyboard> xkb_;
  // The key symbols of the text being typed, and how many of its characters went down.
  std::vector<KeySym> text_;
  std::size_t typed_ = 0;
  char16_t highSurrogate_ = 0;
  std::vector<Pressed> textPressed_;
  std::unordered_map<std::uint16_t, std::uint64_t> keyFlags_;
};

}  // namespace drivane::platform::x11
