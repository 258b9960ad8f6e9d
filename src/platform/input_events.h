// The event area of the platform: synthesised mouse, keyboard and scroll events, the pointer
// location and the time since the user's last hardware input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/event_codes.h"
#include "platform/geometry.h"

namespace drivane::platform {

// One synthesised event, fully described by value. Fields that do not apply to the type are
// left at their defaults.
struct InputEvent {
  EventType type = EventType::MouseMoved;
  Point location;               // mouse and scroll events: global screen points
  std::uint32_t button = 0;     // mouse events: 0 left, 1 right, 2 middle
  std::int64_t clickState = 0;  // mouse down and up: 1 for a single click, 2 for a double...
  std::uint16_t keyCode = 0;    // key events
  std::uint64_t flags = 0;      // key events: modifier flag masks
  std::u16string unicode;       // key events that carry text
  std::int32_t scrollUnits = kCGScrollEventUnitLine;
  std::int32_t wheel1 = 0;  // scroll: vertical
  std::int32_t wheel2 = 0;  // scroll: horizontal
  std::int32_t wheel3 = 0;
};

class InputEvents {
 public:
  virtual ~InputEvents() = default;

  // Posts to the session: the event moves and presses the real pointer.
  virtual void postToSession(const InputEvent& event) = 0;
  // Posts to one process only.
  virtual void postToProcess(std::int32_t pid, const InputEvent& event) = 0;
  // Whether `event`, posted to `pid` now, would reach that process and no other. A desktop that
  // delivers keys through the keyboard focus first gives a window of the process the focus (as
  // postToProcess does) and then answers whether it has it; one that turns the wheel at the
  // pointer answers whether the topmost window at the event's location is the process's. A
  // desktop that delivers to the process itself answers true.
  virtual bool reaches(std::int32_t pid, const InputEvent& event) = 0;
  // The current pointer location; none when the platform cannot make an event to read it from.
  virtual std::optional<Point> pointerLocation() = 0;
  // Seconds since the last hardware input event of any kind (may be fractional).
  virtual double secondsSinceLastInput() = 0;

  // A text of these UTF-16 units follows as keystrokes, one down and up per unit, so that the
  // desktop can prepare for all of it at once; endText() follows however the text ends
  // (typed, cancelled or failed), and may wait for the keystrokes to be handled.
  virtual void beginText(const std::u16string& units) = 0;
  virtual void endText() = 0;
  // The index of the first unit of a character in `units` that the desktop has no way to type
  // (no key and no spare key to put it on); none when it can type all of them.
  virtual std::optional<std::size_t> untypable(const std::u16string& units) = 0;
};

}  // namespace drivane::platform
