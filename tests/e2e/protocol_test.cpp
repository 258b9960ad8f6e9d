// The real program over pipes: framing, ids, dropped lines, ordering, cancel, end of input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "support/child_process.h"

namespace drivane {
namespace {

using testing::ChildProcess;

std::string unknownOp(const std::string& idText, const std::string& op) {
  return R"({"id":)" + idText + R"(,"ok":false,"code":"bad_request","message":"Unknown op: )" + op +
         R"("})";
}

json::Value parsed(const std::optional<std::string>& line) {
  EXPECT_TRUE(line) << "no reply line";
  if (!line) return json::Value();
  std::optional<json::Value> value = json::parse(*line);
  EXPECT_TRUE(value && value->isObject()) << *line;
  return value.value_or(json::Value());
}

// Ends the input and checks that the process exits with 0 having written nothing more, on
// either stream.
void expectCleanEnd(ChildProcess& child) {
  child.closeStdin();
  EXPECT_EQ(child.readRemainingStdout(), "");
  EXPECT_TRUE(child.wait().exitedWith(0)) << child.wait();
  EXPECT_EQ(child.stderrText(true), "") << "the serving process logs nothing";
}

TEST(Protocol, EchoesEveryKindOfIdUnchanged) {
  ChildProcess child = ChildProcess::serve();
  const char* kIds[] = {"7",
                        "-12",
                        R"("a-1")",
                        R"("")",
                        "null",
                        "true",
                        "false",
                        "2.5",
                        "[1,\"two\",[null]]",
                        R"({"k":{"n":[false]}})",
                        R"("« line\nbreak »")"};
  for (const char* id : kIds) {
    ASSERT_TRUE(child.writeLine(std::string(R"({"op":"idle","id":)") + id + "}"));
  }
  for (const char* id : kIds) {
    SCOPED_TRACE(id);
    json::Value reply = parsed(child.readLine());
    ASSERT_TRUE(reply.isObject());
    EXPECT_EQ(*reply.find("id"), *json::parse(id));
    EXPECT_EQ(reply.find("id")->type(), json::parse(id)->type());
    EXPECT_EQ(*reply.find("ok"), json::Value(true));
    const json::Value* result = reply.find("result");
    ASSERT_TRUE(result && result->isObject());
    ASSERT_EQ(result->asObject().size(), 1u);
    EXPECT_EQ(result->find("seconds")->type(), json::Value::Type::Double);
  }
  expectCleanEnd(child);
}

TEST(Protocol, DropsLinesThatAreNotRequests) {
  ChildProcess child = ChildProcess::serve();
  // Given an empty line, text, a list, scalars, objects without an id, a cancel without id and
  // requests with a raw control character inside a string,
  const char* kDropped[] = {"",
                            "not json",
                            "[1,2]",
                            R"({"op":"idle"})",
                            "null",
                            "3",
                            R"({"op":"cancel"})",
                            R"({"id":1)",
                            "{}",
                            "\t  ",
                            "{\"id\":\"\x1F\",\"op\":\"idle\"}",
                            "{\"id\":\"0123456789abcdef\x1A\",\"op\":\"idle\"}",
                            "{\"id\":1,\"op\":\"idle\x19\"}"};
  for (const char* line : kDropped) ASSERT_TRUE(child.writeLine(line));
  ASSERT_TRUE(child.writeLine(R"({"id":"after","op":"zzz"})"));
  // then the next request is the first answer.
  EXPECT_EQ(child.readLine(), unknownOp(R"("after")", "zzz"));
  expectCleanEnd(child);
}

