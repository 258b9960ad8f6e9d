// One answer that a platform completion hands to a call waiting for it with a deadline on the
// platform clock: the window capture's result, the system's answer to an open request.
//
//   auto slot = AnswerSlot<Result>::make(clock, Result{});   // what a missing answer reads as
//   platform.askSomething([slot](Result r) { slot->answer(std::move(r)); });
//   Result result = slot->await(10.0);
//
// The completion may run on any thread, late, never, or at the very moment the wait gives up.
// The slot's lock makes the one read see either what the slot was made with or a complete
// answer; an answer that comes after the read is dropped, never read. Completion and waiter
// share the slot, so it lives as long as the later of the two.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "platform/clock.h"

namespace drivane {

template <typename T>
class AnswerSlot {
 public:
  // `unanswered` is what the wait reads when no answer came in time. The clock is used by
  // `await` only, on the waiting thread; a late completion touches the slot and its signal.
  static std::shared_ptr<AnswerSlot> make(platform::Clock& clock, T unanswered) {
    return std::shared_ptr<AnswerSlot>(new AnswerSlot(clock, std::move(unanswered)));
  }

  AnswerSlot(const AnswerSlot&) = delete;
  AnswerSlot& operator=(const AnswerSlot&) = delete;

  // The completion's answer, from any thread. Only the first answer counts, and only when it
  // comes before the wait has read the slot; the waiter is woken either way.
  void answer(T value) {
    {
      std::lock_guard lock(mutex_);
      if (!answered_ && !read_) {
        content_ = std::move(value);
        answered_ = true;
      }
    }
    signal_->notify();
  }

  // Whether the slot was read or given up: an answer now would be dropped, so a completion can
  // skip the work of making one.
  bool abandoned() {
    std::lock_guard lock(mutex_);
    return read_;
  }
  // Gives the slot up unread, instead of waiting: later answers are dropped.
  void abandon() {
    std::lock_guard lock(mutex_);
    read_ = true;
  }

  // Waits until answered or until `seconds` of the clock have passed, then reads the slot
  // once. Whether the wait was woken or ran out is not looked at: the slot says what happened.
  // Call it once.
  T await(double seconds) {
    signal_->waitUntil(clock_.now() + seconds);
    std::lock_guard lock(mutex_);
    read_ = true;
    return std::move(content_);
  }

 private:
  AnswerSlot(platform::Clock& clock, T unanswered)
      : clock_(clock), signal_(clock.makeSignal()), content_(std::move(unanswered)) {}

  platform::Clock& clock_;
  const std::shared_ptr<platform::Signal> signal_;
  std::mutex mutex_;
  bool answered_ = false;
  bool read_ = false;
  T content_;
};

}  // namespace drivane
