#include "server/wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "server/log.h"
#include "server/write_all.h"

namespace drivane {
namespace {

using testing::ServerHarness;

TEST(Wire, EchoesTheIdWithItsJsonType) {
  ServerHarness harness;
  // The id's JSON text as the host sends it, and as it must come back.
  const char* kIds[] = {
      "7",
      "-3",
      "0",
      R"("a-1")",
      R"("")",
      "null",
      "true",
      "false",
      "1.5",
      "-0.25",
      "[]",
      "{}",
      "[1,\"x\",null]",
      R"({"k":[1,{"n":false}],"a":"b"})",
      "18446744073709551615",
      R"("é « x » \n")",
  };
  for (const char* idText : kIds) {
    SCOPED_TRACE(idText);
    std::optional<json::Value> id = json::parse(idText);
    ASSERT_TRUE(id);
    Wire::reply(*id, {});
    std::optional<std::string> line = harness.nextReply();
    ASSERT_TRUE(line);
    std::optional<json::Value> reply = json::parse(*line);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->find("id")->type(), id->type());
    EXPECT_EQ(*reply->find("id"), *id);
    // Comparing the full text also fixes the key order and the absence of spaces: id 7 must give
    // {"id":7,"ok":true,"result":{}}.
    EXPECT_EQ(*line, R"({"id":)" + *json::serialize(*id) + R"(,"ok":true,"result":{}})");
  }
}

TEST(Wire, WritesCompactLinesWithRepliesAndErrorsSideBySide) {
  ServerHarness harness;
  Wire::reply(json::Value("r"), {{"seconds", 2.5}, {"list", json::Array{1, "two", nullptr}}});
  Wire::replyError(json::Value(3), fail("bad_request", "Missing app."));

  EXPECT_EQ(harness.nextReply(),
            R"({"id":"r","ok":true,"result":{"seconds":2.5,"list":[1,"two",null]}})");
  // Flat: code and message beside id and ok, no result.
  EXPECT_EQ(harness.nextReply(),
            R"({"id":3,"ok":false,"code":"bad_request","message":"Missing app."})");
}

TEST(Wire, EscapesLineBreaksAndKeepsNonAsciiAsUtf8) {
  ServerHarness harness;
  Wire::replyError(
      json::Value(1),
      fail("bad_request",
           "Unknown key « a\nb\r »: use a name (enter, tab, escape…) or one character."));

  std::optional<std::string> line = harness.nextReply();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->find('\n'), std::string::npos);
  EXPECT_EQ(line->find('\r'), std::string::npos);
  // The raw string holds a backslash and a letter, so this looks for the escaped form, not for
  // real line breaks.
  EXPECT_NE(line->find(R"(a\nb\r)"), std::string::npos);
  EXPECT_NE(line->find("\xC2\xAB a"), std::string::npos) << "« as its UTF-8 bytes";
  EXPECT_NE(line->find("\xC2\xBB:"), std::string::npos) << "» as its UTF-8 bytes";
  EXPECT_NE(line->find("escape\xE2\x80\xA6)"), std::string::npos) << "… as its UTF-8 bytes";
  EXPECT_EQ(line->find("\\u"), std::string::npos);
  // nextReply cuts at the first LF, so a raw LF inside the message would leave the rest of the
  // reply in this buffer.
  EXPECT_EQ(harness.unterminated(), "");
}

TEST(Wire, WritesNothingForAReplyWithoutJsonForm) {
  ServerHarness harness;
  // Given results holding a NaN and an infinity, deep inside,
  Wire::reply(json::Value(1), {{"a", "before"}, {"seconds", std::nan("")}});
  Wire::reply(
      json::Value(2),
      {{"list", json::Array{1, json::Object{{"x", std::numeric_limits<double>::infinity()}}}}});
  // Reply 3 is a marker: anything written for 1 or 2 would sit ahead of it in the pipe and be read
  // first.
  Wire::reply(json::Value(3), {});
  // then neither writes a byte: the next line is the next reply, whole.
  EXPECT_EQ(harness.nextReply(), R"({"id":3,"ok":true,"result":{}})");
}

