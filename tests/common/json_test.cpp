#include "common/json.h"
#include "common/json_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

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

// The escape JSON needs for a control character, written independently of the writer.
std::string escapedControl(unsigned char c) {
  switch (c) {
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default: {
      const char hex[] = "0123456789ABCDEF";
      return std::string("\\u00") + hex[c >> 4] + hex[c & 0xF];
    }
  }
}

// Every control character, in keys and values, at every length up to 40 and every place, among
// plain letters or among its own kind: whatever block of the writer's scan it falls in, it is
// escaped, and the text reads back as the same value. One object per character and length
// holds every place, as keys with the same text in a list.
TEST(Json, WritesEveryControlCharacterEscapedWhereverItStands) {
  Line line;
  for (int code = 0; code < 0x20; ++code) {
    const auto c = static_cast<unsigned char>(code);
    const std::string escape = escapedControl(c);
    for (std::size_t length = 1; length <= 40; ++length) {
      Object object;
      std::string want = "{";
      for (std::size_t at = 0; at <= length; ++at) {
        // At `length`: every character is the control character.
        std::string text(length, at < length ? 'a' : static_cast<char>(c));
        std::string written;
        for (std::size_t k = 0; k < length; ++k) {
          written += k == at || at == length ? escape : "a";
        }
        if (at < length) text[at] = static_cast<char>(c);
        want += (at > 0 ? ",\"" : "\"") + written + "\":[\"" + written + "\"]";
        object.emplace_back(text, Array{text});
      }
      want += "}";
      const Value value(std::move(object));
      const std::optional<std::string> text = serialize(value);
      ASSERT_TRUE(text);
      ASSERT_EQ(*text, want) << "U+" << std::hex << code << ", length " << std::dec << length;
      ASSERT_EQ(parse(*text), value) << *text;
      // The reply line, written for a gathered write, holds the same bytes.
      ASSERT_TRUE(line.assign(value));
      std::string joined;
      for (std::string_view piece : line.pieces()) joined.append(piece);
      ASSERT_EQ(joined, want + "\n")
          << "U+" << std::hex << code << ", length " << std::dec << length;
      // A text that is not UTF-8 is written through its replacement, escaped the same way.
      const std::string illFormed = "\xFF" + std::string(length, static_cast<char>(c));
      std::string replaced = "[\"\xEF\xBF\xBD";
      for (std::size_t k = 0; k < length; ++k) replaced += escape;
      ASSERT_EQ(serialize(Value(Array{illFormed})), replaced + "\"]")
          << "U+" << std::hex << code << ", length " << std::dec << length;
    }
  }
}

// The same characters raw inside a string make the text invalid, whatever path reads it: a
// short or long text, ASCII first or not (the text is read in place or through a stream).
TEST(Json, RefusesEveryRawControlCharacterInsideAString) {
  for (int code = 0; code < 0x20; ++code) {
    for (std::size_t length = 1; length <= 40; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(code);
        for (const std::string& json :
             {R"({"id":")" + text + R"(","op":"idle"})", R"({")" + text + R"(":1})",
              "\xEF\xBB\xBF[\"" + text + "\"]"}) {
          ASSERT_FALSE(parse(json).has_value())
              << "U+" << std::hex << code << ", length " << std::dec << length << ", at " << at;
        }
      }
    }
    // Escaped, it reads as itself.
    const std::optional<Value> escaped =
        parse("[\"" + escapedControl(static_cast<unsigned char>(code)) + "\"]");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->asArray().front().asString(), std::string(1, static_cast<char>(code)));
  }
}

TEST(Json, ValuesWithoutAJsonFormAreNotSerialised) {
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    Value reply;
    reply["ok"] = true;
    reply["result"]["seconds"] = bad;
    EXPECT_FALSE(serialize(reply).has_value());
  }
}

TEST(Json, LineHoldsTheSerialisedBytesAndOneLineFeed) {
  // Verbatim texts anywhere (first, last, alone, empty, side by side, nested) are pointed at
  // rather than copied; the pieces joined must be exactly the serialised text and its LF. One
  // Line serves every case in turn, a long one before short ones, as the wire reuses it.
  std::optional<Value> parsed = parse(R"({"id": [1, 2.50, -0, 1e400], "s": "a\nb«»"})");
  ASSERT_TRUE(parsed);
  const std::string big(300000, 'Q');
  const Value values[] = {
      Value(Object{{"image", Verbatim{big}}, {"nodes", Array{1, "two", nullptr}}}),
      *parsed,
      Value(Verbatim{"AAAA"}),
      Value(Object{{"a", Verbatim{""}}, {"b", Verbatim{"x"}}}),
      Value(Array{Verbatim{"p"}, Verbatim{"q"}, Object{{"r", Array{Verbatim{"s"}}}}}),
      Value(Object{}),
      Value("ÿ"),
  };
  Line line;
  for (const Value& value : values) {
    const std::string want = *serialize(value) + "\n";
    SCOPED_TRACE(want.substr(0, 80));
    ASSERT_TRUE(line.assign(value));
    std::string joined;
    for (std::string_view piece : line.pieces()) {
      EXPECT_FALSE(piece.empty());
      joined.append(piece);
    }
    EXPECT_EQ(joined, want);
    EXPECT_EQ(line.size(), want.size());
  }
  // The image text is the caller's own bytes, not a copy.
  const Value withImage(Object{{"image", Verbatim{big}}});
  ASSERT_TRUE(line.assign(withImage));
  const std::string& text = withImage.find("image")->asString();
  bool pointedAt = false;
  for (std::string_view piece : line.pieces()) pointedAt |= piece.data() == text.data();
  EXPECT_TRUE(pointedAt);

  Value bad;
  bad["seconds"] = NAN;
  EXPECT_FALSE(line.assign(bad));
  EXPECT_TRUE(line.pieces().empty());
}

