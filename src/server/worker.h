// The server's worker: one thread running work items one at a time, in submission order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace drivane {

// A runtime component. The thread starts with the first item. At end of input the process
// exits without stopping it; a test runtime going away stops it (see the destructor).
class Worker {
 public:
  Worker() = default;
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues `item` and returns at once. Items must not throw.
  void submit(std::function<void()> item);
  // Drops the queued items, waits for the running one to finish and stops the thread. Later
  // submissions are dropped too.
  void shutdown();

 private:
  void loop();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace drivane
