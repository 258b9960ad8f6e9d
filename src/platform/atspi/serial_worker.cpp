#include "platform/atspi/serial_worker.h"

#include <utility>

namespace drivane::platform::atspi {

SerialWorker::~SerialWorker() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  waiting_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SerialWorker::post(std::function<void()> work) {
  {
    std::lock_guard guard(lock_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    queue_.push_back(std::move(work));
  }
  waiting_.notify_one();
}

void SerialWorker::run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock guard(lock_);
      waiting_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace drivane::platform::atspi
