// The one writer of standard output: reply lines of compact UTF-8 JSON, one object a line.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "common/helper_error.h"
#include "common/json.h"
#include "common/json_line.h"

namespace drivane {

// Where reply lines go, and the lock that keeps each line whole while the worker and the
// reader thread (answering "cancel") both write. A runtime component; tests point it at a pipe.
class WireOutput {
 public:
  void setFd(int fd);
  // Serialises `value` (outside the lock) and writes it with its LF as one gathered write,
  // under the lock. Writes nothing when the value has no JSON form.
  void writeValue(const json::Value& value);
  // For the exit at end of input: lets a line being written be finished for as long as the
  // host keeps taking its bytes (it gives up once none has been taken for `stall`), then keeps
  // every later line from starting, so the host never gets a cut line from a write that could
  // finish. Returns at once when no line is being written. The process must end right after;
  // the lock is never released.
  void closeForExit(std::chrono::milliseconds stall);

 private:
  std::timed_mutex lock_;
  int fd_ = 1;
  // Bytes written so far, counted as each step of a write returns.
  std::atomic<std::uint64_t> written_{0};
  // The line buffer that lives across replies, claimed by whichever writer comes first; a
  // reply written at the same moment (a "cancel" during an operation) uses a line of its own.
  // A claim never waits, so no lock is held while the output lock is taken.
  std::atomic<bool> spareClaimed_{false};
  json::Line spare_;
};

namespace Wire {

// Serialises `object` and writes it as one line. An object without a JSON form (a NaN or an
// infinite number) writes nothing at all. Never throws; write failures are not reported.
void write(json::Object object);
// {"id": id, "ok": true, "result": result}; the id keeps its JSON type.
void reply(const json::Value& id, json::Object result);
// {"id": id, "ok": false, "code": ..., "message": ...}
void replyError(const json::Value& id, const HelperError& error);

}  // namespace Wire
}  // namespace drivane
