#include "common/args.h"

#include <cmath>
#include <limits>

namespace drivane {
namespace {

// Numbers and booleans are one kind of value for the numeric accessors.
std::optional<double> numeric(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->isBool()) return v->asBool() ? 1.0 : 0.0;
  if (v->isNumber()) return v->asDouble();
  return std::nullopt;
}

}  // namespace

const json::Value* Args::find(std::string_view key) const {
  for (const auto& [k, v] : raw_) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::optional<std::string> Args::string(std::string_view key) const {
  const json::Value* v = find(key);
  if (v == nullptr || !v->isString() || v->asString().empty()) return std::nullopt;
  return v->asString();
}

std::optional<std::int64_t> Args::int64(std::string_view key) const {
  const json::Value* v = find(key);
  if (v == nullptr) return std::nullopt;
  if (v->type() == json::Value::Type::Int) return v->asInt();
  if (v->type() == json::Value::Type::UInt) return std::numeric_limits<std::int64_t>::max();
  std::optional<double> d = numeric(v);
  if (!d) return std::nullopt;
  // Out-of-range numbers clamp to the nearest end rather than wrap. 2^63 is the first double
  // past the top; everything from -2^63 up converts exactly after truncation.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (*d >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (*d < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(*d));
}

std::optional<double> Args::number(std::string_view key) const {
  return numeric(find(key));
}

bool Args::boolean(std::string_view key, bool fallback) const {
  const json::Value* v = find(key);
  if (v == nullptr) return fallback;
  if (v->isBool()) return v->asBool();
  if (v->isNumber()) {
    double d = v->asDouble();
    if (d == 1.0) return true;
    if (d == 0.0) return false;
  }
  return fallback;
}

const json::Object* Args::object(std::string_view key) const {
  const json::Value* v = find(key);
  if (v == nullptr || !v->isObject()) return nullptr;
  return &v->asObject();
}

std::vector<std::string> Args::strings(std::string_view key) const {
  const json::Value* v = find(key);
  if (v == nullptr || !v->isArray()) return {};
  std::vector<std::string> out;
  out.reserve(v->asArray().size());
  for (const json::Value& item : v->asArray()) {
    if (!item.isString()) return {};
    out.push_back(item.asString());
  }
  return out;
}

}  // namespace drivane
