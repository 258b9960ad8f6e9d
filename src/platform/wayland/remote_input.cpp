/*
 * Sends pointer, button, wheel and key events to the compositor as D-Bus calls on remote-desktop
 * sessions that are made on demand and kept in a map. A pointer motion picks or makes the session
 * of its window and marks it as last used; the other events follow that mark, except that a
 * release goes back to the session that got the press. The mark and the table of held keys are raw
 * pointers into the map, so both are cleaned before a session is erased. Text is first checked
 * against the symbols gathered from the keyboard layout, which decides between one key and a
 * sequence of keys. The private helpers expect the caller to hold the lock, which is not
 * recursive.
 */
#include "platform/wayland/remote_input.h"

#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/wayland/input_source.h"

namespace drivane::platform::wayland {
namespace {

// Both the bus name and the interface of the manager object: CreateSession and the Version
// property are asked under it.
constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
// For calls outside a session's setup: events, the Version probe and Stop. The calls that set a
// session up share `kSessionLimit` instead.
constexpr std::chrono::milliseconds kCallLimit{1000};
// evdev codes of the keys the Unicode entry and the wake-up press by place.
constexpr std::uint32_t kLeftControl = 29;
constexpr std::uint32_t kLeftShift = 42;
// Key symbols (X11 keysymdef.h).
constexpr std::uint32_t kSymReturn = 0xff0d;
// Printable Latin-1 characters have their own code as key symbol, which is why U and Space below
// are plain character codes and a hex digit can be cast to a symbol.
constexpr std::uint32_t kSymTab = 0xff09;
constexpr std::uint32_t kSymBackSpace = 0xff08;
constexpr std::uint32_t kSymEscape = 0xff1b;
constexpr std::uint32_t kSymU = 0x75;
constexpr std::uint32_t kSymSpace = 0x20;
constexpr const char* kHexDigits = "0123456789abcdef";

// Gives 0 when no key symbol stands for the character, which textRoute() turns into None. Both
// line ends give Return.
std::uint32_t symbolOf(char32_t character) {
  switch (character) {
    case U'\n':
    case U'\r':
      return kSymReturn;
    case U'\t':
      return kSymTab;
    case U'\b':
      return kSymBackSpace;
    case 0x1B:
      return kSymEscape;
    default:
      // Half a character, or none: nothing types it.
      if ((character >= 0xD800 && character < 0xE000) || character > 0x10FFFF) return 0;
      // A character without a symbol of its own gets 0x01000000 plus its code: U+1F600 gives
      // 0x0101F600. That is not 0, so textRoute() can still choose the Unicode entry for it.
      return xkb_utf32_to_keysym(static_cast<std::uint32_t>(character));
  }
}

}  // namespace

// Must stay at one address: `last_`, `held_` and the Closed callback keep raw pointers to it, so
// the map owns it through a unique_ptr.
struct RemoteInput::Session {
  BusConnection& bus;
  // Empty until CreateSession has answered; the destructor then has nothing to stop.
  std::string path;
  // Null in a session made for no window.
  std::unique_ptr<ScreenCastSession> cast;
  std::unique_ptr<BusConnection::Subscription> closedWatch;
  // Atomic because the Closed callback sets it without taking `lock_`.
  std::atomic<bool> closed{false};
  // Decides which session sessionFor() ends first when there are too many.
  std::chrono::steady_clock::time_point used;

  explicit Session(BusConnection& connection) : bus(connection) {}
  // Also ends a session whose setup failed half way, since sessionFor() just drops it. The watch
  // goes first because its callback writes into this object. Stop is awaited, so erasing a session
  // can hold up the caller.
  ~Session() {
    closedWatch.reset();
    if (!path.empty() && !closed) {
      std::string ignored;
      // Stopping the remote desktop stops its linked screen cast too.
      bus.call(kService, path.c_str(), kSessionInterface, "Stop", nullptr, nullptr, kCallLimit,
               ignored);
    }
  }
};

std::unique_ptr<RemoteInput> RemoteInput::start(std::string& error) {
  std::unique_ptr<BusConnection> bus = BusConnection::open(error);
  if (!bus) return nullptr;
  // Only whether a reply comes matters; the version itself is not used.
  VariantPtr version = bus->call(
      kService, "/org/gnome/Mutter/RemoteDesktop", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kService, "Version"), G_VARIANT_TYPE("(v)"), kCallLimit, error);
  if (!version) {
    error = "the compositor offers no remote desktop (org.gnome.Mutter.RemoteDesktop): " + error;
    return nullptr;
  }
  std::unique_ptr<RemoteInput> input(new RemoteInput(std::move(bus)));
  // Needs no lock: no other thread has the object yet.
  input->readLayout();
  return input;
}

