// Runs tasks at given times of the real clock on one background thread, so that platform
// completions arrive on another thread, as they do on a real desktop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace drivane::platform::sim {

class TimerThread {
 public:
  TimerThread() = default;
  // Stops the thread; tasks not yet due are dropped.
  ~TimerThread();
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

  void scheduleAfter(double seconds, std::function<void()> task);
  // Drops the tasks not yet run and waits for a running one; later tasks are ignored.
  void stop();

 private:
  void run();

  using Time = std::chrono::steady_clock::time_point;
  std::mutex lock_;
  std::condition_variable wake_;
  std::map<std::pair<Time, std::uint64_t>, std::function<void()>> tasks_;
  std::uint64_t sequence_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace drivane::platform::sim
