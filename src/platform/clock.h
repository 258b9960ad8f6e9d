// Time: every pause and wait of the program goes through the platform clock, so that tests
// can run long waits on a virtual clock in no time while the real program waits for real.
#pragma once

#include <memory>

namespace drivane::platform {

// A counting semaphore whose wait has a deadline on the clock it came from.
class Signal {
 public:
  virtual ~Signal() = default;
  // Thread-safe; may be called from any thread, also after the waiter gave up.
  virtual void notify() = 0;
  // Waits until notified (consuming one notification) or until `deadline` (clock seconds).
  // Returns whether it was notified.
  virtual bool waitUntil(double deadline) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic seconds since an arbitrary start.
  virtual double now() = 0;
  virtual void sleepFor(double seconds) = 0;
  virtual std::shared_ptr<Signal> makeSignal() = 0;
};

// The real monotonic clock.
std::unique_ptr<Clock> newRealClock();

}  // namespace drivane::platform
