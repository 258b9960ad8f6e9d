/*
 * Turns a run of bytes into one JSON request line for a click, type, key or scroll. actingLine
 * makes its choices in a fixed order (operation, app, snapshot id, aim, then the arguments of the
 * operation), and Line appends each chosen value to the text. The position in ByteChoices is the
 * state they share, so reordering calls or table entries changes the line that a given input
 * produces. Table entries are pasted in as they stand, so each must be a complete JSON value with
 * its own quotes and escapes.
 */
#include "support/acting_lines.h"

#include <iterator>
#include <vector>

#include "common/json.h"

namespace drivane::testing {

// Reads bytes high one first until they cover `n`, then reduces by modulo. With n = 11 a byte of
// 13 gives 2; with n = 300 the bytes 1 and 45 make 301 and give 1. An `n` of 1 uses no byte, and
// at most two are read, so no result exceeds 65535.
std::size_t ByteChoices::pick(std::size_t n) {
  std::size_t value = 0;
  // One byte for small tables, two for larger ones.
  for (std::size_t range = 1; range < n && range < 65536; range <<= 8) {
    // Past the end a zero is used and the position stays where it is.
    const unsigned char byte = at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_++]) : 0;
    value = value << 8 | byte;
  }
  return value % n;
}

std::string_view ByteChoices::take(std::size_t max) {
  // The length is itself a choice from 0 to `max`, read from the bytes ahead of the content, then
  // cut to what is left. For max = 48 a length byte of 50 gives 1.
  const std::size_t n = std::min(pick(max + 1), bytes_.size() - std::min(at_, bytes_.size()));
  // substr throws if its start lies past the end, hence the clamp. The result is a view into the
  // caller's bytes and lives only as long as they do.
  std::string_view out = bytes_.substr(std::min(at_, bytes_.size()), n);
  at_ += n;
  return out;
}

// Its id is a string, so it cannot be confused with the numeric ids that actingLine writes.
const char* const kSnapshotLine =
    R"({"id":"snapshot","op":"snapshot","app":{"mac":"com.example.editor"},"image":false})";

namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Literals for any key: wrong types and extreme numbers.
const std::vector<std::string>& anyValues() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; the other tables work the same way. 1e400 is beyond a double, and the two long integers
  // lie just outside the signed 64-bit range.
  static const std::vector<std::string> values = {
      "null",
      "true",
      "false",
      "[]",
      "{}",
      R"("")",
      "0",
      "-0",
      "1e400",
      "-1e400",
      "9223372036854775808",
      "-9223372036854775809",
      "0.5",
      "[1,2]",
      R"({"mac":null})",
  };
  return values;
}

const std::vector<std::string>& apps() {
  // The first entry is not the editor, unlike what add expects of a table, because addApp writes
  // the editor itself.
  static const std::vector<std::string> values = {
      R"({"mac":"com.example.none"})",
      R"({"mac":""})",
      R"({"mac":5})",
      R"("com.example.editor")",
      R"({"path":"/Applications/None.app"})",
      R"({"mac":"COM.EXAMPLE.EDITOR"})",
  };
  return values;
}

const std::vector<std::string>& snapshotIds() {
  // The last number is 2^64 + 1, which a parser that wraps at 64 bits would read as 1 and so take
  // for s1.
  static const std::vector<std::string> values = {
      R"("s1")", R"("s2")", R"("s0")", R"("S1")", R"("s1\u0000")", R"("s18446744073709551617")",
  };
  return values;
}

const std::vector<std::string>& refs() {
  // e0 and e4 lie just outside the refs e1 to e3, and the number of twenty nines does not fit in
  // 64 bits.
  static const std::vector<std::string> values = {
      R"("e1")",       R"("e2")",  R"("e3")",  R"("e0")",
      R"("e4")",       R"("E1")",  R"("e-1")", R"("e99999999999999999999")",
      R"("e1\u001f")", R"("e 1")", R"("1")",
  };
  return values;
}

// Points of the snapshot image (the editor window is 320 by 200 image pixels; the first is on
// its Save button).
const std::vector<std::string>& coordinates() {
  // One table serves both axes, so 200 is inside the image as an x but just below it as a y.
  // 319.999 and 320 sit on either side of the right edge, and 2147483648 is one more than a 32-bit
  // int holds.
  static const std::vector<std::string> values = {
      "30",    "0",     "1",      "-1",         "0.5",         "-0.5",    "20.49",
      "159.5", "199.5", "200",    "319.999",    "320",         "321",     "1e30",
      "-1e30", "1e308", "1e-320", "2147483648", "-2147483649", R"("10")",
  };
  return values;
}

const std::vector<std::string>& buttons() {
  static const std::vector<std::string> values = {
      R"("left")", R"("right")", R"("middle")", R"("LEFT")", R"("left ")", R"("\u0000")", "1",
  };
  return values;
}

const std::vector<std::string>& counts() {
  static const std::vector<std::string> values = {
      "1", "0", "2", "3", "4", "-1", "2.9", "-2147483649", "9223372036854775807", "1e30", R"("2")",
  };
  return values;
}

const std::vector<std::string>& pidLists() {
  // 4294967303 is 2^32 + 7, which turns into 7 when cut to 32 bits.
  static const std::vector<std::string> values = {
      "[]", "[7]", "[7,7,7]", "[-1]", "[1e400]", R"([7,"x"])", "[4294967303]", R"("7")", "[[7]]",
  };
  return values;
}

