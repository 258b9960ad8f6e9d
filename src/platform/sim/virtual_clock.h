// A clock that only moves when someone waits on it: sleeps and timed waits jump straight to
// their deadline, running the tasks scheduled on the way in time order. Unit tests of long
// waits therefore finish at once and give the same result every run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/clock.h"

namespace drivane::platform::sim {

class VirtualClock : public Clock, public std::enable_shared_from_this<VirtualClock> {
 public:
  explicit VirtualClock(double start = 1000.0) : now_(start) {}

  double now() override;
  // Advances by `seconds`, running every task that falls due on the way.
  void sleepFor(double seconds) override;
  std::shared_ptr<Signal> makeSignal() override;

  // Runs `task` when the clock reaches `when` (at once at the next wait when already due).
  // Tasks run on the thread that moves the clock, without any lock held, in time order and,
  // for equal times, in the order they were scheduled.
  void scheduleAt(double when, std::function<void()> task);
  // Moves the clock to `when` (never backwards), running due tasks; stops early when
  // `stop` returns true after a task ran. Returns the stop result.
  bool advanceTo(double when, const std::function<bool()>& stop = nullptr);
  // Runs the tasks already due without moving the clock.
  void runDue() { advanceTo(now()); }
  std::size_t pendingTasks();
  // Drops every task not yet run.
  void dropTasks();

 private:
  std::mutex lock_;
  double now_;
  std::uint64_t sequence_ = 0;
  std::map<std::pair<double, std::uint64_t>, std::function<void()>> tasks_;
};

}  // namespace drivane::platform::sim