RemoteInput::RemoteInput(std::unique_ptr<BusConnection> bus) : bus_(std::move(bus)) {}

// Releases first, while the sessions still exist, then drops the pointers to them, then the
// sessions, whose destructors still call Stop over `bus_`. A refused release is ignored so that
// the rest are still sent.
RemoteInput::~RemoteInput() {
  std::lock_guard guard(lock_);
  // Nothing stays held down in the applications.
  for (const auto& [what, session] : held_) {
    std::string ignored;
    if (session->closed) continue;
    if (what.first) {
      notify(*session, "NotifyPointerButton",
             g_variant_new("(ib)", static_cast<std::int32_t>(what.second), FALSE), ignored);
    } else {
      notify(*session, "NotifyKeyboardKeycode", g_variant_new("(ub)", what.second, FALSE), ignored);
    }
  }
  held_.clear();
  sessions_.clear();
}

// Collects every symbol the layout's keys give. If the context or the keymap cannot be made, the
// set stays empty and textRoute() answers None for every character.
void RemoteInput::readLayout() {
  const InputSource names = sessionInputSource();
  typable_.clear();
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context == nullptr) return;
  xkb_rule_names rules{};
  // `rules` only points into `names`, which must therefore live until the keymap is compiled. A
  // null field asks xkbcommon for its default.
  rules.layout = names.layout.empty() ? nullptr : names.layout.c_str();
  rules.variant = names.variant.empty() ? nullptr : names.variant.c_str();
  rules.options = names.options.empty() ? nullptr : names.options.c_str();
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap != nullptr) {
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap);
         code <= xkb_keymap_max_keycode(keymap); ++code) {
      // The last argument is the first group. A key with no symbols there has 0 levels and is
      // passed over; the A key of a US layout has two, adding 0x61 and 0x41.
      const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, code, 0);
      for (xkb_level_index_t level = 0; level < levels; ++level) {
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &symbols);
        for (int i = 0; i < count; ++i) typable_.insert(symbols[i]);
      }
    }
    xkb_keymap_unref(keymap);
  }
  xkb_context_unref(context);
}

// Waits for the reply; a call that times out counts as refused too. The method's name is put
// before the reason already in `error`.
bool RemoteInput::notify(Session& session, const char* method, GVariant* parameters,
                         std::string& error) {
  VariantPtr reply = bus_->call(kService, session.path.c_str(), kSessionInterface, method,
                                parameters, nullptr, kCallLimit, error);
  if (!reply) {
    error = std::string("the compositor refused ") + method + ": " + error;
    return false;
  }
  return true;
}

// Reports no failure, so a caller that needs to know must end its sequence with notify().
void RemoteInput::post(Session& session, const char* method, GVariant* parameters) {
  bus_->send(kService, session.path.c_str(), kSessionInterface, method, parameters);
}

void RemoteInput::postKeysym(Session& session, std::uint32_t symbol, bool pressed) {
  post(session, "NotifyKeyboardKeysym", g_variant_new("(ub)", symbol, pressed ? TRUE : FALSE));
}

