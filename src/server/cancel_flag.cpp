#include "server/cancel_flag.h"

#include "common/helper_error.h"

namespace drivane {

void CancelFlag::set() {
  std::lock_guard guard(lock_);
  value_ = true;
}

void CancelFlag::clear() {
  std::lock_guard guard(lock_);
  value_ = false;
}

bool CancelFlag::isSet() {
  std::lock_guard guard(lock_);
  return value_;
}

void CancelFlag::check() {
  if (isSet()) throw fail("cancelled", "Stopped by the user.");
}

}  // namespace drivane
