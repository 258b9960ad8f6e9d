#include "platform/atspi/focus_keeper.h"

#include <chrono>
#include <thread>

namespace drivane::platform::atspi {

void keepFocus(FocusWatch& watch, std::int32_t pid, std::uint64_t previous) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kWatched = std::chrono::seconds(10);
  // Window managers focus a new window as they map it; one shown this long without it will not.
  constexpr auto kShownLongEnough = std::chrono::milliseconds(500);
  constexpr auto kPoll = std::chrono::milliseconds(20);
  const auto deadline = Clock::now() + kWatched;
  std::optional<Clock::time_point> shown;
  while (Clock::now() < deadline) {
    if (!watch.refresh()) return;
    const std::optional<std::uint64_t> focused = watch.focused();
    if (focused && *focused != previous) {
      if (watch.ownerOf(*focused) == pid) watch.activate(previous);
      return;
    }
    if (watch.showsWindow(pid)) {
      if (!shown) shown = Clock::now();
      if (Clock::now() - *shown >= kShownLongEnough) return;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace drivane::platform::atspi
