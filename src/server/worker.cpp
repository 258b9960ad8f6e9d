/*
 * Passes items through a deque to a single thread that the first submit() starts; lock_ guards the
 * queue, the stop flag and the thread handle.
 */
#include "server/worker.h"

#include <utility>

namespace drivane {

Worker::~Worker() {
  shutdown();
}

void Worker::submit(std::function<void()> item) {
  {
    std::lock_guard guard(lock_);
    if (stopping_) return;
    queue_.push_back(std::move(item));
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }
  wake_.notify_one();
}

void Worker::shutdown() {
  std::thread thread;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    queue_.clear();
    // Moved out so that the join happens without lock_, which loop() must take again to see
    // stopping_.
    thread = std::move(thread_);
  }
  wake_.notify_one();
  if (thread.joinable()) thread.join();
}

void Worker::loop() {
  for (;;) {
    std::function<void()> item;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without lock_, so submit() does not wait for a long item.
    item();
  }
}

}  // namespace drivane
