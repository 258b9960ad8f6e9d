// The event area of the simulated desktop: every posted event is logged with all its fields;
// mouse events move the pointer, a single left click acts on what lies under it, and keystrokes
// sent to an application type into its focused text element.
#pragma once

#include "platform/input_events.h"
#include "platform/sim/desktop.h"

namespace drivane::platform::sim {

class SimInput : public InputEvents {
 public:
  explicit SimInput(Desktop& desktop) : desktop_(desktop) {}

  void postToSession(const InputEvent& event) override;
  void postToProcess(std::int32_t pid, const InputEvent& event) override;
  // Events go to the process itself, as on macOS, whatever has the focus.
  bool reaches(std::int32_t, const InputEvent&) override { return true; }
  std::optional<Point> pointerLocation() override;
  double secondsSinceLastInput() override;
  // Every character is typed as it comes: nothing to prepare.
  void beginText(const std::u16string&) override {}
  void endText() override {}
  // Text events carry their characters: every one can be typed.
  std::optional<std::size_t> untypable(const std::u16string&) override { return std::nullopt; }

 private:
  Desktop& desktop_;
  std::optional<Point> pressedAt_;  // where the left button went down; lock held
};

// The log form of an event (every field, whatever its type).
json::Object describeEvent(const InputEvent& event);

}  // namespace drivane::platform::sim
