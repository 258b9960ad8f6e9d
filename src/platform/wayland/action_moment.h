// When this program last acted on the desktop (an accessibility action or setting, or posted
// input), so that a picture taken right after shows the action's effect: the compositor may
// still hold a frame drawn before it.
//
// Thread safety: any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

namespace drivane::platform::wayland {

class ActionMoment {
 public:
  using Clock = std::chrono::steady_clock;

  void mark() { last_.store(Clock::now().time_since_epoch().count()); }
  // The last action, when it was less than `within` ago.
  std::optional<Clock::time_point> within(Clock::duration within) const {
    const Clock::rep last = last_.load();
    if (last == 0) return std::nullopt;
    const Clock::time_point at{Clock::duration(last)};
    if (Clock::now() - at >= within) return std::nullopt;
    return at;
  }

 private:
  std::atomic<Clock::rep> last_{0};
};

}  // namespace drivane::platform::wayland
