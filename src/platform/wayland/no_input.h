// Input where the desktop gives this program none yet: nothing is posted, no event is said to
// reach its target (so the core refuses keys, text and wheels before posting any), every text is
// untypable, and the idle time is unknown (0). Stands in until the compositor's remote-desktop
// input is wired in.
#pragma once

#include "platform/input_events.h"

namespace drivane::platform::wayland {

class NoInput : public InputEvents {
 public:
  void postToSession(const InputEvent&) override {}
  void postToProcess(std::int32_t, const InputEvent&) override {}
  bool reaches(std::int32_t, const InputEvent&) override { return false; }
  std::optional<Point> pointerLocation() override { return std::nullopt; }
  double secondsSinceLastInput() override { return 0; }
  void beginText(const std::u16string&) override {}
  void endText() override {}
  std::optional<std::size_t> untypable(const std::u16string& units) override {
    if (units.empty()) return std::nullopt;
    return 0;
  }
};

}  // namespace drivane::platform::wayland