const std::vector<std::string>& texts() {
  static const std::vector<std::string> values = {
      R"("a")",
      R"("hello, world")",
      "\"" + repeat("a", 2000) + "\"",
      "\"" + repeat("a", 2001) + "\"",
      "\"" + repeat("e\\u0301", 2000) + "\"",
      "\"" + repeat("\\ud83d\\ude00", 300) + "\"",
      "\"" + repeat("\\u001e", 40) + "\"",
      R"("\ud800")",
      R"("\udc00x")",
      R"("\u0000")",
      R"("a\nb\r\tc")",
      R"("\u202e\u2028\u2029\ufeff")",
      R"("pw")",
      R"("\u0008\u007f")",
      R"(["a"])",
  };
  return values;
}

const std::vector<std::string>& keys() {
  static const std::vector<std::string> values = {
      R"("enter")",   R"("return")", R"("tab")",
      R"("escape")",  R"("space")",  R"("delete")",
      R"("f13")",     R"("F1")",     R"("left")",
      R"("a")",       R"("A")",      R"("q")",
      R"("é")",       R"("😀")",      R"("\t")",
      R"(" ")",       R"("\u001b")", R"("\r")",
      R"("\n")",      R"("\u0000")", R"("\u001a\u001b")",
      R"("e\u0301")", R"("\ud800")", R"("ab")",
      R"("cmd")",     R"("ENTER")",  R"("`")",
      R"("3")",
  };
  return values;
}

const std::vector<std::string>& modifierLists() {
  static const std::vector<std::string> values = {
      "[]",
      R"(["cmd"])",
      R"(["CMD","shift"])",
      R"(["cmd","alt"])",
      R"(["command","option"])",
      R"(["ctrl"])",
      R"(["control","shift","cmd"])",
      R"(["fn"])",
      R"(["meta"])",
      R"(["win"])",
      R"(["unknown"])",
      R"("cmd")",
      "[1]",
      "[null]",
      R"(["cmd","cmd"])",
      R"(["Shift"])",
      R"(["cmd","\u0000"])",
  };
  return values;
}

const std::vector<std::string>& amounts() {
  static const std::vector<std::string> values = {
      "0",
      "1",
      "-1",
      "3",
      "50",
      "51",
      "-51",
      "2.9",
      "-2.9",
      "1e30",
      "-1e30",
      "9223372036854775807",
      "-9223372036854775808",
      R"("3")",
  };
  return values;
}

// A string of bytes from the input, in JSON form (ill-formed UTF-8 is written as U+FFFD).
std::string bytesAsString(ByteChoices& choices) {
  // Serializing escapes quotes and line breaks, so input bytes cannot end the string or the
  // request line early.
  return *json::serialize(json::Value(std::string(choices.take(48))));
}

// One value for a key: most often one of the key's own, else a value of any kind, a string of
// input bytes, or nothing at all (the key is left out).
class Line {
 public:
  Line(ByteChoices& choices, int id, std::string_view op) : choices_(choices) {
    // The object is left open here; add appends members to it and done closes it.
    text_ = R"({"id":)" + std::to_string(id) + R"(,"op":")" + std::string(op) + "\"";
  }

  // `own`: the key's values, the first one valid on the editor.
  void add(const char* key, const std::vector<std::string>& own, std::size_t absentWeight = 1) {
    // With the default weight there are 11 outcomes: 0 to 4 take the first value, 5 to 7 any of
    // the key's own, 8 a value from anyValues, 9 input bytes, and 10 leaves the key out. A weight
    // of 3 omits it in 3 of 13 outcomes, a weight of 0 never does.
    const std::size_t choice = choices_.pick(10 + absentWeight);
    std::string value;
    if (choice < 5) {
      value = own.front();
    } else if (choice < 8) {
      value = own[choices_.pick(own.size())];
    } else if (choice == 8) {
      value = anyValues()[choices_.pick(anyValues().size())];
    } else if (choice == 9) {
      value = bytesAsString(choices_);
    } else {
      return;
    }
    text_ += ",\"" + std::string(key) + "\":" + value;
  }
  // The editor most of the time, so that the operation gets past its target.
  void addApp() {
    // One outcome in eight, 0, goes to the table. Exhausted input also picks 0, so such a line
    // names the first entry of apps.
    if (choices_.pick(8) != 0) {
      text_ += R"(,"app":{"mac":"com.example.editor"})";
    } else {
      add("app", apps(), 2);
    }
  }
  std::string done() { return text_ + "}"; }

 private:
  ByteChoices& choices_;
  std::string text_;
};

}  // namespace

std::string actingLine(ByteChoices& choices, int id) {
  static const char* const kOps[] = {"click", "type", "key", "scroll"};
  const char* op = kOps[choices.pick(std::size(kOps))];
  Line line(choices, id, op);
  line.addApp();
  line.add("snapshotId", snapshotIds());
  // A ref, a point, both or neither.
  const std::size_t aim = choices.pick(8);
  if (aim < 4 || aim == 6) line.add("ref", refs(), 0);
  if (aim == 4 || aim == 5 || aim == 6) {
    line.add("x", coordinates(), 0);
    line.add("y", coordinates(), 0);
  }
  // Comparing the char pointer itself with == would compare addresses, not text.
  const std::string_view name = op;
  if (name == "click") {
    line.add("button", buttons(), 3);
    line.add("count", counts(), 3);
    line.add("ignorePids", pidLists(), 3);
  } else if (name == "type") {
    line.add("text", texts());
  } else if (name == "key") {
    line.add("key", keys());
    line.add("modifiers", modifierLists(), 2);
  } else {
    // The last branch stands for scroll, so an operation added to kOps needs a branch of its own
    // above.
    line.add("dx", amounts(), 2);
    line.add("dy", amounts(), 2);
  }
  return line.done();
}

}  // namespace drivane::testing
