/*
 * Turns key and modifier names into codes and flags, and refuses shortcuts that leave the
 * application. code() tries a fixed name table first, then searches the current keyboard layout
 * for a key that types the character. flags() combines masks from a second table. refuseEscapes()
 * compares the lower-cased key and its modifiers with lists for the desktop in use. The three are
 * independent: neither code() nor flags() applies the refusal, so a caller has to ask for it
 * separately.
 */
#include "input/keys.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "common/runtime.h"
#include "common/unicode.h"
#include "platform/event_codes.h"
#include "server/helper_error.h"

namespace drivane::Keys {
namespace {

using namespace platform;

// Built once on first use (thread-safe local statics) and only read afterwards.
const std::unordered_map<std::string, std::uint16_t>& named() {
  // Names must be lower case here, because code() lower-cases its argument before the lookup.
  // "backspace" maps to kVK_Delete, which erases backwards, and "delete" to kVK_ForwardDelete.
  // x11Escape() also reads this table: a new name starting with "f" would count there as a
  // function key.
  static const std::unordered_map<std::string, std::uint16_t> table = {
      {"enter", kVK_Return},
      {"return", kVK_Return},
      {"tab", kVK_Tab},
      {"space", kVK_Space},
      {"backspace", kVK_Delete},
      {"escape", kVK_Escape},
      {"delete", kVK_ForwardDelete},
      {"home", kVK_Home},
      {"end", kVK_End},
      {"pageup", kVK_PageUp},
      {"pagedown", kVK_PageDown},
      {"left", kVK_LeftArrow},
      {"right", kVK_RightArrow},
      {"down", kVK_DownArrow},
      {"up", kVK_UpArrow},
      {"f1", kVK_F1},
      {"f2", kVK_F2},
      {"f3", kVK_F3},
      {"f4", kVK_F4},
      {"f5", kVK_F5},
      {"f6", kVK_F6},
      {"f7", kVK_F7},
      {"f8", kVK_F8},
      {"f9", kVK_F9},
      {"f10", kVK_F10},
      {"f11", kVK_F11},
      {"f12", kVK_F12},
  };
  return table;
}

const std::unordered_map<std::string, std::uint64_t>& modifierFlags() {
  static const std::unordered_map<std::string, std::uint64_t> table = {
      {"cmd", kCGEventFlagMaskCommand},
      {"ctrl", kCGEventFlagMaskControl},
      {"alt", kCGEventFlagMaskAlternate},
      {"shift", kCGEventFlagMaskShift},
  };
  return table;
}

// Keys that leave the application with Command (switch, hide, minimize, quit, cycle windows,
// force quit), with Command-Control (lock, full screen) and with Command-Shift (screenshots,
// log out).
constexpr std::array<std::string_view, 7> kCommandList = {"tab", "space", "q",     "h",
                                                          "m",   "`",     "escape"};
constexpr std::array<std::string_view, 2> kCommandControlList = {"q", "f"};
constexpr std::array<std::string_view, 4> kCommandShiftList = {"3", "4", "5", "q"};

// The same escapes on an X11 desktop, by the keys really pressed there (Command and Control
// both press Control): switching windows and applications, closing or quitting them, the
// desktop's menu and run dialog, locking, switching workspaces and virtual terminals, ending
// the session, and the X server's own exit.
constexpr std::array<std::string_view, 3> kX11AltList = {"tab", "`", "escape"};
constexpr std::array<std::string_view, 3> kX11AltFunctionList = {"f1", "f2", "f4"};
constexpr std::array<std::string_view, 9> kX11ControlAltList = {
    "l", "delete", "backspace", "tab", "escape", "left", "right", "up", "down"};
constexpr std::array<std::string_view, 1> kX11ControlList = {"q"};

// The search includes this code, so it tries 128 candidates, 0 to 127.
constexpr std::uint16_t kLastLayoutCode = 127;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, const std::string& key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// Returns the error instead of throwing it, so that the throw stays visible at each call and
// code() needs no return after its last line.
HelperError unknownKey(const std::string& key) {
  return fail("bad_request",
              "Unknown key « " + key + " »: use a name (enter, tab, escape…) or one character.");
}

}  // namespace

std::uint16_t code(const std::string& key) {
  const std::string lower = Unicode::toLower(key);
  const auto& table = named();
  if (auto found = table.find(lower); found != table.end()) return found->second;

  // An empty key counts 0 clusters and "ab" counts 2, so both are refused before the layout is
  // fetched. Named keys have already returned and work without a layout.
  if (Unicode::graphemeCount(key) != 1) throw unknownKey(key);
  std::shared_ptr<const platform::KeyLayout> layout = thePlatform().keyboard().currentLayout();
  if (!layout) throw unknownKey(key);
  // The first key that types the character without modifiers wins.
  for (std::uint16_t candidate = 0; candidate <= kLastLayoutCode; ++candidate) {
    platform::KeyTranslation translation = layout->translate(candidate);
    if (translation.status != 0 || translation.text.empty()) continue;
    std::string typed = Unicode::toLower(Unicode::fromUtf16(translation.text));
    // Canonical comparison lets an "é" sent as a letter plus a combining accent match a layout
    // that types it as one code point.
    if (Unicode::canonicallyEqual(typed, lower)) return candidate;
  }
  throw unknownKey(key);
}

std::uint64_t flags(const std::vector<std::string>& names) {
  const auto& table = modifierFlags();
  std::uint64_t result = 0;
  for (const std::string& name : names) {
    // Tested before the lookup, since "meta" is not in the table and would otherwise be reported
    // as an unknown modifier.
    if (name == "meta") throw fail("bad_request", "The meta key leaves the app: refused.");
    auto found = table.find(name);
    if (found == table.end()) throw fail("bad_request", "Unknown modifier « " + name + " ».");
    // With OR, a repeated name changes nothing; adding the masks would corrupt the result.
    result |= found->second;
  }
  return result;
}

namespace {

// Each test asks whether a modifier is present, not whether it is the only one, so
// Command-Shift-Tab is refused through kCommandList just like Command-Tab. Without "cmd" nothing
// is refused.
bool macEscape(const std::string& lower, const std::set<std::string>& modifiers) {
  const bool cmd = modifiers.count("cmd") != 0;
  return (cmd && listed(kCommandList, lower)) ||
         (cmd && modifiers.count("ctrl") != 0 && listed(kCommandControlList, lower)) ||
         (cmd && modifiers.count("alt") != 0 && lower == "escape") ||
         (cmd && modifiers.count("shift") != 0 && listed(kCommandShiftList, lower));
}

// Either "cmd" or "ctrl" counts as Control, so "cmd" with "q" is refused here too. Function keys
// depend on the combination: Alt-F5 passes, while Control-Alt-F5 is refused because "f5" is in the
// name table.
bool x11Escape(const std::string& lower, const std::set<std::string>& modifiers) {
  const bool control = modifiers.count("cmd") != 0 || modifiers.count("ctrl") != 0;
  const bool alt = modifiers.count("alt") != 0;
  // Control-Alt-F1 to F12 switch virtual terminals.
  const bool function = lower.size() >= 2 && lower[0] == 'f' && named().count(lower) != 0;
  return (alt && listed(kX11AltList, lower)) || (alt && listed(kX11AltFunctionList, lower)) ||
         (control && alt && (listed(kX11ControlAltList, lower) || function)) ||
         (control && listed(kX11ControlList, lower));
}

}  // namespace

void refuseEscapes(const std::string& key, const std::set<std::string>& modifiers) {
  // The lists hold lower-case text, so "Q" has to become "q" to match. The modifiers are used as
  // given and must already be lower case.
  const std::string lower = Unicode::toLower(key);
  // Any answer other than X11 gets the macOS rules.
  const bool refused = thePlatform().keyboard().shortcutKeys() == platform::ShortcutKeys::X11
                           ? x11Escape(lower, modifiers)
                           : macEscape(lower, modifiers);
  if (refused) {
    throw fail("bad_request",
               "This shortcut leaves the app (switch app, quit, lock, screenshot): refused.");
  }
}

}  // namespace drivane::Keys
