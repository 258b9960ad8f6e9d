// The program's JSON value, parser and compact writer (RapidJSON underneath).
//
// Values keep the JSON type they were parsed with, so an echoed request id comes back as the
// same kind of value: integers stay integers, 1.5 stays a double, objects keep their key order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace drivane::json {

class Value;
// Value::Type. Declared before Array and Object: GCC's -Wshadow takes scoped enumerators
// declared after them for shadows.
enum class ValueType { Null, Bool, Int, UInt, Double, String, Verbatim, Array, Object };
using Array = std::vector<Value>;
// Objects keep insertion order; lookups are linear, which is fine for request and reply sizes.
using Object = std::vector<std::pair<std::string, Value>>;

// A string that is written into the output as it is, without escaping. Only for text that is
// known to need none (Base64), so that megabytes of image data are copied once.
struct Verbatim {
  std::string text;
  friend bool operator==(const Verbatim&, const Verbatim&) = default;
};

class Value {
 public:
  using Type = ValueType;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(int i) : data_(static_cast<std::int64_t>(i)) {}
  Value(long i) : data_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : data_(static_cast<std::int64_t>(i)) {}
  Value(unsigned int u) : data_(static_cast<std::int64_t>(u)) {}
  Value(unsigned long u) : Value(static_cast<unsigned long long>(u)) {}
  Value(unsigned long long u);
  Value(double d) : data_(d) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(Verbatim v) : data_(std::move(v)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  Type type() const { return static_cast<Type>(data_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  // Integers and doubles; booleans are not numbers here (Args decides that rule itself).
  bool isNumber() const {
    return type() == Type::Int || type() == Type::UInt || type() == Type::Double;
  }
  bool isString() const { return type() == Type::String || type() == Type::Verbatim; }
  bool isArray() const { return type() == Type::Array; }
  bool isObject() const { return type() == Type::Object; }

  bool asBool() const { return std::get<bool>(data_); }
  // Any number as a double.
  double asDouble() const;
  std::int64_t asInt() const { return std::get<std::int64_t>(data_); }
  std::uint64_t asUInt() const { return std::get<std::uint64_t>(data_); }
  const std::string& asString() const;
  const Array& asArray() const { return std::get<Array>(data_); }
  Array& asArray() { return std::get<Array>(data_); }
  const Object& asObject() const { return std::get<Object>(data_); }
  Object& asObject() { return std::get<Object>(data_); }

  // Object lookup: the first entry with this key, or null when absent or not an object.
  const Value* find(std::string_view key) const;
  // Object building: the entry with this key, appended as null when absent. Turns a null
  // value into an empty object first.
  Value& operator[](std::string_view key);

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Verbatim,
               Array, Object>
      data_;
};

// Parses one JSON text (surrounding white space allowed; invalid UTF-8 is rejected).
// Returns nothing when the text is not JSON.
std::optional<Value> parse(std::string_view text);

// Serialises compactly: no white space between tokens, UTF-8 kept as it is, control characters
// and line breaks escaped. Returns nothing when the value has no JSON form (a NaN or infinite
// number), so that no partial text is ever produced.
std::optional<std::string> serialize(const Value& value);

}  // namespace drivane::json
