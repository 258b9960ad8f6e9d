// The HelperError a call throws, or none when it returns: lets a table of cases compare outcomes.
#pragma once

#include <optional>

#include "common/helper_error.h"

namespace drivane::testing {

template <typename F>
std::optional<HelperError> errorOf(F f) {
  try {
    f();
    return std::nullopt;
  } catch (const HelperError& e) {
    return e;
  }
}

}  // namespace drivane::testing
