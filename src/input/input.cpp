/*
 * Turns clicks, scrolling, keystrokes and text into posted events, pausing after down and up
 * events so that they do not arrive back to back. Clicks go to the session; scroll, key and text
 * first check that the event reaches the target process, then post to it. Buttons and keys are
 * entered in the shared HeldInput record before their down event and removed after their up.
 * releaseAll empties that record, possibly from another thread, and posts the missing up events,
 * so this order must be kept.
 */
#include "input/input.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "common/helper_error.h"
#include "common/runtime.h"
#include "common/unicode.h"
#include "platform/event_codes.h"
#include "platform/input_events.h"
#include "server/cancel_flag.h"
#include "system/system_state.h"

namespace drivane::Input {
namespace {

using platform::EventType;
using platform::InputEvent;

// Secure input is checked again before every this many units of a text.
constexpr std::size_t kSecureInputEvery = 20;

// Keys and text go to the process only while nothing else would receive them.
void requireReaches(platform::InputEvents& events, std::int32_t pid, const InputEvent& event) {
  if (events.reaches(pid, event)) return;
  if (event.type == EventType::ScrollWheel) {
    throw fail("covered", "Another window covers this point: the scroll was not made.");
  }
  throw fail("covered",
             "Another app has the keyboard focus: nothing was typed. Use app_launch to bring "
             "this app to the front.");
}

struct ButtonEvents {
  EventType down;
  EventType up;
};

// A number outside the listed cases, such as 5, gets the left button's event types, while the
// event itself still carries 5.
ButtonEvents eventsFor(std::uint32_t button) {
  switch (button) {
    case platform::kCGMouseButtonRight:
      return {EventType::RightMouseDown, EventType::RightMouseUp};
    case platform::kCGMouseButtonCenter:
      return {EventType::OtherMouseDown, EventType::OtherMouseUp};
    default:
      return {EventType::LeftMouseDown, EventType::LeftMouseUp};
  }
}

void pause() {
  thePlatform().clock().sleepFor(kEventPause);
}

// Tells the platform a text begins and, however it ends, that it ended.
class TextKeystrokes {
 public:
  TextKeystrokes(platform::InputEvents& events, const std::u16string& units) : events_(events) {
    events_.beginText(units);
  }
  ~TextKeystrokes() { events_.endText(); }
  TextKeystrokes(const TextKeystrokes&) = delete;
  TextKeystrokes& operator=(const TextKeystrokes&) = delete;

