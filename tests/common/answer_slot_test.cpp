// An answer handed from a completion to a waiting call: read once, within the deadline, late
// answers never seen.
#include "common/answer_slot.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/virtual_clock.h"

namespace drivane {
namespace {

using platform::sim::VirtualClock;

TEST(AnswerSlot, ReadsTheAnswerAsSoonAsItComes) {
  auto clock = std::make_shared<VirtualClock>(0);
  auto slot = AnswerSlot<std::string>::make(*clock, "unanswered");
  clock->scheduleAt(3, [slot] { slot->answer("first"); });
  clock->scheduleAt(4, [slot] { slot->answer("second"); });
  EXPECT_EQ(slot->await(10), "first");
  EXPECT_EQ(clock->now(), 3) << "the wait ends with the answer, not at its deadline";
}

TEST(AnswerSlot, WithoutAnAnswerReadsWhatItWasMadeWithAtTheDeadline) {
  struct Case {
    const char* name;
    double answerAt;  // when the completion runs; infinity: never
  };
  const Case cases[] = {{"never", std::numeric_limits<double>::infinity()},
                        {"late", 12},
                        {"exactly at the deadline", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<VirtualClock>(0);
    auto slot = AnswerSlot<std::string>::make(*clock, "unanswered");
    bool ran = false;
    clock->scheduleAt(c.answerAt, [slot, &ran] {
      slot->answer("late");
      ran = true;
    });
    // A completion due exactly at the deadline runs before the wait gives up.
    const std::string expected = c.answerAt == 10 ? "late" : "unanswered";
    EXPECT_EQ(slot->await(10), expected);
    EXPECT_EQ(clock->now(), 10);
    clock->sleepFor(5);  // a late answer lands in a slot that was read: dropped, no harm
    EXPECT_EQ(ran, c.answerAt <= 15);
  }
}

TEST(AnswerSlot, TheFirstAnswerBeforeTheWaitIsKept) {
  auto clock = std::make_shared<VirtualClock>(0);
  auto slot = AnswerSlot<int>::make(*clock, -1);
  slot->answer(7);  // some completions run inside the call that was given them
  slot->answer(8);
  EXPECT_EQ(slot->await(10), 7);
  EXPECT_EQ(clock->now(), 0);
}

TEST(AnswerSlot, OutlivesAWaiterThatGaveUp) {
  auto clock = std::make_shared<VirtualClock>(0);
  std::function<void()> late;
  {
    auto slot = AnswerSlot<std::vector<int>>::make(*clock, {});
    late = [slot] { slot->answer({1, 2, 3}); };
    EXPECT_TRUE(slot->await(1).empty());
  }
  late();  // only the completion holds the slot now
}

// On the real clock, completions racing the deadline from other threads: every read is either
// the unanswered value or one whole answer.
TEST(AnswerSlot, RacingCompletionsOnTheRealClockNeverTearTheRead) {
  std::unique_ptr<platform::Clock> clock = platform::newRealClock();
  for (int round = 0; round < 200; ++round) {
    auto slot = AnswerSlot<std::string>::make(*clock, "unanswered");
    std::thread completion(
        [slot, round] { slot->answer(std::string(static_cast<std::size_t>(64 + round), 'x')); });
    std::string read = slot->await(round % 2 == 0 ? 0.0 : 0.001);
    completion.join();
    if (read != "unanswered") {
      EXPECT_EQ(read, std::string(static_cast<std::size_t>(64 + round), 'x'));
    }
  }
}

}  // namespace
}  // namespace drivane
