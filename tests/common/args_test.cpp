#include "common/args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace drivane {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// One JSON value under the key "v" (none: the key is absent), and what each accessor makes
// of it. `flag` is boolean("v", true) / boolean("v", false).
struct Row {
  const char* value;
  std::optional<std::string> string;
  std::optional<std::int64_t> int64;
  std::optional<double> number;
  std::optional<bool> flag;  // none: the default comes back
  bool object = false;
  std::vector<std::string> strings = {};
};

const Row kRows[] = {
    {nullptr, {}, {}, {}, {}},
    {"null", {}, {}, {}, {}},
    {R"("")", {}, {}, {}, {}},
    {R"("  ")", "  ", {}, {}, {}},
    {R"("3")", "3", {}, {}, {}},
    {R"("true")", "true", {}, {}, {}},
    {R"("1")", "1", {}, {}, {}},
    {"7", {}, 7, 7.0, {}},
    {"3.7", {}, 3, 3.7, {}},
    {"-3.7", {}, -3, -3.7, {}},
    {"2.9", {}, 2, 2.9, {}},
    {"-2.9", {}, -2, -2.9, {}},
    {"1", {}, 1, 1.0, true},
    {"0", {}, 0, 0.0, false},
    {"1.0", {}, 1, 1.0, true},
    {"0.0", {}, 0, 0.0, false},
    {"-0.0", {}, 0, -0.0, false},
    {"2", {}, 2, 2.0, {}},
    {"0.5", {}, 0, 0.5, {}},
    {"-1", {}, -1, -1.0, {}},
    {"true", {}, 1, 1.0, true},
    {"false", {}, 0, 0.0, false},
    {"1e30", {}, kMax, 1e30, {}},
    {"-1e30", {}, kMin, -1e30, {}},
    {"9223372036854775807", {}, kMax, 9223372036854775807.0, {}},
    {"-9223372036854775808", {}, kMin, -9223372036854775808.0, {}},
    {"18446744073709551615", {}, kMax, 18446744073709551615.0, {}},
    {"9.3e18", {}, kMax, 9.3e18, {}},
    {R"({"a":1})", {}, {}, {}, {}, true},
    {"{}", {}, {}, {}, {}, true},
    {"[]", {}, {}, {}, {}},
    {R"(["a",""])", {}, {}, {}, {}, false, {"a", ""}},
    {R"(["b","a","b"])", {}, {}, {}, {}, false, {"b", "a", "b"}},
    {R"(["a",1])", {}, {}, {}, {}},
    {R"(["a",null])", {}, {}, {}, {}},
    {R"([["a"]])", {}, {}, {}, {}},
    {R"("a")", "a", {}, {}, {}},
};

TEST(Args, EachAccessorCoercesEveryKindOfValue) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.value ? row.value : "(absent)");
    std::string text = row.value ? std::string(R"({"id":1,"op":"x","v":)") + row.value + "}"
                                 : std::string(R"({"id":1,"op":"x"})");
    std::optional<json::Value> parsed = json::parse(text);
    ASSERT_TRUE(parsed && parsed->isObject());
    Args args(parsed->asObject());

    EXPECT_EQ(args.string("v"), row.string);
    EXPECT_EQ(args.int64("v"), row.int64);
    EXPECT_EQ(args.number("v"), row.number);
    EXPECT_EQ(args.boolean("v", true), row.flag.value_or(true));
    EXPECT_EQ(args.boolean("v", false), row.flag.value_or(false));
    const json::Object* object = args.object("v");
    EXPECT_EQ(object != nullptr, row.object);
    if (object != nullptr) {
      EXPECT_EQ(json::Value(*object), *parsed->find("v"));
    }
    EXPECT_EQ(args.strings("v"), row.strings);
  }
}

TEST(Args, KeepsTheWholeRequestUnchanged) {
  // Given a request with "id", "op", arguments in a given order and a repeated key,
  std::optional<json::Value> parsed =
      json::parse(R"({"id":[1],"op":"snapshot","b":2,"a":{"k":true},"b":3})");
  ASSERT_TRUE(parsed);
  Args args(parsed->asObject());
  // then raw is the object as parsed and lookups see the first entry of a key.
  EXPECT_EQ(json::Value(args.raw()), *parsed);
  EXPECT_EQ(args.int64("b"), 2);
  EXPECT_EQ(args.string("op"), "snapshot");
  ASSERT_NE(args.find("id"), nullptr);
  EXPECT_EQ(*args.find("id"), json::Value(json::Array{1}));
  EXPECT_EQ(args.find("missing"), nullptr);
}

}  // namespace
}  // namespace drivane