 private:
  platform::InputEvents& events_;
};

InputEvent mouseEvent(EventType type, platform::Point point, std::uint32_t button,
                      std::int64_t clickState) {
  InputEvent event;
  event.type = type;
  event.location = point;
  event.button = button;
  event.clickState = clickState;
  return event;
}

InputEvent keyEvent(EventType type, std::uint16_t code, std::uint64_t flags) {
  InputEvent event;
  event.type = type;
  event.keyCode = code;
  event.flags = flags;
  return event;
}

// "U+1F600": the character that begins at `index`.
std::string codePointName(const std::u16string& units, std::size_t index) {
  // An index past the end reads as 0 and gives "U+0000".
  char32_t character = index < units.size() ? units[index] : 0;
  if (character >= 0xD800 && character < 0xDC00 && index + 1 < units.size() &&
      units[index + 1] >= 0xDC00 && units[index + 1] < 0xE000) {
    // Joins a surrogate pair: for D83D DE00, 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate
    // without its partner is named by its own value.
    character = 0x10000 + ((character - 0xD800) << 10) + (units[index + 1] - 0xDC00);
  }
  // The longest name, "U+10FFFF", takes 9 bytes with its terminator.
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
  return name;
}

}  // namespace

HeldInput& held() {
  return Runtime::current().component<HeldInput>();
}

double secondsSinceUserInput() {
  return thePlatform().input().secondsSinceLastInput();
}

void requireUserQuiet() {
  if (secondsSinceUserInput() < kUserQuietSeconds) {
    throw fail("user_active",
               "The user is using the mouse or keyboard: try again in a few seconds.");
  }
}

void click(platform::Point point, std::uint32_t button, std::int64_t count) {
  platform::InputEvents& events = thePlatform().input();
  HeldInput& state = held();
  const ButtonEvents types = eventsFor(button);

  // The move comes before the cancel check, so a click cancelled at that check has already moved
  // the pointer.
  events.postToSession(mouseEvent(EventType::MouseMoved, point, button, 0));
  pause();

  // A count of 0 gives one click and 5 gives three.
  const std::int64_t clicks = std::clamp<std::int64_t>(count, 1, 3);
  cancelFlag().check();
  for (std::int64_t i = 1; i <= clicks; ++i) {
    state.pressButton(button);
    events.postToSession(mouseEvent(types.down, point, button, i));
    pause();
    events.postToSession(mouseEvent(types.up, point, button, i));
    pause();
    // Removed only after the up is posted: removed earlier, a releaseAll in between would miss a
    // button that is still down.
    state.releaseButton(button);
    // Leaves before the check, so a cancel arriving after the last click does not turn a finished
    // click into an error.
    if (i == clicks) return;
    cancelFlag().check();
  }
}

void scroll(platform::Point point, std::int32_t dx, std::int32_t dy, std::int32_t pid) {
  InputEvent event;
  event.type = EventType::ScrollWheel;
  event.location = point;
  event.scrollUnits = platform::kCGScrollEventUnitLine;
  // wheel1 takes the vertical amount and wheel2 the horizontal one: dy = 3 posts wheel1 = -3.
  event.wheel1 = -dy;
  event.wheel2 = -dx;
  event.wheel3 = 0;
  platform::InputEvents& events = thePlatform().input();
  requireReaches(events, pid, event);
  events.postToProcess(pid, event);
}

void key(std::uint16_t code, std::uint64_t flags, std::int32_t pid) {
  platform::InputEvents& events = thePlatform().input();
  HeldInput& state = held();
  cancelFlag().check();
  const InputEvent down = keyEvent(EventType::KeyDown, code, flags);
  // Checked before the key is recorded, so a refusal leaves nothing in the held record.
  requireReaches(events, pid, down);
  state.pressKey(code);
  events.postToProcess(pid, down);
  pause();
  events.postToProcess(pid, keyEvent(EventType::KeyUp, code, flags));
  state.releaseKey(code);
  pause();
}

void text(const std::string& utf8, std::int32_t pid) {
  platform::InputEvents& events = thePlatform().input();
  HeldInput& state = held();
  const std::u16string units = Unicode::toUtf16(utf8);
  // Text keystrokes carry their character and use the first key's code. They are held like
  // any key, so that an end of input between a down and its up still releases it.
  const std::uint16_t code = platform::kVK_ANSI_A;
  // A character that cannot be typed fails the whole text before its first keystroke.
  if (std::optional<std::size_t> bad = events.untypable(units)) {
    throw fail("bad_request", "This keyboard cannot type the character " +
                                  codePointName(units, *bad) + ": nothing was typed.");
  }
  // Created after the check above, so beginText is reached only by text that can be typed. Its
  // destructor also runs when the loop throws.
  TextKeystrokes keystrokes(events, units);
  for (std::size_t i = 0; i < units.size(); ++i) {
    cancelFlag().check();
    // Runs at units 0, 20, 40 and so on: a text of 45 units is checked three times.
    if (i % kSecureInputEvery == 0) SystemState::requireNoSecureInput();
    InputEvent down = keyEvent(EventType::KeyDown, code, 0);
    // A character outside the basic plane takes two keystrokes, one for each surrogate.
    down.unicode.assign(1, units[i]);
    requireReaches(events, pid, down);
    state.pressKey(code);
    events.postToProcess(pid, down);
    pause();
    // The up event takes over the down's unit, code and flags; down must not be read after this.
    InputEvent up = std::move(down);
    up.type = EventType::KeyUp;
    events.postToProcess(pid, up);
    state.releaseKey(code);
    pause();
  }
}

void releaseAll() {
  // Taking and emptying in one step means that two overlapping calls do not both release the same
  // entry.
  HeldInput::Held taken = held().takeAll();
  if (taken.buttons.empty() && taken.keys.empty()) return;
  platform::Platform& platform = thePlatform();
  // With no known pointer location, the up events are posted at 0, 0.
  const platform::Point at = platform.input().pointerLocation().value_or(platform::Point{0, 0});
  for (std::uint32_t button : taken.buttons) {
    platform.input().postToSession(mouseEvent(eventsFor(button).up, at, button, 0));
    pause();
  }
  for (std::uint16_t code : taken.keys) {
    // The record holds key codes without their process, so the up goes to the session.
    platform.input().postToSession(keyEvent(EventType::KeyUp, code, 0));
    pause();
  }
}

}  // namespace drivane::Input
