// Given a virtual clock, waits jump to their deadline and scheduled tasks run in time order on
// the waiting thread.
#include "platform/sim/virtual_clock.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace drivane::platform::sim {
namespace {

TEST(VirtualClock, SleepsJumpAndRunWhatFallsDueInOrder) {
  auto clock = std::make_shared<VirtualClock>(100);
  std::string order;
  clock->scheduleAt(103, [&] { order += "c"; });
  clock->scheduleAt(101, [&] { order += "a"; });
  clock->scheduleAt(101, [&] { order += "b"; });  // same time: scheduling order
  clock->scheduleAt(std::numeric_limits<double>::infinity(), [&] { order += "never"; });
  clock->sleepFor(2);
  EXPECT_EQ(order, "ab");
  EXPECT_EQ(clock->now(), 102);
  clock->sleepFor(10);
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(clock->now(), 112);
  EXPECT_EQ(clock->pendingTasks(), 0u);
}

TEST(VirtualClock, ATaskSeesTheTimeItWasScheduledFor) {
  auto clock = std::make_shared<VirtualClock>(0);
  double seen = -1;
  clock->scheduleAt(4, [&] {
    seen = clock->now();
    clock->scheduleAt(clock->now() + 1, [&] { seen = clock->now(); });  // tasks may schedule more
  });
  clock->sleepFor(4.5);
  EXPECT_EQ(seen, 4);
  clock->sleepFor(1);
  EXPECT_EQ(seen, 5);
}

TEST(VirtualClock, ASignalWaitEndsAtTheNotifyingTaskOrAtTheDeadline) {
  auto clock = std::make_shared<VirtualClock>(0);
  auto signal = clock->makeSignal();
  clock->scheduleAt(2, [&] { signal->notify(); });
  clock->scheduleAt(5, [] {});
  EXPECT_TRUE(signal->waitUntil(8));
  EXPECT_EQ(clock->now(), 2);  // the wait stopped when notified, not at its deadline
  EXPECT_FALSE(signal->waitUntil(10));
  EXPECT_EQ(clock->now(), 10);  // the task at 5 ran on the way

  signal->notify();  // a notification before the wait is kept
  EXPECT_TRUE(signal->waitUntil(11));
  EXPECT_EQ(clock->now(), 10);

  clock->scheduleAt(20, [&] { signal->notify(); });
  EXPECT_FALSE(signal->waitUntil(15));  // too late for this wait...
  EXPECT_EQ(clock->now(), 15);
  clock->sleepFor(5);
  EXPECT_TRUE(signal->waitUntil(0));  // ...but counted for the next
}

TEST(VirtualClock, AWaitWithoutDeadlineRunsEverythingThenGivesUp) {
  auto clock = std::make_shared<VirtualClock>(0);
  auto signal = clock->makeSignal();
  clock->scheduleAt(1, [] {});
  EXPECT_FALSE(signal->waitUntil(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(clock->now(), 1);
}

}  // namespace
}  // namespace drivane::platform::sim
