/*
 * Implements the clock on the steady clock, so changes to the system time do not disturb waits.
 * Deadlines are absolute seconds on the scale of now(), not durations.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock.h"

namespace drivane::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

double secondsSinceEpoch(SteadyClock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

class RealSignal : public Signal {
 public:
  void notify() override {
    std::lock_guard lock(mutex_);
    // Counted, so a notification sent before the wait is not lost: two notifications let two waits
    // succeed.
    ++count_;
    cv_.notify_one();
  }
  bool waitUntil(double deadline) override {
    auto until = SteadyClock::time_point(std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(deadline)));
    std::unique_lock lock(mutex_);
    // The predicate absorbs spurious wakeups, and a notification already counted succeeds even
    // when the deadline has passed.
    if (!cv_.wait_until(lock, until, [&] { return count_ > 0; })) return false;
    --count_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long count_ = 0;
};

class RealClock : public Clock {
 public:
  double now() override { return secondsSinceEpoch(SteadyClock::now()); }
  void sleepFor(double seconds) override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  std::shared_ptr<Signal> makeSignal() override { return std::make_shared<RealSignal>(); }
};

}  // namespace

std::unique_ptr<Clock> newRealClock() { return std::make_unique<RealClock>(); }

}  // namespace drivane::platform
