// A generator of request lines, valid and damaged (wrong types, numbers of every size, deep
// nesting, bytes that are not UTF-8, NUL bytes, lone surrogates, CR LF, cut lines), sent through
// the server's line handling on a small desktop. Every reply must be whole, valid UTF-8 JSON;
// every line that is an object with an id gets exactly one reply, with the id unchanged; the
// others get none.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/json.h"
#include "support/acting_lines.h"
#include "support/request_lines.h"

namespace drivane {
namespace {

using testing::actingLine;
using testing::ByteChoices;
using testing::checkReplies;
using testing::kRequestScene;
using testing::kSnapshotLine;
using testing::RequestSession;

// Ids written as number literals, each to come back byte for byte.
const std::vector<std::string>& numberIds() {
  static const std::vector<std::string> ids = {
      "1",
      "-7",
      "0",
      "-0",
      "0e100",
      "1E5",
      "2.50",
      "1.5",
      "123456789012345678901234567890",
      "18446744073709551616",
      "-9223372036854775809",
      "1.8e308",
      "1e400",
      "-1e400",
      "1e-400",
      "0." + std::string(350, '0') + "1",
      "128.74836467836484838364836483643636483648e-336",
      "9" + std::string(400, '9'),
      "1e99999999999",
  };
  return ids;
}

// Other ids: strings (with escapes and lone surrogates), and every other JSON kind.
const std::vector<std::string>& otherIds() {
  static const std::vector<std::string> ids = {
      R"("a-1")",
      R"("\ud800")",
      R"("x\udc00y")",
      R"("\ud83d\ude00")",
      R"("\u0000\n")",
      R"("«»")",
      "null",
      "true",
      "false",
      R"({"k":[1,0e100]})",
      R"([1e400,"\udbff"])",
      "{}",
      "[]",
      R"({"\ud800":-0})",
      R"("\u001a\u001b\u001c\u001d\u001e\u001f\u001f\u001f\u001f\u001f\u001f\u001f\u001f\u001f\u001f\u001f\u001f")",
  };
  return ids;
}

// Values for argument keys: wrong types and extreme numbers among right ones.
const std::vector<std::string>& values() {
  static const std::vector<std::string> v = {
      "1",
      "0",
      "-1",
      "2.9",
      "1e400",
      "-1e400",
      "1e-400",
      "1e30",
      "-1e30",
      "true",
      "false",
      "null",
      R"("")",
      R"("5")",
      "[]",
      "{}",
      "[1,2]",
      R"("\ud800")",
      "9223372036854775808",
      "-9223372036854775809",
      "0." + std::string(400, '0') + "7",
  };
  return v;
}

const char* const kOps[] = {"idle",     "hello",   "requestPermissions",
                            "snapshot", "cancel",  "click",
                            "type",     "key",     "scroll",
                            "status",   "running", "Cancel",
                            ""};
const char* const kKeys[] = {"app", "window", "maxEdge",    "maxNodes", "image", "x",
                             "y",   "ref",    "snapshotId", "text",     "count", "dx"};

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  // A request line; `idText` gets the id's literal, or stays empty when the line has none.
  std::string request(std::string* idText) {
    std::string line = "{";
    bool withId = pick(10) != 0;
    if (withId) {
      *idText = pick(2) == 0 ? any(numberIds()) : any(otherIds());
      line += R"("id":)" + *idText + ",";
    }
    const char* op = kOps[pick(std::size(kOps))];
    line += R"("op":")" + std::string(op) + "\"";
    if (std::string(op) == "snapshot" && pick(2) == 0) {
      line += R"(,"app":{"mac":"com.example.editor"})";
    }
    for (int n = pick(4); n > 0; --n) {
      line += ",\"" + std::string(kKeys[pick(std::size(kKeys))]) + "\":" + any(values());
    }
    line += "}";
    if (pick(4) == 0) line += "\r";
    return line;
  }

