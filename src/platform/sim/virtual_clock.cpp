#include "platform/sim/virtual_clock.h"

#include <cmath>

namespace drivane::platform::sim {
namespace {

// A semaphore on virtual time: a wait that is not satisfied yet moves the clock forward task
// by task until a task notifies it or the deadline is reached.
class VirtualSignal : public Signal {
 public:
  explicit VirtualSignal(std::weak_ptr<VirtualClock> clock) : clock_(std::move(clock)) {}

  void notify() override {
    std::lock_guard guard(lock_);
    ++count_;
  }

  bool waitUntil(double deadline) override {
    if (take()) return true;
    auto clock = clock_.lock();
    if (!clock) return false;
    clock->advanceTo(deadline, [this] {
      std::lock_guard guard(lock_);
      return count_ > 0;
    });
    return take();
  }

 private:
  bool take() {
    std::lock_guard guard(lock_);
    if (count_ == 0) return false;
    --count_;
    return true;
  }

  std::weak_ptr<VirtualClock> clock_;
  std::mutex lock_;
  long count_ = 0;
};

}  // namespace

double VirtualClock::now() {
  std::lock_guard guard(lock_);
  return now_;
}

void VirtualClock::sleepFor(double seconds) {
  if (!(seconds > 0)) {
    runDue();
    return;
  }
  advanceTo(now() + seconds);
}

std::shared_ptr<Signal> VirtualClock::makeSignal() {
  return std::make_shared<VirtualSignal>(weak_from_this());
}

void VirtualClock::scheduleAt(double when, std::function<void()> task) {
  std::lock_guard guard(lock_);
  if (!std::isfinite(when)) return;  // "never": dropped, as a platform that never answers
  tasks_.emplace(std::make_pair(when, sequence_++), std::move(task));
}

bool VirtualClock::advanceTo(double when, const std::function<bool()>& stop) {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard guard(lock_);
      auto first = tasks_.begin();
      if (first == tasks_.end() || first->first.first > when) {
        if (std::isfinite(when) && when > now_) now_ = when;
        return stop ? stop() : false;
      }
      if (first->first.first > now_) now_ = first->first.first;
      task = std::move(first->second);
      tasks_.erase(first);
    }
    task();
    if (stop && stop()) return true;
  }
}

std::size_t VirtualClock::pendingTasks() {
  std::lock_guard guard(lock_);
  return tasks_.size();
}

void VirtualClock::dropTasks() {
  std::map<std::pair<double, std::uint64_t>, std::function<void()>> dropped;
  {
    std::lock_guard guard(lock_);
    dropped.swap(tasks_);
  }
  // Destroyed outside the lock: a task's captures may own anything.
}

}  // namespace drivane::platform::sim
