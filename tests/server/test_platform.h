// A desktop for the server's own tests: only the idle reading and the request hook are real.
// The idle reading can be held at a gate (a request that runs until the test lets it go) or
// made to fail, which is all the server loop needs to show ordering, cancel and failures.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "server/cancel_flag.h"

namespace drivane::testing {

class GatedInput : public platform::InputEvents {
 public:
  void postToSession(const platform::InputEvent&) override { std::abort(); }
  void postToProcess(std::int32_t, const platform::InputEvent&) override { std::abort(); }
  std::optional<platform::Point> pointerLocation() override { std::abort(); }
  void beginText(const std::u16string&) override { std::abort(); }
  void endText() override { std::abort(); }
  bool reaches(std::int32_t, const platform::InputEvent&) override { std::abort(); }
  std::optional<std::size_t> untypable(const std::u16string&) override { std::abort(); }

  double secondsSinceLastInput() override {
    std::unique_lock guard(lock_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(guard, [this] { return open_; });
    // What a long operation would find at its next cancel check.
    cancelSeen_.push_back(cancelFlag().isSet());
    if (failure_) failure_();
    return seconds_;
  }

  // Readings block until open() (they pass straight through by default).
  void close() { setOpen(false); }
  void open() { setOpen(true); }
  // Blocks until `count` readings have started.
  void waitEntered(int count) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return entered_ >= count; });
  }
  void setSeconds(double seconds) {
    std::lock_guard guard(lock_);
    seconds_ = seconds;
  }
  // Called inside each reading, to throw.
  void setFailure(std::function<void()> failure) {
    std::lock_guard guard(lock_);
    failure_ = std::move(failure);
  }
  // Whether the cancel flag was raised, as seen by each reading once let through.
  std::vector<bool> cancelSeen() {
    std::lock_guard guard(lock_);
    return cancelSeen_;
  }

 private:
  void setOpen(bool open) {
    std::lock_guard guard(lock_);
    open_ = open;
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = true;
  int entered_ = 0;
  double seconds_ = 0.0;
  std::function<void()> failure_;
  std::vector<bool> cancelSeen_;
};

class TestPlatform : public platform::Platform {
 public:
  // The areas the server never touches.
  platform::Accessibility& accessibility() override { std::abort(); }
  platform::WindowServer& windowServer() override { std::abort(); }
  platform::Keyboard& keyboard() override { std::abort(); }
  platform::Workspace& workspace() override { std::abort(); }
  platform::Clock& clock() override { std::abort(); }

  GatedInput& input() override { return input_; }
  void beginRequest() override {
    std::lock_guard guard(lock_);
    ++requestsBegun_;
  }
  int requestsBegun() {
    std::lock_guard guard(lock_);
    return requestsBegun_;
  }
  // Cancels heard, from the reader thread.
  void cancelRequest() override {
    std::lock_guard guard(lock_);
    ++cancelsHeard_;
  }
  int cancelsHeard() {
    std::lock_guard guard(lock_);
    return cancelsHeard_;
  }

 private:
  GatedInput input_;
  std::mutex lock_;
  int requestsBegun_ = 0;
  int cancelsHeard_ = 0;
};

}  // namespace drivane::testing
