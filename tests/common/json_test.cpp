#include "common/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace drivane::json {
namespace {

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(Json, ParsesOrRefusesWholeTexts) {
  struct Case {
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {R"({"id":1,"op":"idle"})", true},
      {" \t{\"id\":1}\r\n", true},  // surrounding white space, CR LF
      {"[1,2]", true},
      {"", false},
      {"{", false},
      {R"({"id":1} x)", false},          // trailing garbage
      {R"({"id":1}{"id":2})", false},    // two values on one line
      {"{\"id\":\"\xff\"}", false},      // invalid UTF-8
      {"{\"id\":\"\xc3\x28\"}", false},  // broken two-byte sequence
      {"{\"id\":\"\xc2\xab\"}", true},   // «
      {nested(512), true},
      {nested(513), false},
      {nested(200000), false},  // refused without exhausting the stack
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(parse(c.text).has_value(), c.parses);
  }
}

TEST(Json, KeepsTheTypeOfEveryValueAndTheOrderOfKeys) {
  auto value =
      parse(R"({"b":7,"a":-2,"big":18446744073709551615,"d":1.5,"e":1.0,"t":true,"n":null,)"
            R"("s":"x","l":[1,"y"],"o":{"k":{}}})");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->find("b")->type(), Value::Type::Int);
  EXPECT_EQ(value->find("a")->asInt(), -2);
  EXPECT_EQ(value->find("big")->type(), Value::Type::UInt);
  EXPECT_EQ(value->find("d")->type(), Value::Type::Double);
  EXPECT_EQ(value->find("e")->type(), Value::Type::Double);
  EXPECT_TRUE(value->find("t")->isBool());
  EXPECT_TRUE(value->find("n")->isNull());
  EXPECT_EQ(value->find("missing"), nullptr);
  EXPECT_EQ(value->asObject().front().first, "b");
  EXPECT_EQ(*serialize(*value),
            R"({"b":7,"a":-2,"big":18446744073709551615,"d":1.5,"e":1.0,"t":true,"n":null,)"
            R"("s":"x","l":[1,"y"],"o":{"k":{}}})");
}

TEST(Json, WritesCompactUtf8WithEscapedControlCharacters) {
  Value reply;
  reply["message"] = "line one\nline « two »\t\"quoted\"";
  reply["image"] = Verbatim{"iVBORw0KGgo="};
  EXPECT_EQ(*serialize(reply),
            "{\"message\":\"line one\\nline \xc2\xab two \xc2\xbb\\t\\\"quoted\\\"\","
            "\"image\":\"iVBORw0KGgo=\"}");
}

TEST(Json, ValuesWithoutAJsonFormAreNotSerialised) {
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    Value reply;
    reply["ok"] = true;
    reply["result"]["seconds"] = bad;
    EXPECT_FALSE(serialize(reply).has_value());
  }
}

}  // namespace
}  // namespace drivane::json
