// The program's JSON value, parser and compact writer (RapidJSON underneath).
//
// Values keep the JSON type they were parsed with, so an echoed request id comes back as the
// same kind of value: integers stay integers, 1.5 stays a double, objects keep their key order.
// A parsed number whose written form would differ from its text (0e100, 2.50, -0, an integer
// beyond 64 bits, a number beyond the range of a double) also keeps its text, and is written
// back with it: an echoed value comes back byte for byte as it was sent.
//
// Reading rules, for every text parsed:
// - Numbers: an integer that fits 64 bits reads as that integer; any other number as the nearest
//   double. A number too large for a double reads as the largest finite double of its sign,
//   one too close to zero as zero of its sign, so a parsed number is always finite.
// - Strings: raw bytes must be valid UTF-8 (otherwise the text is refused); a \u escape of a
//   lone surrogate (one not in a high-low pair) reads as U+FFFD, so every parsed string is valid
//   UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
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

  // The number a JSON number text reads as, by the rules above, keeping the text where it
  // would be written differently. `text` must match the JSON number grammar.
  static Value fromNumberText(std::string_view text);

  Type type() const {
    if (const auto* spelled = std::get_if<Spelled>(&data_)) {
      return static_cast<Type>(static_cast<std::size_t>(Type::Int) + spelled->number.index());
    }
    return static_cast<Type>(data_.index());
  }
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
  std::int64_t asInt() const;
  std::uint64_t asUInt() const;
  // The text a parsed number was written as, when it is kept (see above); else nullptr.
  const std::string* numberText() const;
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
  using Number = std::variant<std::int64_t, std::uint64_t, double>;
  // A number with its text, shared between copies so that copying stays cheap.
  struct Spelled {
    Number number;
    std::shared_ptr<const std::string> text;
    friend bool operator==(const Spelled& a, const Spelled& b) { return a.number == b.number; }
  };
  template <typename T>
  const T& number() const;

  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Verbatim,
               Array, Object, Spelled>
      data_;
};

// Where and why a text is not JSON.
struct ParseError {
  std::size_t offset = 0;  // the byte where the text first goes wrong
  std::string message;     // what is wrong there, in English
  bool trailing = false;   // a whole value was read, and more than white space follows it
};

// Parses one JSON text (surrounding white space allowed; invalid UTF-8 is rejected; nesting
// deeper than `maxDepth` levels, at most 512, is refused). Returns nothing when the text is not
// JSON, and then fills `error` when given.
std::optional<Value> parse(std::string_view text, ParseError* error = nullptr,
                           std::size_t maxDepth = 512);

// Serialises compactly: no white space between tokens, UTF-8 kept as it is (an ill-formed
// sequence in a string or key is written as U+FFFD, so the text is always UTF-8), control
// characters and line breaks escaped, a parsed number with its kept text. Returns nothing when
// the value has no JSON form (a NaN or infinite number), so that no partial text is ever
// produced.
std::optional<std::string> serialize(const Value& value);

}  // namespace drivane::json
