// Typed, never-failing access to a request's arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace drivane {

// A value of the wrong type reads as missing. Booleans count as the numbers 1 and 0 where a
// number is asked for.
class Args {
 public:
  explicit Args(json::Object raw) : raw_(std::move(raw)) {}

  const json::Object& raw() const { return raw_; }
  // The value under `key`, or nullptr.
  const json::Value* find(std::string_view key) const;

  std::optional<std::string> string(std::string_view key) const;  // non-empty strings only
  std::optional<std::int64_t> int64(std::string_view key) const;  // numbers, truncated
  std::optional<double> number(std::string_view key) const;       // numbers as double
  bool boolean(std::string_view key, bool fallback) const;        // true/false, 1/0
  const json::Object* object(std::string_view key) const;         // objects only
  std::vector<std::string> strings(std::string_view key) const;   // lists of strings only

 private:
  json::Object raw_;
};

}  // namespace drivane
