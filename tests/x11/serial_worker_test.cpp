// The worker the real desktops run window captures on: pieces run in order, off the caller's
// thread, and going away waits for the running piece and drops the waiting ones unrun.
#include "platform/atspi/serial_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace drivane::platform::atspi {
namespace {

TEST(SerialWorker, RunsPiecesInOrderOffTheCallersThread) {
  std::mutex lock;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::promise<void> done;
  {
    SerialWorker worker;
    for (int i = 0; i < 5; ++i) {
      worker.post([&, i] {
        std::lock_guard guard(lock);
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
        if (i == 4) done.set_value();
      });
    }
    done.get_future().wait();
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  for (std::thread::id id : threads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, threads.front());
  }
}

TEST(SerialWorker, GoingAwayFinishesTheRunningPieceAndDropsTheWaitingOnes) {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool runningFinished = false;
  bool waitingRan = false;
  auto held = std::make_shared<int>(0);  // what a waiting piece holds, as a completion would
  std::weak_ptr<int> heldByWaiting = held;
  std::thread releaser;
  {
    SerialWorker worker;
    worker.post([&] {
      started.set_value();
      released.wait();
      runningFinished = true;
    });
    worker.post([&waitingRan, held = std::move(held)] { waitingRan = true; });
    started.get_future().wait();
    // The worker's destructor must wait for the running piece, released once the destructor
    // has long begun.
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      release.set_value();
    });
  }
  releaser.join();
  EXPECT_TRUE(runningFinished);
  EXPECT_FALSE(waitingRan);
  EXPECT_TRUE(heldByWaiting.expired());
}

}  // namespace
}  // namespace drivane::platform::atspi