bool RemoteInput::wakeSession(Session& session, std::string& error) {
  // A motion back and forth leaves the pointer where it was; Shift alone types nothing.
  post(session, "NotifyPointerMotionRelative", g_variant_new("(dd)", 1.0, 0.0));
  post(session, "NotifyPointerMotionRelative", g_variant_new("(dd)", -1.0, 0.0));
  post(session, "NotifyKeyboardKeycode", g_variant_new("(ub)", kLeftShift, TRUE));
  const bool woken =
      notify(session, "NotifyKeyboardKeycode", g_variant_new("(ub)", kLeftShift, FALSE), error);
  // Sleeps even when the tap was refused, and with `lock_` held, so calls from other threads wait
  // as well.
  std::this_thread::sleep_for(kWakeSettle);
  return woken;
}

// Reuses the key's session if it is alive, else makes room and builds a new one. The new session
// enters the map, and becomes `last_`, only once every step has succeeded; an early return
// destroys it, which also stops it at the compositor.
RemoteInput::Session* RemoteInput::sessionFor(std::optional<std::uint64_t> windowId,
                                              std::string& error) {
  const std::uint64_t key = windowId.value_or(0);
  const auto now = std::chrono::steady_clock::now();
  if (auto found = sessions_.find(key); found != sessions_.end()) {
    Session& session = *found->second;
    // A window's session is of use only while its screen cast runs too, as motion is given in that
    // stream's coordinates.
    if (!session.closed && (!session.cast || !session.cast->closed())) {
      session.used = now;
      last_ = &session;
      return &session;
    }
    if (last_ == &session) last_ = nullptr;
    // What it held went with it.
    for (auto it = held_.begin(); it != held_.end();) {
      it = it->second == &session ? held_.erase(it) : std::next(it);
    }
    sessions_.erase(found);
  }
  auto holds = [this](const Session* session) {
    for (const auto& [what, by] : held_) {
      if (by == session) return true;
    }
    return false;
  };
  // Leaves a free place for the new session. With four sessions last used at 10, 20, 30 and 40,
  // and the first holding a button, the one of 20 ends. If all of them hold something, none ends
  // and the map grows past `kKeptSessions`.
  while (sessions_.size() >= kKeptSessions) {
    auto oldest = sessions_.end();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (holds(it->second.get())) continue;
      if (oldest == sessions_.end() || it->second->used < oldest->second->used) oldest = it;
    }
    if (oldest == sessions_.end()) break;
    if (last_ == oldest->second.get()) last_ = nullptr;
    sessions_.erase(oldest);
  }
  // One budget for all the setup calls, counted from the entry, so time spent ending old sessions
  // is taken from it. The wake-up at the end has its own limits.
  const auto deadline = now + kSessionLimit;
  auto session = std::make_unique<Session>(*bus_);
  VariantPtr created =
      bus_->call(kService, "/org/gnome/Mutter/RemoteDesktop", kService, "CreateSession", nullptr,
                 G_VARIANT_TYPE("(o)"), timeLeft(deadline), error);
  if (!created) {
    error = "the compositor's remote desktop did not create a session: " + error;
    return nullptr;
  }
  const char* path = nullptr;
  g_variant_get(created.get(), "(&o)", &path);
  // `path` points into the reply, so the session keeps a copy.
  session->path = path;
  Session* raw = session.get();
  // Subscribed before Start, so that a session closed during its setup is noticed. `raw` stays
  // valid when the unique_ptr moves into the map.
  session->closedWatch = bus_->subscribe(kService, session->path.c_str(), kSessionInterface,
                                         "Closed", [raw](GVariant*) { raw->closed = true; });
  // The cast is tied to this session by its SessionId, before Start.
  if (windowId) {
    VariantPtr id = bus_->call(kService, session->path.c_str(), "org.freedesktop.DBus.Properties",
                               "Get", g_variant_new("(ss)", kSessionInterface, "SessionId"),
                               G_VARIANT_TYPE("(v)"), timeLeft(deadline), error);
    if (!id) {
      error = "the remote-desktop session has no id: " + error;
      return nullptr;
    }
    // Get answers with a tuple holding a variant, so the id is unwrapped twice.
    VariantPtr value(g_variant_get_child_value(id.get(), 0));
    VariantPtr text(g_variant_get_variant(value.get()));
    session->cast = ScreenCastSession::recordWindow(
        *bus_, *windowId, g_variant_get_string(text.get(), nullptr), timeLeft(deadline), error);
    if (!session->cast) return nullptr;
  }
  VariantPtr started = bus_->call(kService, session->path.c_str(), kSessionInterface, "Start",
                                  nullptr, nullptr, timeLeft(deadline), error);
  if (!started) {
    error = "the compositor's remote desktop did not start: " + error;
    return nullptr;
  }
  // The stream's node says the window's stream is ready to take pointer positions.
  if (session->cast && !session->cast->awaitNode(timeLeft(deadline), error)) return nullptr;
  if (!wakeSession(*session, error)) return nullptr;
  // Taken again because the setup and the settle may have lasted seconds since `now`.
  session->used = std::chrono::steady_clock::now();
  last_ = session.get();
  return sessions_.insert_or_assign(key, std::move(session)).first->second.get();
}

