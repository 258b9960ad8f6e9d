// The process-wide cancel flag: raised by a "cancel" request on the reader thread, cleared at
// the start of every queued request, polled by long-running steps.
#pragma once

#include <mutex>

#include "common/runtime.h"

namespace drivane {

class CancelFlag {
 public:
  void set();
  void clear();
  // Throws "cancelled" / "Stopped by the user." while a cancel is pending. Does not reset.
  void check();
  bool isSet();

 private:
  std::mutex lock_;
  bool value_ = false;
};

// The runtime's cancel flag.
inline CancelFlag& cancelFlag() {
  return Runtime::current().component<CancelFlag>();
}

}  // namespace drivane
