// Values as the accessibility interface hands them out: one kind per value, so that the core
// can apply its type tests literally (a boolean is a number whose isBoolean flag is set, a
// wrapped point is not a wrapped size, an error placeholder is none of the above).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/element.h"
#include "platform/geometry.h"

namespace drivane::platform {

// Status codes of the accessibility interface. Only success and failure are told apart by
// the core; the numbers appear in some error messages.
inline constexpr std::int32_t kAXSuccess = 0;
inline constexpr std::int32_t kAXErrorFailure = -25200;
inline constexpr std::int32_t kAXErrorIllegalArgument = -25201;
inline constexpr std::int32_t kAXErrorInvalidUIElement = -25202;
inline constexpr std::int32_t kAXErrorCannotComplete = -25204;
inline constexpr std::int32_t kAXErrorAttributeUnsupported = -25205;
inline constexpr std::int32_t kAXErrorActionUnsupported = -25206;
inline constexpr std::int32_t kAXErrorAPIDisabled = -25211;
inline constexpr std::int32_t kAXErrorNoValue = -25212;

// A platform number. Booleans are numbers with isBoolean set (true is 1, false is 0).
// isInteger tells an integer number from a floating-point one; an integer keeps its exact value
// in `exact` as well, since a double holds integers exactly only up to 2^53.
struct Number {
  double value = 0;
  bool isBoolean = false;
  bool isInteger = false;
  std::int64_t exact = 0;

  static Number boolean(bool b) { return {b ? 1.0 : 0.0, true, true, b ? 1 : 0}; }
  static Number integer(std::int64_t i) { return {static_cast<double>(i), false, true, i}; }
  static Number real(double d) { return {d, false, false, 0}; }

  bool boolValue() const { return value != 0; }
  // The fraction dropped toward zero; out-of-range values saturate.
  std::int64_t integerValue() const;
  // "1" for true, "0" for false, integers in full decimal, integral reals below 10^18 without a
  // fraction, other reals in their shortest form that reads back as the same double.
  std::string stringValue() const;

  friend bool operator==(const Number&, const Number&) = default;
};

// A wrapped range (a geometry value that is neither a point nor a size).
struct Range {
  std::int64_t location = 0;
  std::int64_t length = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// The placeholder that a batch read puts where one attribute could not be read.
struct AXErrorValue {
  std::int32_t code = kAXErrorNoValue;
  friend bool operator==(const AXErrorValue&, const AXErrorValue&) = default;
};

// Any other platform object (a date, a URL, an attributed string...), described for logs only.
struct OpaqueValue {
  std::string description;
  friend bool operator==(const OpaqueValue&, const OpaqueValue&) = default;
};

struct Value;
using ValueArray = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

struct Value {
  std::variant<std::string, Number, Point, Size, Rect, Range, AXErrorValue, Element, ValueArray,
               OpaqueValue, Dictionary>
      data;

  Value() : data(OpaqueValue{}) {}
  template <typename T>
  Value(T v) : data(std::move(v)) {}
  Value(const char* s) : data(std::string(s)) {}

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(data);
  }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&data);
  }
  // Geometry values are the wrapped point, size, rect, range and the error placeholder.
  bool isGeometry() const {
    return is<Point>() || is<Size>() || is<Rect>() || is<Range>() || is<AXErrorValue>();
  }
};

// The outcome of one attribute read: a status and, on success, usually a value.
struct AXResult {
  std::int32_t error = kAXSuccess;
  std::optional<Value> value;
};

struct AXFlagResult {
  std::int32_t error = kAXSuccess;
  bool flag = false;
};

struct AXWindowIdResult {
  std::int32_t error = kAXSuccess;
  std::uint32_t windowId = 0;
};

}  // namespace drivane::platform