// Renewing `used` keeps a session that gets only keys or clicks from being taken for the oldest.
// If the last session has closed, input moves to the one of no window, which then becomes `last_`.
RemoteInput::Session* RemoteInput::current(std::string& error) {
  if (last_ != nullptr && !last_->closed) {
    last_->used = std::chrono::steady_clock::now();
    return last_;
  }
  return sessionFor(std::nullopt, error);
}

// Going through sessionFor() also makes this window's session `last_`, so the clicks and keys that
// follow land there.
bool RemoteInput::pointerMotion(std::uint64_t windowId, double x, double y, std::string& error) {
  std::lock_guard guard(lock_);
  Session* session = sessionFor(windowId, error);
  if (session == nullptr) return false;
  return notify(*session, "NotifyPointerMotionAbsolute",
                g_variant_new("(sdd)", session->cast->streamPath().c_str(), x, y), error);
}

// Press the left button in window A, move to window B and release: `last_` is now B's session, but
// `held_` still names A's, and the release goes there. A release of something not held goes
// through the current session. The bool in the pair keeps a key and a button of equal code apart.
bool RemoteInput::pressOrRelease(bool isButton, std::uint32_t code, bool pressed,
                                 std::string& error) {
  const std::pair<bool, std::uint32_t> what{isButton, code};
  Session* session = nullptr;
  if (auto found = held_.find(what); found != held_.end() && !pressed) {
    session = found->second;
    // Forgotten before the release is sent, so the session can be ended to make room even if the
    // release is refused.
    held_.erase(found);
    if (session->closed) return true;  // the compositor released it with its session
  } else {
    session = current(error);
    if (session == nullptr) return false;
    // Noted before the reply: a press whose reply is late may still have been handled, and its
    // release must find this session.
    if (pressed) held_[what] = session;
  }
  const gboolean state = pressed ? TRUE : FALSE;
  // A button's code travels as a signed integer, a key's as an unsigned one.
  if (isButton) {
    return notify(*session, "NotifyPointerButton",
                  g_variant_new("(ib)", static_cast<std::int32_t>(code), state), error);
  }
  return notify(*session, "NotifyKeyboardKeycode", g_variant_new("(ub)", code, state), error);
}

bool RemoteInput::button(std::int32_t code, bool pressed, std::string& error) {
  std::lock_guard guard(lock_);
  return pressOrRelease(true, static_cast<std::uint32_t>(code), pressed, error);
}

bool RemoteInput::axisSteps(Axis axis, std::int32_t steps, std::string& error) {
  std::lock_guard guard(lock_);
  Session* session = current(error);
  return session != nullptr &&
         notify(*session, "NotifyPointerAxisDiscrete",
                g_variant_new("(ui)", static_cast<std::uint32_t>(axis), steps), error);
}

bool RemoteInput::key(std::uint16_t evdevCode, bool pressed, std::string& error) {
  std::lock_guard guard(lock_);
  return pressOrRelease(false, evdevCode, pressed, error);
}

bool RemoteInput::keysym(Session& session, std::uint32_t symbol, bool pressed, std::string& error) {
  return notify(session, "NotifyKeyboardKeysym",
                g_variant_new("(ub)", symbol, pressed ? TRUE : FALSE), error);
}

