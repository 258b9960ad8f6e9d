#include "actions/actions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actions/pointer.h"
#include "actions/target.h"
#include "ax/ax.h"
#include "ax/ax_windows.h"
#include "common/helper_error.h"
#include "common/runtime.h"
#include "common/unicode.h"
#include "input/input.h"
#include "input/keys.h"
#include "platform/ax_names.h"
#include "platform/event_codes.h"
#include "system/system_state.h"

namespace drivane::Actions {
namespace {

constexpr std::size_t kMaxTextCharacters = 2000;
// Typing costs 16 ms per UTF-16 unit, so the text is bounded by units as well: 2000 characters
// of four units each (an emoji with a skin tone, a flag) fit with room to spare, while 2000
// characters of hundreds of combining marks each do not (hours of keystrokes).
constexpr std::size_t kMaxTextUnits = 10000;
constexpr std::int64_t kMaxScrollLines = 50;

json::Object method(const char* name) {
  return {{"method", name}};
}

// A failed accessibility request, as the agent sees it.
void check(std::int32_t error, const std::string& what) {
  // With what as "press" and an error of -25200, the message reads "Accessibility press failed
  // (-25200).".
  if (error == platform::kAXSuccess) return;
  throw fail("internal", "Accessibility " + what + " failed (" + std::to_string(error) + ").");
}

// The process ids of "ignorePids": a list of numbers, else nothing at all. Numbers that
// cannot be a process id (a fraction, beyond 32 bits) are left out: no window has them.
std::set<std::int32_t> ignoredPids(const Args& args) {
  const json::Value* value = args.find("ignorePids");
  if (value == nullptr || !value->isArray()) return {};
  std::set<std::int32_t> pids;
  for (const json::Value& item : value->asArray()) {
    // One item that is not a number discards the whole list, including ids already collected,
    // whereas an unusable number is only skipped: [12, 3.5, 40] gives {12, 40}, but [12, "x"]
    // gives an empty set.
    if (!item.isNumber()) return {};
    const double number = item.asDouble();
    // The range test has to come before the cast below, because converting a double that does not
    // fit in 32 bits is undefined behaviour.
    if (number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max() || std::trunc(number) != number) {
      continue;
    }
    pids.insert(static_cast<std::int32_t>(number));
  }
  return pids;
}

std::int32_t scrollLines(const Args& args, const char* key) {
  // Clamping happens in 64 bits, before the narrowing, so 5000000000 becomes 50 instead of
  // wrapping. An absent amount counts as 0.
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(args.int64(key).value_or(0), -kMaxScrollLines, kMaxScrollLines));
}

void refuseSecureField(const platform::Element& element) {
  if (AX::string(element, platform::kAXSubroleAttribute) == platform::kAXSecureTextFieldSubrole) {
    throw fail("secure_field",
               "This is a password field: Velmora never types credentials. Ask the user to "
               "type it.");
  }
}

// Keystrokes land in the application's focused element, whatever element the request named:
// when focusing that element failed, a password field that kept the focus would receive them.
void typeKeystrokes(const std::string& text, std::int32_t pid) {
  std::optional<platform::Element> receiver =
      AX::element(AXWindows::appElement(pid), platform::kAXFocusedUIElementAttribute);
  if (receiver) refuseSecureField(*receiver);
  Input::text(text, pid);
}

}  // namespace