TEST(Protocol, AnswersUnknownOperations) {
  ChildProcess child = ChildProcess::serve();
  struct Case {
    const char* request;
    std::string reply;
  };
  const Case kCases[] = {
      {R"({"id":1})", unknownOp("1", "")},
      {R"({"id":2,"op":5})", unknownOp("2", "")},
      {R"({"id":3,"op":""})", unknownOp("3", "")},
      {R"({"id":4,"op":"HELLO"})", unknownOp("4", "HELLO")},
      {R"({"id":5,"op":"Cancel"})", unknownOp("5", "Cancel")},
      {R"({"id":6,"op":"idle "})", unknownOp("6", "idle ")},
      // The message keeps the name as received: escaped line break, « » as UTF-8.
      {R"({"id":7,"op":"a\nb « c »"})", unknownOp("7", "a\\nb \xC2\xAB c \xC2\xBB")},
      {R"({"id":8,"op":"a\u00abb"})", unknownOp("8",
                                                "a\xC2\xAB"
                                                "b")},
  };
  for (const Case& c : kCases) ASSERT_TRUE(child.writeLine(c.request));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(child.readLine(), c.reply);
  }
  expectCleanEnd(child);
}

TEST(Protocol, SplitsLinesWhereverTheBytesBreak) {
  ChildProcess child = ChildProcess::serve();
  // Given a CR LF line, a request in pieces and a last cancel without LF,
  ASSERT_TRUE(child.write("{\"id\":1,\"op\":\"x\"}\r\n"));
  ASSERT_TRUE(child.write(R"(  {"id":2,)"));
  ASSERT_TRUE(child.write(R"("op":"y"}  )"
                          "\n"));
  EXPECT_EQ(child.readLine(), unknownOp("1", "x"));
  EXPECT_EQ(child.readLine(), unknownOp("2", "y"));
  // then the cancel is still a line, answered before the exit.
  ASSERT_TRUE(child.write(R"({"id":3,"op":"cancel"})"));
  child.closeStdin();
  EXPECT_EQ(child.readLine(), R"({"id":3,"ok":true,"result":{}})");
  EXPECT_EQ(child.readRemainingStdout(), "");
  EXPECT_TRUE(child.wait().exitedWith(0));
}

TEST(Protocol, HandlesAMegabyteLine) {
  ChildProcess child = ChildProcess::serve();
  // A megabyte id must come back whole, in one line.
  std::string id = "\"" + std::string(1 << 20, 'x') + "\"";
  ASSERT_TRUE(child.writeLine(R"({"op":"idle","pad":")" + std::string(1 << 20, 'y') + R"(","id":)" +
                              id + "}"));
  ASSERT_TRUE(child.writeLine(R"({"id":2,"op":"q"})"));
  std::optional<std::string> line = child.readLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(*parsed(line).find("id"), *json::parse(id));
  EXPECT_EQ(child.readLine(), unknownOp("2", "q"));
  expectCleanEnd(child);
}

TEST(Protocol, CancelWithNothingRunningIsAnsweredAndChangesNothing) {
  ChildProcess child = ChildProcess::serve();
  ASSERT_TRUE(child.writeLine(R"({"id":"c","op":"cancel","extra":1})"));
  EXPECT_EQ(child.readLine(), R"({"id":"c","ok":true,"result":{}})");
  ASSERT_TRUE(child.writeLine(R"({"id":2,"op":"idle"})"));
  json::Value reply = parsed(child.readLine());
  EXPECT_EQ(*reply.find("id"), json::Value(2));
  EXPECT_EQ(*reply.find("ok"), json::Value(true));
  expectCleanEnd(child);
}

