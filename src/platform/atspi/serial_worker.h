// Work that runs one piece after another on a thread of its own, so that the caller goes on
// meanwhile (the real desktops' window captures). The thread starts with the first piece and is
// joined when the worker goes; pieces still waiting then are dropped unrun, after the join and
// outside the lock, since destroying one may run code of its own (what its completion holds).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace drivane::platform::atspi {

class SerialWorker {
 public:
  SerialWorker() = default;
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Runs `work` after every piece posted before it.
  void post(std::function<void()> work);

 private:
  void run();

  std::mutex lock_;
  std::condition_variable waiting_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace drivane::platform::atspi