TEST(Wire, ConcurrentRepliesNeverInterleave) {
  ServerHarness harness;
  // Lines far above the pipe's atomic write size, from several threads at once.
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      std::string filler(100000, static_cast<char>('a' + t));
      for (int i = 0; i < kPerThread; ++i) {
        // The id carries the thread number so the reader can tell which filler to expect: thread 2
        // at i = 7 sends 2007, and 2007 / 1000 gives 2, the letter 'c'. This needs kPerThread to
        // stay at or below 1000.
        Wire::reply(json::Value(t * 1000 + i), {{"filler", filler}});
      }
    });
  }
  std::set<std::int64_t> seen;
  for (int n = 0; n < kThreads * kPerThread; ++n) {
    std::optional<std::string> line = harness.nextReply();
    ASSERT_TRUE(line);
    std::optional<json::Value> reply = json::parse(*line);
    ASSERT_TRUE(reply) << "line " << n << " is not whole";
    std::int64_t id = reply->find("id")->asInt();
    const std::string& filler = reply->find("result")->find("filler")->asString();
    EXPECT_EQ(filler, std::string(100000, static_cast<char>('a' + id / 1000)));
    seen.insert(id);
  }
  // Joined only after the reading loop: the lines total about 20 MB, far more than the pipe holds,
  // so the writers block until they are read and an earlier join would hang.
  for (std::thread& writer : writers) writer.join();
  // A repeated id would make the set smaller than 200, so this shows that each reply arrived once.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(Wire, EachReplyLineIsOneWriteWithItsLineFeed) {
  // A packet socket keeps the boundary of every write, so each write arrives as a message of
  // its own: a reply written as the object and then the LF would arrive as two.
  ServerHarness harness;
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
  Runtime::current().component<WireOutput>().setFd(fds[0]);
  Wire::reply(json::Value(1),
              {{"imageBase64", json::Verbatim{std::string(30000, 'A')}}, {"after", "x"}});
  Wire::replyError(json::Value("e"), fail("bad_request", "Missing app."));
  // Restored before the assertions, which may leave the test early, so that WireOutput does not
  // keep a descriptor this test owns and closes.
  Runtime::current().component<WireOutput>().setFd(harness.replyWriter());
  const std::string expected[] = {
      R"({"id":1,"ok":true,"result":{"imageBase64":")" + std::string(30000, 'A') +
          R"(","after":"x"}})" + "\n",
      R"({"id":"e","ok":false,"code":"bad_request","message":"Missing app."})"
      "\n"};
  // 131072 bytes, well above the longest reply of a little over 30000: a packet socket drops
  // whatever part of a message does not fit the buffer.
  std::vector<char> buffer(1 << 17);
  for (const std::string& want : expected) {
    // Both replies were sent earlier on this thread, so a message must already be waiting.
    // MSG_DONTWAIT turns a missing one into a failure instead of a hang.
    ssize_t n = ::recv(fds[1], buffer.data(), buffer.size(), MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(n)), want);
  }
  // The sending end is still open here, so an empty queue gives -1 and not the 0 of a closed peer.
  EXPECT_LT(::recv(fds[1], buffer.data(), buffer.size(), MSG_DONTWAIT), 0) << "no more writes";
  ::close(fds[0]);
  ::close(fds[1]);
}

// A line longer than a pipe goes out in counted steps, so that the end of input can tell a host
// that still reads it: the first write up to 64 KiB, then 16 KiB each, across the pieces'
// borders, every byte in order and counted.
TEST(Wire, ALongLineIsWrittenInCountedSteps) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
  const std::string first(70000, 'a');
  const std::string second(30000, 'b');
  const std::string_view pieces[] = {first, "", second, "\n"};
  std::atomic<std::uint64_t> progress{5};
  ASSERT_TRUE(writeAll(fds[0], pieces, &progress));
  EXPECT_EQ(progress.load(), 5u + 100001u);
  std::vector<std::size_t> sizes;
  std::string joined;
  std::vector<char> buffer(1 << 17);
  for (ssize_t n; (n = ::recv(fds[1], buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0;) {
    sizes.push_back(static_cast<std::size_t>(n));
    joined.append(buffer.data(), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{65536, 16384, 16384, 1697}));
  EXPECT_EQ(joined, first + second + "\n");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(Log, WritesOnePrefixedLineToStandardError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Keeps the real standard error so it can be put back before any check reports a failure.
  int savedStderr = ::dup(2);
  ::dup2(fds[1], 2);
  Log::error("refusing to serve: not started by Velmora");
  Log::error("« x »");
  ::dup2(savedStderr, 2);
  ::close(savedStderr);
  ::close(fds[1]);
  std::string text;
  char chunk[256];
  // Reading stops at 0, which comes only once no write end is left. That is why descriptor 2 is
  // restored and fds[1] closed first.
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  ::close(fds[0]);
  EXPECT_EQ(text,
            "[drivane] refusing to serve: not started by Velmora\n"
            "[drivane] \xC2\xAB x \xC2\xBB\n");
}

}  // namespace
}  // namespace drivane