TEST(Protocol, RepliesInOrderWhileCancelsOvertakeTheQueue) {
  ChildProcess child = ChildProcess::serve();
  // Given thousands of queued requests with cancels among them, sent in one go,
  constexpr int kRequests = 3000;
  std::string batch;
  for (int id = 0; id < kRequests; ++id) {
    batch += R"({"id":)" + std::to_string(id) + R"(,"op":"idle"})" + "\n";
    if (id % 1000 == 500)
      batch += R"({"id":"cancel-)" + std::to_string(id) +
               R"(","op":"cancel"})"
               "\n";
  }
  ASSERT_TRUE(child.write(batch));
  // then every request gets one whole reply, queued ones in the order sent, and each cancel
  // an empty success wherever it lands.
  int nextId = 0;
  int cancels = 0;
  while (nextId < kRequests) {
    json::Value reply = parsed(child.readLine());
    ASSERT_TRUE(reply.isObject());
    const json::Value& id = *reply.find("id");
    EXPECT_EQ(*reply.find("ok"), json::Value(true));
    if (id.isString()) {
      EXPECT_EQ(*reply.find("result"), json::Value(json::Object{}));
      ++cancels;
    } else {
      ASSERT_EQ(id, json::Value(nextId));
      ++nextId;
    }
  }
  while (cancels < 3) {
    json::Value reply = parsed(child.readLine());
    ASSERT_TRUE(reply.isObject());
    EXPECT_TRUE(reply.find("id")->isString());
    ++cancels;
  }
  expectCleanEnd(child);
}

TEST(Protocol, EndOfInputExitsAtOnceAbandoningQueuedRequests) {
  ChildProcess child = ChildProcess::serve();
  constexpr int kRequests = 20000;
  std::string batch;
  for (int id = 0; id < kRequests; ++id) {
    batch += R"({"id":)" + std::to_string(id) + R"(,"op":"idle"})" + "\n";
  }
  ASSERT_TRUE(child.write(batch));
  child.closeStdin();
  // Whatever was answered before the end is whole and in order; the process exits with 0.
  std::string rest = child.readRemainingStdout(30);
  EXPECT_TRUE(child.wait().exitedWith(0)) << child.wait();
  std::size_t start = 0;
  int expected = 0;
  for (std::size_t lf; (lf = rest.find('\n', start)) != std::string::npos; start = lf + 1) {
    json::Value reply = parsed(rest.substr(start, lf - start));
    ASSERT_TRUE(reply.isObject());
    ASSERT_EQ(*reply.find("id"), json::Value(expected++));
  }
  EXPECT_EQ(start, rest.size()) << "a cut line";
  EXPECT_LE(expected, kRequests);
}