json::Object click(const Args& args) {
  const Target target = Target::resolve(args, false);

  const std::string button = args.string("button").value_or("left");
  std::uint32_t number = 0;
  if (button == "left") {
    number = platform::kCGMouseButtonLeft;
  } else if (button == "right") {
    number = platform::kCGMouseButtonRight;
  } else if (button == "middle") {
    number = platform::kCGMouseButtonCenter;
  } else {
    throw fail("bad_request", "button must be left, right or middle.");
  }
  const std::int64_t count = args.int64("count").value_or(1);

  if (target.element) {
    const char* action = nullptr;
    const char* what = nullptr;
    if (number == platform::kCGMouseButtonRight) {
      action = platform::kAXShowMenuAction;
      what = "show menu";
    } else if (number == platform::kCGMouseButtonLeft && count == 1) {
      action = platform::kAXPressAction;
      what = "press";
    }
    if (action != nullptr) {
      const std::vector<std::string> offered = AX::actions(*target.element);
      if (std::find(offered.begin(), offered.end(), action) != offered.end()) {
        check(thePlatform().accessibility().performAction(*target.element, action), what);
        return method("ax");
      }
    }
  }

  target.requirePlaced();
  Pointer::prepare(target, ignoredPids(args));
  Input::click(target.screenPoint, number, count);
  return method("pointer");
}

json::Object type(const Args& args) {
  const json::Value* value = args.find("text");
  if (value != nullptr && value->isString() && value->asString().size() > kMaxTextUnits &&
      Unicode::toUtf16(value->asString()).size() > kMaxTextUnits) {
    // Checked first: counting the characters of a huge text is work of its own.
    throw fail("bad_request", "text must be at most 10000 UTF-16 code units.");
  }
  const std::size_t length =
      value != nullptr && value->isString() ? Unicode::graphemeCount(value->asString()) : 0;
  if (length < 1 || length > kMaxTextCharacters) {
    throw fail("bad_request", "text must be 1 to 2000 characters.");
  }
  const std::string& text = value->asString();

  const Target target = Target::resolve(args, true);
  SystemState::requireNoSecureInput();

  // A point only validates the target: typing never clicks.
  std::optional<platform::Element> element = target.element;
  if (!element) {
    element =
        AX::element(AXWindows::appElement(target.pid), platform::kAXFocusedUIElementAttribute);
  }
  if (!element) {
    typeKeystrokes(text, target.pid);
    return method("ax");
  }
  refuseSecureField(*element);
  platform::Accessibility& ax = thePlatform().accessibility();
  // Outcome not examined: the keystrokes below go to whatever has the focus then, and that is
  // what they check.
  ax.setAttributeValue(*element, platform::kAXFocusedAttribute, platform::Number::boolean(true));
  if (AX::settable(*element, platform::kAXSelectedTextAttribute) &&
      ax.setAttributeValue(*element, platform::kAXSelectedTextAttribute, text) ==
          platform::kAXSuccess) {
    return method("ax");
  }
  typeKeystrokes(text, target.pid);
  return method("ax");
}

json::Object key(const Args& args) {
  const std::optional<std::string> keyName = args.string("key");
  if (!keyName) throw fail("bad_request", "Missing key.");
  std::vector<std::string> modifiers = args.strings("modifiers");
  // Lower-casing comes first so that refuseEscapes and flags see the same spelling: "Shift" and
  // "shift" cannot be treated differently by the two.
  for (std::string& name : modifiers) name = Unicode::toLower(name);

  Keys::refuseEscapes(*keyName, std::set<std::string>(modifiers.begin(), modifiers.end()));
  const std::uint64_t flags = Keys::flags(modifiers);
  const std::uint16_t code = Keys::code(*keyName);

  const Target target = Target::resolve(args, true);
  SystemState::requireNoSecureInput();
  Input::key(code, flags, target.pid);
  return method("ax");
}

json::Object scroll(const Args& args) {
  const Target target = Target::resolve(args, true);
  const std::int32_t dx = scrollLines(args, "dx");
  const std::int32_t dy = scrollLines(args, "dy");
  if (target.element && dx == 0 && dy == 0) {
    // Outcome not examined: the element is already as visible as it can be made.
    thePlatform().accessibility().performAction(*target.element,
                                                platform::kAXScrollToVisibleAction);
  } else {
    target.requirePlaced();
    Input::scroll(target.screenPoint, dx, dy, target.pid);
  }
  return method("ax");
}

}  // namespace drivane::Actions