// Every number text reads by one rule, and a number whose written form would differ from its
// text is written back with its text.
TEST(Json, ReadsEveryNumberByOneRuleAndWritesItBackAsSent) {
  constexpr double kMax = std::numeric_limits<double>::max();
  const std::string zeros(350, '0');
  struct Case {
    std::string text;
    Value::Type type;
    double value;
    bool keepsText;
  };
  const Case cases[] = {
      {"7", Value::Type::Int, 7, false},
      {"-9223372036854775808", Value::Type::Int, -9223372036854775808.0, false},
      {"18446744073709551615", Value::Type::UInt, 18446744073709551615.0, false},
      {"1.5", Value::Type::Double, 1.5, false},
      {"1e100", Value::Type::Double, 1e100, false},
      {"-0", Value::Type::Int, 0, true},
      {"2.50", Value::Type::Double, 2.5, true},
      {"1E5", Value::Type::Double, 1e5, true},
      {"0e100", Value::Type::Double, 0, true},
      {"18446744073709551616", Value::Type::Double, 18446744073709551616.0, true},
      {"123456789012345678901234567890", Value::Type::Double, 1.2345678901234568e29, true},
      {"-9223372036854775809", Value::Type::Double, -9223372036854775808.0, true},
      {"1.7976931348623157e308", Value::Type::Double, kMax, false},
      // Beyond the range of a double: the largest finite double, or zero, with the sign.
      {"1.8e308", Value::Type::Double, kMax, true},
      {"1e400", Value::Type::Double, kMax, true},
      {"-1e400", Value::Type::Double, -kMax, true},
      {std::string(400, '9'), Value::Type::Double, kMax, true},
      {"1e99999999999999999999999", Value::Type::Double, kMax, true},
      {"1e-400", Value::Type::Double, 0, true},
      {"0." + zeros + "1", Value::Type::Double, 0, true},
      {"0." + zeros + "1e400", Value::Type::Double, 1e49, true},
      {"128.74836467836484838364836483643636483648e-336", Value::Type::Double, 0, true},
      {"1e-99999999999999999999999", Value::Type::Double, 0, true},
      {"5e-324", Value::Type::Double, 5e-324, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    auto value = parse("[" + c.text + "]");
    ASSERT_TRUE(value.has_value());
    const Value& number = value->asArray().front();
    EXPECT_EQ(number.type(), c.type);
    EXPECT_EQ(number.asDouble(), c.value);
    EXPECT_EQ(number.numberText() != nullptr, c.keepsText);
    EXPECT_EQ(*serialize(*value), "[" + c.text + "]");
    EXPECT_EQ(number, Value::fromNumberText(c.text));
  }
  EXPECT_TRUE(std::signbit(parse("[-1e-400]")->asArray().front().asDouble()));
}

TEST(Json, NumbersKeepTheirValueWhenCopiedAndCompared) {
  auto value = parse(R"({"id":0e100,"big":123456789012345678901234567890,"n":-0})");
  ASSERT_TRUE(value.has_value());
  Value copy = *value;
  EXPECT_EQ(*serialize(copy), R"({"id":0e100,"big":123456789012345678901234567890,"n":-0})");
  EXPECT_EQ(*copy.find("id"), Value(0.0));
  EXPECT_EQ(*copy.find("n"), Value(0));
  EXPECT_EQ(copy.find("n")->asInt(), 0);
  EXPECT_EQ(*copy.find("big"), Value(1.2345678901234568e29));
}

// \u escapes of lone surrogates read as U+FFFD; pairs read as their character; raw bytes must
// be valid UTF-8.
TEST(Json, ReadsLoneSurrogatesAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string escaped;
    std::string read;
  };
  const Case cases[] = {
      {R"(\ud800)", fffd},
      {R"(\udc00)", fffd},
      {R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"},
      {R"(\ud800\udc00)", "\xF0\x90\x80\x80"},
      {R"(\ud800\u0041)", fffd + "A"},
      {R"(\ud800\ud800\udc00)", fffd + "\xF0\x90\x80\x80"},
      {R"(\udc00\ud800)", fffd + fffd},
      {R"(a\ud800)", "a" + fffd},
      {R"(\\ud800)", R"(\ud800)"},  // an escaped backslash, then plain text
      {R"(\u0000)", std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    auto value = parse(R"({")" + c.escaped + R"(":[")" + c.escaped + R"(",1e400]})");
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->asObject().size(), 1u);
    EXPECT_EQ(value->asObject().front().first, c.read);
    EXPECT_EQ(value->asObject().front().second.asArray().front().asString(), c.read);
    // Without the number that sends the text down the rewriting path too.
    EXPECT_EQ(parse(R"([")" + c.escaped + R"("])")->asArray().front().asString(), c.read);
  }
  // Raw surrogate bytes are not UTF-8: the text is refused.
  EXPECT_FALSE(parse("[\"\xED\xA0\x80\"]").has_value());
}

TEST(Json, WritesUtf8WhateverAStringHolds) {
  Value reply;
  reply["title"] = std::string(
      "a\xFF"
      "b\xED\xA0\x80");
  reply[std::string("k\xC3")] = 1;
  EXPECT_EQ(*serialize(reply),
            "{\"title\":\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\","
            "\"k\xEF\xBF\xBD\":1}");
}

TEST(Json, SaysWhereATextGoesWrong) {
  struct Case {
    std::string text;
    std::size_t offset;
    bool trailing;
  };
  const Case cases[] = {
      {R"({"a":1e400,})", 11, false}, {R"({"a":"\ud800",x})", 14, false}, {R"({"a":1} [)", 8, true},
      {"[1,\n2,", 6, false},          {nested(600), 512, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    ParseError error;
    EXPECT_FALSE(parse(c.text, &error).has_value());
    EXPECT_EQ(error.offset, c.offset);
    EXPECT_EQ(error.trailing, c.trailing);
    EXPECT_FALSE(error.message.empty());
  }
}

TEST(Json, NestingIsLimitedAsAsked) {
  EXPECT_TRUE(parse(nested(3), nullptr, 3).has_value());
  ParseError error;
  EXPECT_FALSE(parse(nested(4), &error, 3).has_value());
  EXPECT_EQ(error.offset, 3u);
  EXPECT_EQ(error.message, "Nesting deeper than 3 levels.");
  EXPECT_FALSE(parse(nested(513), nullptr, 100000).has_value());  // never beyond 512
}

// A byte-order mark in front is skipped. Texts are read in two ways (a text that is UTF-8 and
// starts with an ASCII character is parsed in place), and the mark makes the other way read
// it: both must give the same value, or the same fault three bytes further on.
TEST(Json, AByteOrderMarkChangesNothingButPositions) {
  // The second sample holds what the parser reads only after mending a copy of the text.
  const std::string sample =
      R"({"id": 7, "op": "snapshot", "args": {"pid": -12, "scale": 2.50, "tiny": -0,)"
      R"( "huge": 123456789012345678901234567890, "s": "a\n\u00ab\ud83d\ude00\t",)"
      R"( "list": [true, false, null, [], {}, [0.5, -1.25e-3, 3E+2]], "k\u0041": "\/"}})";
  const std::string mended = R"({"big": 1e400, "s": "\ud800", "n": [1, 2.5]})";
  std::vector<std::string> texts = {sample,       mended,
                                    "",           " ",
                                    "[1,\n2,",    R"({"a":1} [)",
                                    nested(600),  std::string("[\"a\0b\"]", 7),
                                    "[\"\xff\"]", R"({"a":"\ud800",x})"};
  // Every cut, and every byte swapped for one that matters to the grammar.
  const std::string bytes = "{}[]\",:\\ 0-.eEu\x7f\xc3";
  std::uint32_t state = 1;
  for (std::size_t cut = 0; cut <= sample.size(); ++cut) texts.push_back(sample.substr(0, cut));
  for (int i = 0; i < 3000; ++i) {
    std::string text = i % 3 == 2 ? mended : sample;
    for (int k = 0; k < 1 + i % 3; ++k) {
      state = state * 1103515245u + 12345u;
      text[(state >> 8) % text.size()] = bytes[(state >> 20) % bytes.size()];
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ParseError plainError, markedError;
    auto plain = parse(text, &plainError);
    auto marked = parse("\xEF\xBB\xBF" + text, &markedError);
    ASSERT_EQ(plain.has_value(), marked.has_value());
    if (plain) {
      EXPECT_EQ(serialize(*plain), serialize(*marked));
      EXPECT_TRUE(*plain == *marked);
    } else {
      EXPECT_EQ(plainError.offset + 3, markedError.offset);
      EXPECT_EQ(plainError.message, markedError.message);
      EXPECT_EQ(plainError.trailing, markedError.trailing);
    }
  }
}

}  // namespace
}  // namespace drivane::json