// A reply larger than the pipe, to a host that reads slowly and closes its end of the input
// once the reply has begun to arrive: the line is finished, whole and valid, however long the
// host takes while it keeps reading, and then the process exits with 0.
TEST(Protocol, AReplyBegunAtTheEndOfInputIsFinishedForAHostStillReading) {
  struct Case {
    std::size_t idBytes;
    std::size_t bytesPerRead;
    double pause;  // seconds after each read: what the pipe does not hold takes over 1 s
  };
  for (const Case& c : {Case{100'000, 4096, 0.15}, Case{3'000'000, 128 * 1024, 0.04}}) {
    SCOPED_TRACE(std::to_string(c.idBytes) + "-byte id");
    ChildProcess child = ChildProcess::serve();
    const std::string id = "\"" + std::string(c.idBytes, 'x') + "\"";
    ASSERT_TRUE(child.writeLine(R"({"op":"idle","id":)" + id + "}"));
    std::string got = child.readStdoutSlowly(c.bytesPerRead, c.pause, c.bytesPerRead);
    ASSERT_FALSE(got.empty()) << "no reply began";
    child.closeStdin();
    got += child.readStdoutSlowly(c.bytesPerRead, c.pause);
    EXPECT_TRUE(child.wait().exitedWith(0)) << child.wait();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.find('\n'), got.size() - 1) << "a cut line: " << got.size() << " bytes";
    const json::Value reply = parsed(got.substr(0, got.size() - 1));
    ASSERT_TRUE(reply.isObject());
    EXPECT_EQ(*reply.find("id"), *json::parse(id));
  }
}

// A host that closes its input and stops reading in the middle of a reply does not keep the
// process: it exits with 0 a short while after the last byte was taken.
TEST(Protocol, AHostThatStopsReadingDoesNotKeepTheProcessAtTheEndOfInput) {
  ChildProcess child = ChildProcess::serve();
  ASSERT_TRUE(child.writeLine(R"({"op":"idle","id":")" + std::string(1'000'000, 'x') + "\"}"));
  ASSERT_FALSE(child.readStdoutSlowly(4096, 0, 4096).empty()) << "no reply began";
  child.closeStdin();
  const auto start = std::chrono::steady_clock::now();
  while (!child.hasEnded() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(child.hasEnded()) << "still running 20 s after the host stopped reading";
  EXPECT_TRUE(child.wait().exitedWith(0)) << child.wait();
}

// A desktop whose one window takes seconds to capture: a snapshot with its image holds the
// worker that long (a cancel does not shorten a capture), long enough for the test to act
// while it runs.
class SlowCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_ = ::testing::TempDir() + "slow_capture_" + std::to_string(::getpid()) + ".json";
    std::ofstream(scene_) << R"({"apps": [{"pid": 42, "bundleId": "com.example.Notes",
        "active": true, "windows": [{"id": 7, "title": "Notes", "captureDelay": 3,
        "children": [{"role": "AXButton", "title": "OK", "frame": [10, 10, 80, 24]}]}]}]})";
    child_.emplace(ChildProcess::serve({{"DRIVANE_SCENE", scene_}}));
    ASSERT_TRUE(child_->writeLine(
        R"({"id":"probe","op":"snapshot","app":{"mac":"com.example.Notes"},"image":false})"));
    json::Value probe = parsed(child_->readLine());
    ASSERT_TRUE(probe.isObject());
    if (*probe.find("ok") != json::Value(true)) {
      GTEST_SKIP() << "snapshot is not available: " << *json::serialize(probe);
    }
  }
  void TearDown() override { std::remove(scene_.c_str()); }

  static constexpr const char* kSlowSnapshot =
      R"({"id":"snap","op":"snapshot","app":{"mac":"com.example.Notes"}})";
  std::string scene_;
  std::optional<ChildProcess> child_;
};

TEST_F(SlowCapture, CancelIsAnsweredWhileARequestRuns) {
  ChildProcess& child = *child_;
  // Given a running snapshot and a request queued behind it,
  ASSERT_TRUE(child.writeLine(kSlowSnapshot));
  ASSERT_TRUE(child.writeLine(R"({"id":"next","op":"idle"})"));
  ASSERT_TRUE(child.writeLine(R"({"id":"c","op":"cancel"})"));
  // then the cancel overtakes both, the capture finishes anyway, and the queue runs on.
  EXPECT_EQ(child.readLine(), R"({"id":"c","ok":true,"result":{}})");
  json::Value snap = parsed(child.readLine(30));
  ASSERT_TRUE(snap.isObject());
  EXPECT_EQ(*snap.find("id"), json::Value("snap"));
  EXPECT_EQ(*snap.find("ok"), json::Value(true));
  json::Value next = parsed(child.readLine());
  ASSERT_TRUE(next.isObject());
  EXPECT_EQ(*next.find("id"), json::Value("next"));
  EXPECT_EQ(*next.find("ok"), json::Value(true));
  expectCleanEnd(child);
}

TEST_F(SlowCapture, EndOfInputExitsWithoutAnsweringTheRunningRequest) {
  ChildProcess& child = *child_;
  ASSERT_TRUE(child.writeLine(kSlowSnapshot));
  ASSERT_TRUE(child.writeLine(R"({"id":"queued","op":"idle"})"));
  child.closeStdin();
  EXPECT_TRUE(child.wait().exitedWith(0)) << child.wait();
  EXPECT_EQ(child.readRemainingStdout(), "") << "neither request is answered";
  EXPECT_EQ(child.stderrText(true), "");
}

}  // namespace
}  // namespace drivane