  // The line damaged in one of several ways; true when it may no longer hold the same id.
  bool damage(std::string& line) {
    switch (pick(8)) {
      case 0:
        line[pick(line.size())] = static_cast<char>(pick(256));
        return true;
      case 1:
        line.resize(pick(line.size()));
        return true;
      case 2:
        line.insert(pick(line.size()), 1, '\0');
        return true;
      case 3:
        line.insert(pick(line.size()), pick(2) == 0 ? "\xC3" : "\xED\xA0\x80");
        return true;
      case 4:
        line.insert(1, R"("deep":)" + std::string(600, '[') + std::string(600, ']') + ",");
        return true;
      case 5:
        line = "[" + line + "]";  // a list: dropped
        return true;
      case 6:
        line = " \t" + line + "  ";  // white space around the object changes nothing
        return false;
      default:
        line.insert(line.rfind('}'),
                    R"(,"nested":)" + std::string(300, '[') + "1e400" + std::string(300, ']'));
        return false;
    }
  }

  int pick(std::size_t n) { return static_cast<int>(random_() % n); }

 private:
  const std::string& any(const std::vector<std::string>& list) { return list[pick(list.size())]; }

  std::mt19937 random_;
};

// The raw id text of each reply line ({"id":<text>,"ok":...}), counted.
std::map<std::string, int> replyIdTexts(const std::vector<std::string>& replies) {
  std::map<std::string, int> out;
  for (const std::string& reply : replies) {
    std::size_t end = reply.rfind(R"(,"ok":)");
    if (reply.rfind(R"({"id":)", 0) == 0 && end != std::string::npos)
      ++out[reply.substr(6, end - 6)];
  }
  return out;
}

TEST(MalformedLines, EveryAcceptedRequestGetsOneWholeUtf8ReplyWithItsIdUnchanged) {
  Generator generator(20240611);
  constexpr int kBatches = 40;
  constexpr int kLinesPerBatch = 80;
  int accepted = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    std::vector<std::string> lines;
    std::vector<std::string> exactIds;  // number literals of undamaged lines
    for (int i = 0; i < kLinesPerBatch; ++i) {
      std::string idText;
      std::string line = generator.request(&idText);
      bool damaged = generator.pick(3) == 0 && generator.damage(line);
      if (!damaged && !idText.empty() &&
          (std::isdigit(static_cast<unsigned char>(idText[0])) || idText[0] == '-')) {
        exactIds.push_back(idText);
      }
      lines.push_back(std::move(line));
    }
    std::vector<std::string> replies;
    {
      RequestSession session(kRequestScene);
      for (const std::string& line : lines) session.send(line);
      replies = session.drain();
    }
    ASSERT_EQ(checkReplies(lines, replies), "");
    std::map<std::string, int> texts = replyIdTexts(replies);
    for (const std::string& id : exactIds) {
      SCOPED_TRACE(id.substr(0, 60));
      EXPECT_GT(texts[id]--, 0) << "the id did not come back byte for byte";
    }
    accepted += static_cast<int>(replies.size());
  }
  // The generator is no use if it makes too few requests that count.
  EXPECT_GT(accepted, kBatches * kLinesPerBatch / 2);
}

