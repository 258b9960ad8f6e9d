// Input on GNOME Wayland through mutter's remote desktop (org.gnome.Mutter.RemoteDesktop): the
// pointer, its buttons and wheel, keys by their evdev codes, and text.
//
// Pointer motion is absolute in a window's stream coordinates: each window that the pointer
// goes to gets a remote-desktop session linked with a screen-cast session recording that window
// (its stream names the window), kept while it is used (at most `kKeptSessions`, the one used
// longest ago ending first). Buttons, wheel, keys and text go through the session used last, or
// through a session of their own when no window has had the pointer yet; a key or button is
// released through the session that pressed it (the compositor counts presses per session and
// ignores a release that another session sends), and a session holding one is not ended to make
// room. The sessions belong to this object's own bus connection, so they end with it.
//
// The first events after a session starts, and after another window takes the focus, are lost
// by the compositor: each new session is woken (a harmless pointer motion back and forth and a
// Shift tap, then a settle of `kWakeSettle`) before its first event, and wake() does the same
// after a focus change.
//
// Text: a character is typed by its key symbol, which the compositor finds on the current
// layout's keys (pressing Shift or AltGr for its level), when the layout has a key for it. A
// character without a key there would be dropped: it goes through GTK's Unicode entry instead
// (Ctrl+Shift+U, its code in hex digits, then Space), which GTK 3 and GTK 4 applications and
// IBus accept; other toolkits do not, and typing there gives the hex digits. The route needs the
// layout's U and hex digit keys; textRoute() says None when it cannot type a character at all.
// The layout is the first of the session's input sources (org.gnome.desktop.input-sources), as
// xkbcommon compiles it, US when there is none.
//
// A character's or a wake-up's events are sent one after another without waiting for each
// reply, and the call returns once the compositor has handled the last (they are handled in
// order): a character by key costs one round trip, one through the Unicode entry one too. A
// text's characters but its last can be posted without any wait (postCharacter): the last one's
// reply then says that all of them were handled.
//
// Thread safety: every call takes the object's lock; calls block for at most their limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/wayland/bus_connection.h"
#include "platform/wayland/screen_cast_session.h"

namespace drivane::platform::wayland {

class RemoteInput {
 public:
  static constexpr std::size_t kKeptSessions = 4;
  static constexpr std::chrono::milliseconds kWakeSettle{200};
  static constexpr std::chrono::milliseconds kSessionLimit{3000};
  // Linux input codes of the pointer buttons (BTN_LEFT, BTN_RIGHT, BTN_MIDDLE).
  static constexpr std::int32_t kButtonLeft = 0x110;
  static constexpr std::int32_t kButtonRight = 0x111;
  static constexpr std::int32_t kButtonMiddle = 0x112;
  enum class Axis : std::uint32_t { Vertical = 0, Horizontal = 1 };
  enum class TextRoute { Key, UnicodeEntry, None };

  // Connects to the session bus (a connection of its own) and reads the keyboard layout; none,
  // with the reason, when there is no session bus or the compositor offers no remote desktop.
  static std::unique_ptr<RemoteInput> start(std::string& error);
  ~RemoteInput();

  // Moves the pointer to (x, y) of the window's stream: the window's surface pixels from its
  // top left, as the toolkits' accessibility extents of GTK 3 count them.
  bool pointerMotion(std::uint64_t windowId, double x, double y, std::string& error);
  // A button (kButtonLeft...) pressed or released where the pointer is.
  bool button(std::int32_t code, bool pressed, std::string& error);
  // Wheel steps where the pointer is: positive steps scroll down (vertical) or right.
  bool axisSteps(Axis axis, std::int32_t steps, std::string& error);
  // A key by its evdev code (atspi::evdevCode gives the code of a virtual key).
  bool key(std::uint16_t evdevCode, bool pressed, std::string& error);

  // How `character` would be typed on the current layout.
  TextRoute textRoute(char32_t character);
  // Types one character, pressed and released (Return, Tab, BackSpace and Escape for their
  // control characters), by the route textRoute() gives.
  bool typeCharacter(char32_t character, std::string& error);
  // The same without waiting for the compositor: false only when the character has no route or
  // there is no session. A later call that waits returns once this one's events are handled.
  bool postCharacter(char32_t character, std::string& error);

  // After the focus moved to another window: the compositor's next events would be lost.
  bool wake(std::string& error);

 private:
  struct Session;
  explicit RemoteInput(std::unique_ptr<BusConnection> bus);
  // The session for the window (none: any session), started and woken; null with the reason.
  Session* sessionFor(std::optional<std::uint64_t> windowId, std::string& error);
  Session* current(std::string& error);
  bool notify(Session& session, const char* method, GVariant* parameters, std::string& error);
  // An event sent without waiting: a notify() after it returns once both are handled.
  void post(Session& session, const char* method, GVariant* parameters);
  void postKeysym(Session& session, std::uint32_t symbol, bool pressed);
  // A key (false) or button (true) pressed or released, through the session that pressed it.
  bool pressOrRelease(bool isButton, std::uint32_t code, bool pressed, std::string& error);
  bool keysym(Session& session, std::uint32_t symbol, bool pressed, std::string& error);
  bool wakeSession(Session& session, std::string& error);
  bool typeHex(Session& session, char32_t character, bool awaited, std::string& error);
  // Types the character, waiting for the compositor's reply to its last event when `awaited`.
  bool sendCharacter(char32_t character, bool awaited, std::string& error);
  void readLayout();

  std::unique_ptr<BusConnection> bus_;
  std::mutex lock_;
  // By window id; 0 is the session of no window.
  std::map<std::uint64_t, std::unique_ptr<Session>> sessions_;
  Session* last_ = nullptr;
  // What is held down, by (is a button, code), and the session that pressed it.
  std::map<std::pair<bool, std::uint32_t>, Session*> held_;
  // The key symbols the current layout's keys type, at any level of its first group.
  std::set<std::uint32_t> typable_;
};

}  // namespace drivane::platform::wayland