RemoteInput::TextRoute RemoteInput::textRoute(char32_t character) {
  std::lock_guard guard(lock_);
  const std::uint32_t symbol = symbolOf(character);
  if (symbol == 0) return TextRoute::None;
  // The set covers all levels, so a character that needs Shift or AltGr counts as having a key.
  if (typable_.count(symbol) != 0) return TextRoute::Key;
  // The Unicode entry types the character's code with U and the hex digits; a control
  // character has no code to enter.
  if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return TextRoute::None;
  if (typable_.count(kSymU) == 0 || typable_.count(kSymSpace) == 0) return TextRoute::None;
  // Every digit is required, whatever the character's code, so the answer does not depend on which
  // digits it uses.
  for (const char* digit = kHexDigits; *digit != '\0'; ++digit) {
    if (typable_.count(static_cast<std::uint32_t>(*digit)) == 0) return TextRoute::None;
  }
  return TextRoute::UnicodeEntry;
}

// Both modifiers are let go before the digits, which would otherwise arrive as Ctrl+Shift
// shortcuts.
bool RemoteInput::typeHex(Session& session, char32_t character, bool awaited, std::string& error) {
  // Ctrl+Shift+U opens the entry; the code's digits and Space commit the character.
  post(session, "NotifyKeyboardKeycode", g_variant_new("(ub)", kLeftControl, TRUE));
  post(session, "NotifyKeyboardKeycode", g_variant_new("(ub)", kLeftShift, TRUE));
  postKeysym(session, kSymU, true);
  postKeysym(session, kSymU, false);
  post(session, "NotifyKeyboardKeycode", g_variant_new("(ub)", kLeftShift, FALSE));
  post(session, "NotifyKeyboardKeycode", g_variant_new("(ub)", kLeftControl, FALSE));
  std::string digits;
  // Takes the lowest four bits each time and puts the digit in front: 0xE9 gives "9", then "e9".
  // The test for empty digits makes code 0 give "0" rather than nothing.
  for (char32_t rest = character; rest != 0 || digits.empty(); rest >>= 4) {
    digits.insert(digits.begin(), kHexDigits[rest & 0xF]);
  }
  for (char digit : digits) {
    postKeysym(session, static_cast<std::uint32_t>(digit), true);
    postKeysym(session, static_cast<std::uint32_t>(digit), false);
  }
  postKeysym(session, kSymSpace, true);
  // Without waiting, true says only that the events were sent.
  if (!awaited) {
    postKeysym(session, kSymSpace, false);
    return true;
  }
  return keysym(session, kSymSpace, false, error);
}

bool RemoteInput::sendCharacter(char32_t character, bool awaited, std::string& error) {
  // Must come before the guard: textRoute() takes `lock_` itself, and locking it twice in one
  // thread would hang. The route still holds afterwards, as `typable_` is filled only in start().
  const TextRoute route = textRoute(character);
  std::lock_guard guard(lock_);
  if (route == TextRoute::None) {
    error = "no key or entry types U+" + std::to_string(static_cast<std::uint32_t>(character));
    return false;
  }
  Session* session = current(error);
  if (session == nullptr) return false;
  if (route == TextRoute::UnicodeEntry) return typeHex(*session, character, awaited, error);
  const std::uint32_t symbol = symbolOf(character);
  postKeysym(*session, symbol, true);
  if (!awaited) {
    postKeysym(*session, symbol, false);
    return true;
  }
  // The release is the awaited event, so its reply covers the press before it as well.
  return keysym(*session, symbol, false, error);
}

bool RemoteInput::typeCharacter(char32_t character, std::string& error) {
  return sendCharacter(character, true, error);
}

bool RemoteInput::postCharacter(char32_t character, std::string& error) {
  return sendCharacter(character, false, error);
}

// Wakes only the session that the next keys will use. If there was none, current() makes and wakes
// one first, so the settle is waited for twice, 400 ms in all.
bool RemoteInput::wake(std::string& error) {
  std::lock_guard guard(lock_);
  Session* session = current(error);
  return session != nullptr && wakeSession(*session, error);
}

}  // namespace drivane::platform::wayland