// The rules for ids, numbers and lone surrogates, reply by reply.
TEST(MalformedLines, IdsComeBackAsSentAndTextAsUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string zeros(350, '0');
  std::string controls;
  std::string upperControls;
  for (int i = 0; i < 18; ++i) {
    controls += "\\u001f";
    upperControls += "\\u001F";
  }
  const std::string cases[][2] = {
      {R"({"id":0e100,"op":"no"})",
       R"({"id":0e100,"ok":false,"code":"bad_request","message":"Unknown op: no"})"},
      {R"({"id":123456789012345678901234567890,"op":"no"})",
       R"({"id":123456789012345678901234567890,"ok":false,"code":"bad_request","message":"Unknown op: no"})"},
      {R"({"id":1.8e308,"op":"no"})",
       R"({"id":1.8e308,"ok":false,"code":"bad_request","message":"Unknown op: no"})"},
      {R"({"id":-1e400,"op":"no"})",
       R"({"id":-1e400,"ok":false,"code":"bad_request","message":"Unknown op: no"})"},
      {R"({"id":1,"op":"no","x":0.)" + zeros + "1}",
       R"({"id":1,"ok":false,"code":"bad_request","message":"Unknown op: no"})"},
      {R"({"id":1,"op":"no","x":128.74836467836484838364836483643636483648e-336})",
       R"({"id":1,"ok":false,"code":"bad_request","message":"Unknown op: no"})"},
      {R"({ "id" : [ 1E5 , {"a": -0} ] , "op":"no"})",
       R"({"id":[1E5,{"a":-0}],"ok":false,"code":"bad_request","message":"Unknown op: no"})"},
      {R"({"id":"\udc00","op":"\ud800x"})",
       R"({"id":")" + fffd + R"(","ok":false,"code":"bad_request","message":"Unknown op: )" + fffd +
           R"(x"})"},
      {R"({"id":2.50,"op":"cancel"})", R"({"id":2.50,"ok":true,"result":{}})"},
      // Control characters come back escaped, however many stand together.
      {R"({"id":")" + controls + R"(","op":"\u001a\u001b"})",
       R"({"id":")" + upperControls +
           R"(","ok":false,"code":"bad_request","message":"Unknown op: \u001A\u001B"})"},
  };
  RequestSession session(kRequestScene);
  for (const auto& [line, reply] : cases) {
    SCOPED_TRACE(line.substr(0, 80));
    session.send(line);
    std::vector<std::string> replies = session.drain();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], reply);
  }
}

// Acting requests with hostile arguments, chosen from random bytes as the fuzz target chooses
// them from its input: each gets one whole reply, and every one of the four operations is
// reached and acts (its reply names a method) for some of them.
TEST(MalformedLines, ActingRequestsWithHostileArgumentsGetOneWholeReplyEach) {
  std::mt19937 random(20261218);
  std::map<std::string, int> acted;
  for (int batch = 0; batch < 8; ++batch) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    std::vector<std::string> lines = {kSnapshotLine};
    for (int id = 0; id < 40; ++id) {
      std::string bytes(64, '\0');
      for (char& byte : bytes) byte = static_cast<char>(random());
      ByteChoices choices(bytes);
      lines.push_back(actingLine(choices, id));
    }
    std::vector<std::string> replies;
    {
      RequestSession session(kRequestScene);
      for (const std::string& line : lines) session.send(line);
      replies = session.drain();
    }
    ASSERT_EQ(checkReplies(lines, replies), "");
    for (const std::string& reply : replies) {
      const json::Value value = *json::parse(reply);
      const json::Value* result = value.find("result");
      if (result == nullptr || result->find("method") == nullptr) continue;
      const json::Value& id = *value.find("id");
      if (!id.isNumber()) continue;
      const json::Value request = *json::parse(lines[static_cast<std::size_t>(id.asInt()) + 1]);
      ++acted[request.find("op")->asString()];
    }
  }
  for (const char* op : {"click", "type", "key", "scroll"}) {
    EXPECT_GT(acted[op], 0) << op << " never acted";
  }
}

// The checks themselves catch what they are there to catch.
TEST(MalformedLines, TheReplyChecksFindEachFault) {
  const std::vector<std::string> lines = {R"({"id":0e100,"op":"idle"})", "[1]"};
  EXPECT_EQ(checkReplies(lines, {R"({"id":0e100,"ok":false,"code":"x","message":"y"})"}), "");
  EXPECT_NE(checkReplies(lines, {}), "");
  EXPECT_NE(checkReplies(lines, {R"({"id":0,"ok":false,"code":"x","message":"y"})"}), "");
  EXPECT_NE(checkReplies(lines, {"{\"id\":0e100,\"ok\":false,\"code\":\"\xED\xB0\x80\","
                                 "\"message\":\"y\"}"}),
            "");
  EXPECT_NE(checkReplies(lines, {R"({"id":0e100,"ok":true})"}), "");
  EXPECT_NE(
      checkReplies(lines, {"{\"id\":0e100,\"ok\":false,\"code\":\"x\",\"message\":\"\x1F\"}"}), "");
  EXPECT_NE(checkReplies(lines, {R"({"id":0e100,"ok":false,"code":"x","mess)"}), "");
}

}  // namespace
}  // namespace drivane
