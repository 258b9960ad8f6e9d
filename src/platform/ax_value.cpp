/*
 * Converts a Number to a 64-bit integer or to text, reading `exact` for integers and the double
 * otherwise.
 */
#include "platform/ax_value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace drivane::platform {

std::int64_t Number::integerValue() const {
  if (isInteger) return exact;
  if (std::isnan(value)) return 0;
  double t = std::trunc(value);
  // The literal rounds to 2^63 as a double, so `>=` also stops 2^63 itself, whose cast would be
  // undefined.
  if (t >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (t <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(t);
}

std::string Number::stringValue() const {
  if (isBoolean) return value != 0 ? "1" : "0";
  if (isInteger) return std::to_string(exact);
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e18) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  char buffer[32];
  // 0.25 gives "0.2" at one digit, then "0.25" at two and stops; NaN never compares equal and runs
  // through all 17.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  return buffer;
}

}  // namespace drivane::platform
