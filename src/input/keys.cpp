#include "input/keys.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/helper_error.h"
#include "common/runtime.h"
#include "common/unicode.h"
#include "platform/event_codes.h"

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

// What the key types without modifiers, lower-cased; "" when it types nothing.
std::string typedBy(const platform::KeyLayout& layout, std::uint16_t code) {
  platform::KeyTranslation translation = layout.translate(code);
  if (translation.status != 0 || translation.text.empty()) return "";
  return Unicode::toLower(Unicode::fromUtf16(translation.text));
}

// Returns the error instead of throwing it, so that the throw stays visible at each call and
// code() needs no return after its last line.
HelperError unknownKey(const std::string& key) {
  return fail("bad_request",
              "Unknown key « " + key + " »: use a name (enter, tab, escape…) or one character.");
}

// The key code that a key name or one character posts, or none.
std::optional<std::uint16_t> lookup(const std::string& key, const platform::KeyLayout* layout) {
  const std::string lower = Unicode::toLower(key);
  const auto& table = named();
  if (auto found = table.find(lower); found != table.end()) return found->second;

  if (layout == nullptr || Unicode::graphemeCount(key) != 1) return std::nullopt;
  // The first key that types the character without modifiers wins.
  for (std::uint16_t candidate = 0; candidate <= kLastLayoutCode; ++candidate) {
    if (Unicode::canonicallyEqual(typedBy(*layout, candidate), lower)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::uint16_t code(const std::string& key) {
  // The layout is asked for only when the key is no name and one character.
  const std::string lower = Unicode::toLower(key);
  if (auto found = named().find(lower); found != named().end()) return found->second;
  if (Unicode::graphemeCount(key) != 1) throw unknownKey(key);
  std::shared_ptr<const platform::KeyLayout> layout = thePlatform().keyboard().currentLayout();
  std::optional<std::uint16_t> found = lookup(key, layout.get());
  if (!found) throw unknownKey(key);
  return *found;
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

// The refused combinations are decided on what would be posted, the key code and the
// modifier flags, so that no spelling of a key ("tab", "\t"; "escape", "\u001b") gets around
// them. A listed key is the key of that name, or one that types that character.
class Posted {
 public:
  Posted(std::uint16_t code, std::uint64_t flags, std::shared_ptr<const platform::KeyLayout> layout)
      : code_(code), flags_(flags), layout_(std::move(layout)) {}

  bool has(std::uint64_t mask) const { return (flags_ & mask) != 0; }

  template <std::size_t N>
  bool in(const std::array<std::string_view, N>& list) const {
    return std::any_of(list.begin(), list.end(), [this](std::string_view key) { return is(key); });
  }

  bool is(std::string_view key) const {
    if (auto found = named().find(std::string(key)); found != named().end()) {
      return found->second == code_;
    }
    return layout_ != nullptr && !typed().empty() && Unicode::canonicallyEqual(typed(), key);
  }

  bool functionKey() const {
    static constexpr std::array<std::string_view, 12> kFunctionKeys = {
        "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"};
    return in(kFunctionKeys);
  }

 private:
  const std::string& typed() const {
    if (!typed_) typed_ = typedBy(*layout_, code_);
    return *typed_;
  }

  std::uint16_t code_;
  std::uint64_t flags_;
  std::shared_ptr<const platform::KeyLayout> layout_;
  mutable std::optional<std::string> typed_;
};

bool macEscape(const Posted& key) {
  if (!key.has(kCGEventFlagMaskCommand)) return false;
  return key.in(kCommandList) ||
         (key.has(kCGEventFlagMaskControl) && key.in(kCommandControlList)) ||
         (key.has(kCGEventFlagMaskAlternate) && key.is("escape")) ||
         (key.has(kCGEventFlagMaskShift) && key.in(kCommandShiftList));
}

bool x11Escape(const Posted& key) {
  const bool control = key.has(kCGEventFlagMaskCommand | kCGEventFlagMaskControl);
  const bool alt = key.has(kCGEventFlagMaskAlternate);
  // Control-Alt-F1 to F12 switch virtual terminals.
  return (alt && (key.in(kX11AltList) || key.in(kX11AltFunctionList))) ||
         (control && alt && (key.in(kX11ControlAltList) || key.functionKey())) ||
         (control && key.in(kX11ControlList));
}

}  // namespace

void refuseEscapes(const std::string& key, const std::set<std::string>& modifiers) {
  platform::Keyboard& keyboard = thePlatform().keyboard();
  std::shared_ptr<const platform::KeyLayout> layout = keyboard.currentLayout();
  const std::optional<std::uint16_t> code = lookup(key, layout.get());
  if (!code) return;  // an unknown key posts nothing; code() says so
  // Names outside the table play no part here; flags() refuses them after this check.
  std::uint64_t flags = 0;
  for (const std::string& name : modifiers) {
    if (auto found = modifierFlags().find(name); found != modifierFlags().end()) {
      flags |= found->second;
    }
  }
  const Posted posted(*code, flags, std::move(layout));
  const bool refused = keyboard.shortcutKeys() == platform::ShortcutKeys::X11 ? x11Escape(posted)
                                                                              : macEscape(posted);
  if (refused) {
    throw fail("bad_request",
               "This shortcut leaves the app (switch app, quit, lock, screenshot): refused.");
  }
}

}  // namespace drivane::Keys
