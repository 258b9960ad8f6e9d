/*
 * Turns posted events into log entries and, for some of them, into changes of the desktop model.
 * Session events move the pointer and pair a left press with its release into a click, while
 * process events feed key-downs to the application's focused text element. Both paths hold the
 * desktop mutex throughout and log before acting, so an event leaves an entry even when it has no
 * effect. State carries over between events in the pressed point kept here and the pending high
 * surrogate kept in each App.
 */
#include "platform/sim/sim_input.h"

#include "platform/ax_names.h"
#include "platform/event_codes.h"
#include "platform/sim/element_effects.h"

namespace drivane::platform::sim {
namespace {

// Modifiers under which a key stands for a command rather than a character.
constexpr std::uint64_t kCommandLike =
    kCGEventFlagMaskCommand | kCGEventFlagMaskControl | kCGEventFlagMaskAlternate;

const char* typeName(EventType type) {
  switch (type) {
    case EventType::LeftMouseDown:
      return "leftMouseDown";
    case EventType::LeftMouseUp:
      return "leftMouseUp";
    case EventType::RightMouseDown:
      return "rightMouseDown";
    case EventType::RightMouseUp:
      return "rightMouseUp";
    case EventType::MouseMoved:
      return "mouseMoved";
    case EventType::KeyDown:
      return "keyDown";
    case EventType::KeyUp:
      return "keyUp";
    case EventType::ScrollWheel:
      return "scrollWheel";
    case EventType::OtherMouseDown:
      return "otherMouseDown";
    case EventType::OtherMouseUp:
      return "otherMouseUp";
  }
  return "unknown";
}

// Whatever is not a key counts, the scroll wheel included, so postToSession has to exclude
// scrolling itself before it moves the pointer.
bool isMouse(EventType type) {
  return type != EventType::KeyDown && type != EventType::KeyUp;
}

// What a key-down types into a text element: its Unicode string when it carries one, else the
// layout's character for the key when no command-like modifier is held.
std::u16string typed(const Model& model, const InputEvent& event) {
  // A carried string wins over the flags, so it is typed even with Command held.
  if (!event.unicode.empty()) return event.unicode;
  if (event.flags & kCommandLike) return u"";
  if (!model.system.layout) return u"";
  KeyTranslation translation = model.system.layout->translate(event.keyCode);
  if (translation.status != 0) return u"";
  std::u16string text = translation.text;
  for (char16_t& c : text) {
    // A single control character other than return or tab makes the whole key type nothing.
    if (c < 0x20 && c != u'\r' && c != u'\t') return u"";
    // The layout is asked by key code alone, so Shift is applied here, to a to z only: 'a' (97)
    // becomes 'A' (65).
    if ((event.flags & kCGEventFlagMaskShift) && c >= u'a' && c <= u'z')
      c = static_cast<char16_t>(c - 32);
  }
  return text;
}

void typeInto(Desktop& desktop, App& app, const InputEvent& event) {
  Model& model = desktop.model();
  Node* node = model.named(app.focusedElement);
  if (node == nullptr || !node->alive || !isTextRole(node->c.role)) return;
  // This key edits rather than types. With a command-like modifier it falls through to typed(),
  // which returns nothing for an event without a string.
  if (event.unicode.empty() && event.keyCode == kVK_Delete && !(event.flags & kCommandLike)) {
    deleteBackward(desktop, *node);
    return;
  }
  std::u16string text;
  for (char16_t unit : typed(model, event)) {
    // Surrogate halves arrive one event each: the pair goes in when the low half comes.
    if (unit >= 0xd800 && unit <= 0xdbff) {
      // Kept in the App because the low half may come with a later event: 0xD83D waits here, then
      // 0xDE00 arrives and both are appended together. An ordinary character in between clears it,
      // and the lone half is dropped.
      app.pendingHighSurrogate = unit;
      continue;
    }
    if (unit >= 0xdc00 && unit <= 0xdfff) {
      if (app.pendingHighSurrogate == 0) continue;
      text += app.pendingHighSurrogate;
    }
    app.pendingHighSurrogate = 0;
    if (unit == u'\r') {
      // Only a text area takes a return, as a newline; other text elements drop it.
      if (node->c.role != kAXTextAreaRole) continue;
      unit = u'\n';
    }
    text += unit;
  }
  if (!text.empty()) insertText(desktop, *node, text);
}

}  // namespace

json::Object describeEvent(const InputEvent& event) {
  json::Object fields;
  fields.emplace_back("type", typeName(event.type));
  fields.emplace_back("typeCode", static_cast<long long>(event.type));
  fields.emplace_back("location", json::Array{event.location.x, event.location.y});
  fields.emplace_back("button", static_cast<long long>(event.button));
  fields.emplace_back("clickState", static_cast<long long>(event.clickState));
  fields.emplace_back("keyCode", static_cast<long long>(event.keyCode));
  fields.emplace_back("flags", static_cast<unsigned long long>(event.flags));
  json::Array units;
  for (char16_t unit : event.unicode) units.push_back(static_cast<long long>(unit));
  fields.emplace_back("unicode", std::move(units));
  fields.emplace_back("scrollUnits", static_cast<long long>(event.scrollUnits));
  fields.emplace_back("wheel1", static_cast<long long>(event.wheel1));
  fields.emplace_back("wheel2", static_cast<long long>(event.wheel2));
  fields.emplace_back("wheel3", static_cast<long long>(event.wheel3));
  return fields;
}

void SimInput::postToSession(const InputEvent& event) {
  std::lock_guard guard(desktop_.mutex());
  json::Object fields;
  fields.emplace_back("to", "session");
  for (auto& field : describeEvent(event)) fields.push_back(std::move(field));
  desktop_.log("event", std::move(fields));
  if (isMouse(event.type) && event.type != EventType::ScrollWheel) {
    desktop_.setPointer(event.location);
  }
  // A single click of the left button acts on what lies under it, as a click by hand would.
  if (event.type == EventType::LeftMouseDown) {
    pressedAt_ = event.location;
  } else if (event.type == EventType::LeftMouseUp) {
    // Without an earlier press the optional is empty and equals no point. A press at (100, 50)
    // released at (100, 51) is no click, nor is a release whose clickState is 2.
    bool click = event.clickState == 1 && pressedAt_ == event.location;
    pressedAt_.reset();
    if (click) clickAt(desktop_, event.location);
  }
}

void SimInput::postToProcess(std::int32_t pid, const InputEvent& event) {
  std::lock_guard guard(desktop_.mutex());
  json::Object fields;
  fields.emplace_back("to", "process");
  fields.emplace_back("pid", static_cast<long long>(pid));
  for (auto& field : describeEvent(event)) fields.push_back(std::move(field));
  desktop_.log("event", std::move(fields));
  App* app = desktop_.model().app(pid);
  // The event is already logged here, even for an unknown or terminated process; only key-downs go
  // further.
  if (app == nullptr || app->info.terminated || event.type != EventType::KeyDown) return;
  typeInto(desktop_, *app, event);
}

std::optional<Point> SimInput::pointerLocation() {
  std::lock_guard guard(desktop_.mutex());
  return desktop_.model().system.pointer;
}

double SimInput::secondsSinceLastInput() {
  std::lock_guard guard(desktop_.mutex());
  return desktop_.model().system.idleSeconds;
}

}  // namespace drivane::platform::sim
