/*
 * Keeps pending tasks in a map ordered by due time and lets one worker thread, started by the
 * first task stored, run them one after another. The mutex guards the map and the stop flag but is
 * not held while a task runs, so a task may schedule more.
 */
#include "platform/sim/timer_thread.h"

#include <cmath>

namespace drivane::platform::sim {

TimerThread::~TimerThread() {
  stop();
}

void TimerThread::stop() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    tasks_.clear();
  }
  wake_.notify_all();
  // A task that calls stop runs on this very thread, which cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TimerThread::scheduleAfter(double seconds, std::function<void()> task) {
  if (!std::isfinite(seconds)) return;
  auto when = std::chrono::steady_clock::now() +
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                  std::chrono::duration<double>(seconds > 0 ? seconds : 0));
  {
    std::lock_guard guard(lock_);
    if (stopping_) return;
    // The sequence number keeps tasks with equal times apart and in the order they were scheduled.
    tasks_.emplace(std::make_pair(when, sequence_++), std::move(task));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_all();
}

void TimerThread::run() {
  std::unique_lock guard(lock_);
  while (!stopping_) {
    if (tasks_.empty()) {
      wake_.wait(guard);
      continue;
    }
    auto first = tasks_.begin();
    if (first->first.first > std::chrono::steady_clock::now()) {
      wake_.wait_until(guard, first->first.first);
      continue;
    }
    auto task = std::move(first->second);
    tasks_.erase(first);
    guard.unlock();
    task();
    guard.lock();
  }
}

}  // namespace drivane::platform::sim
