#include "server/server.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "server/cancel_flag.h"
#include "server/write_all.h"

namespace drivane {
namespace {

using testing::ServerHarness;

// The reader loop on a pipe the test writes request bytes into.
class ServerLoop : public ::testing::Test {
 protected:
  ServerLoop() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    requests_ = fds[1];
    reader_ = std::thread([in = fds[0]] {
      Server::run(in);
      ::close(in);
    });
  }
  ~ServerLoop() override {
    endInput();
    harness_.input().open();
  }

  void send(std::string_view bytes) { ASSERT_TRUE(writeAll(requests_, bytes)); }
  // Closes the input and waits for the reader loop to return.
  void endInput() {
    if (requests_ >= 0) ::close(requests_);
    requests_ = -1;
    if (reader_.joinable()) reader_.join();
  }

  ServerHarness harness_;
  int requests_ = -1;
  std::thread reader_;
};

TEST_F(ServerLoop, DropsLinesThatAreNotRequestsAndAnswersTheRest) {
  // Given lines that are not JSON objects with an "id", each followed by a request,
  const char* kDropped[] = {
      "",
      "   ",
      "not json",
      "[1,2]",
      R"("text")",
      "42",
      "null",
      R"({"id":1)",
      "{} {}",
      R"({"op":"idle"})",
      R"({"op":"cancel"})",
      "\xFF\xFE",
      R"({"ID":1,"op":"idle"})",
  };
  int id = 0;
  for (const char* line : kDropped) {
    send(std::string(line) + "\n");
    send(R"({"id":)" + std::to_string(++id) + R"(,"op":"nope"})" + "\n");
  }
  // then only the requests are answered, in order.
  for (int expected = 1; expected <= id; ++expected) {
    SCOPED_TRACE(kDropped[expected - 1]);
    EXPECT_EQ(harness_.nextReply(),
              R"({"id":)" + std::to_string(expected) +
                  R"(,"ok":false,"code":"bad_request","message":"Unknown op: nope"})");
  }
}

TEST_F(ServerLoop, AnswersObjectsWithAnIdWhateverTheirOp) {
  struct Case {
    const char* line;
    const char* reply;
  };
  const Case kCases[] = {
      {R"({"id":1})", R"({"id":1,"ok":false,"code":"bad_request","message":"Unknown op: "})"},
      {R"({"id":2,"op":5})",
       R"({"id":2,"ok":false,"code":"bad_request","message":"Unknown op: "})"},
      {R"({"id":3,"op":null})",
       R"({"id":3,"ok":false,"code":"bad_request","message":"Unknown op: "})"},
      {R"({"id":4,"op":"Cancel"})",
       R"({"id":4,"ok":false,"code":"bad_request","message":"Unknown op: Cancel"})"},
      {R"({"id":null,"op":"HELLO"})",
       R"({"id":null,"ok":false,"code":"bad_request","message":"Unknown op: HELLO"})"},
      {R"(  {"op":"idle","id":"a-1","extra":[1]}  )",
       R"({"id":"a-1","ok":true,"result":{"seconds":0.0}})"},
  };
  for (const Case& c : kCases) send(std::string(c.line) + "\n");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(harness_.nextReply(), std::string(c.reply));
  }
}

TEST_F(ServerLoop, SplitsLinesWhereverTheBytesBreak) {
  // Given a request in pieces, a CR LF line, a line of a megabyte and a last line without LF,
  send(R"({"id":1,)");
  send(R"("op":"idle"})");
  send("\n{\"id\":2,\"op\":\"idle\"}\r\n");
  std::string big = R"({"id":3,"op":"idle","pad":")" + std::string(1 << 20, 'x') + "\"}\n";
  std::thread bigWriter([&] { send(big); });
  bigWriter.join();
  send(R"({"id":4,"op":"idle"})");
  endInput();
  // then each is one request.
  for (int id = 1; id <= 4; ++id) {
    EXPECT_EQ(harness_.nextReply(),
              R"({"id":)" + std::to_string(id) + R"(,"ok":true,"result":{"seconds":0.0}})");
  }
}

TEST_F(ServerLoop, CancelOvertakesTheRunningRequestAndOnlyAffectsIt) {
  // Given a request that runs until released, and one queued behind it,
  harness_.input().close();
  send(R"({"id":1,"op":"idle"})"
       "\n"
       R"({"id":2,"op":"idle"})"
       "\n");
  harness_.input().waitEntered(1);
  // a cancel is answered at once, before either,
  send(R"({"id":"c","op":"cancel"})"
       "\n");
  EXPECT_EQ(harness_.nextReply(), R"({"id":"c","ok":true,"result":{}})");
  EXPECT_TRUE(cancelFlag().isSet());
  // the desktop hears it while the request still waits on it (so that it can stop waiting),
  EXPECT_EQ(harness_.platform().cancelsHeard(), 1);
  // and once released they reply in order: the running one saw the cancel, the next did not.
  harness_.input().open();
  EXPECT_EQ(harness_.nextReply(), R"({"id":1,"ok":true,"result":{"seconds":0.0}})");
  EXPECT_EQ(harness_.nextReply(), R"({"id":2,"ok":true,"result":{"seconds":0.0}})");
  EXPECT_EQ(harness_.input().cancelSeen(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(cancelFlag().isSet());
}

TEST_F(ServerLoop, RepliesInArrivalOrder) {
  std::string batch;
  for (int id = 0; id < 200; ++id) {
    batch +=
        R"({"id":)" + std::to_string(id) + (id % 3 ? R"(,"op":"idle"})" : R"(,"op":"x"})") + "\n";
  }
  send(batch);
  for (int id = 0; id < 200; ++id) {
    std::optional<std::string> line = harness_.nextReply();
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line)->find("id")->asInt(), id);
  }
  // Each queued request told the desktop it was beginning.
  EXPECT_EQ(harness_.platform().requestsBegun(), 200);
}

TEST_F(ServerLoop, ReturnsAtEndOfInputWithoutWaitingForTheRunningRequest) {
  harness_.input().close();
  send(R"({"id":1,"op":"idle"})"
       "\n");
  harness_.input().waitEntered(1);
  send(R"({"id":2,"op":"idle"})");
  // The reader returns while request 1 still runs and request 2 waits.
  endInput();
  EXPECT_EQ(harness_.unterminated(), "");
}

TEST_F(ServerLoop, ReadsOnWhenASignalInterruptsTheWaitForInput) {
  // Given a handler installed without SA_RESTART, so that a signal makes the waiting read
  // fail with EINTR, and signals sent to the reader while it waits,
  struct sigaction action = {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  struct sigaction previous = {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  for (int i = 0; i < 10; ++i) {
    ::pthread_kill(reader_.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // then the reader is still there to take the next request.
  send(R"({"id":1,"op":"idle"})"
       "\n");
  std::optional<std::string> reply = harness_.nextReply(5);
  ::sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(reply) << "the reader stopped at the interrupted read";
  EXPECT_EQ(json::parse(*reply)->find("id")->asInt(), 1);
}

TEST(ServerRequests, EachFailureBecomesOneErrorReply) {
  struct Case {
    const char* name;
    std::function<void()> failure;
    const char* reply;
  };
  const Case kCases[] = {
      {"helper error",
       [] {
         throw fail("user_active",
                    "The user is using the mouse or keyboard: try again in a few seconds.");
       },
       R"({"id":1,"ok":false,"code":"user_active","message":"The user is using the mouse or keyboard: try again in a few seconds."})"},
      {"cancelled", [] { cancelFlag().check(); },
       R"({"id":1,"ok":false,"code":"cancelled","message":"Stopped by the user."})"},
      {"other exception", [] { throw std::runtime_error("disk on fire"); },
       R"({"id":1,"ok":false,"code":"internal","message":"disk on fire"})"},
      {"not an exception", [] { throw 42; },
       R"({"id":1,"ok":false,"code":"internal","message":"Unexpected failure."})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ServerHarness harness;
    harness.input().setFailure(c.failure);
    // A cancel raised before the request does not reach it: the flag is cleared first.
    Server::handle(R"({"id":0,"op":"cancel"})");
    EXPECT_EQ(harness.nextReply(), R"({"id":0,"ok":true,"result":{}})");
    harness.input().close();
    Server::handle(R"({"id":1,"op":"idle"})");
    harness.input().waitEntered(1);
    if (std::string(c.name) == "cancelled") Server::handle(R"({"id":2,"op":"cancel"})");
    harness.input().open();
    if (std::string(c.name) == "cancelled") {
      EXPECT_EQ(harness.nextReply(), R"({"id":2,"ok":true,"result":{}})");
    }
    EXPECT_EQ(harness.nextReply(), std::string(c.reply));
    // The server goes on.
    harness.input().setFailure(nullptr);
    Server::handle(R"({"id":3,"op":"idle"})");
    EXPECT_EQ(harness.nextReply(), R"({"id":3,"ok":true,"result":{"seconds":0.0}})");
  }
}

TEST(CancelFlagTest, CheckFailsUntilClearedAndNeverClearsTheFlagItself) {
  CancelFlag flag;
  EXPECT_NO_THROW(flag.check());
  flag.set();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    try {
      flag.check();
      ADD_FAILURE() << "expected an error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e, fail("cancelled", "Stopped by the user."));
    }
    EXPECT_TRUE(flag.isSet());
  }
  flag.clear();
  EXPECT_NO_THROW(flag.check());
  EXPECT_FALSE(flag.isSet());
}

TEST(ServerRequests, CancelWithoutIdIsIgnoredEntirely) {
  ServerHarness harness;
  Server::handle(R"({"op":"cancel"})");
  EXPECT_FALSE(cancelFlag().isSet());
  Server::handle(R"({"id":1,"op":"cancel"})");
  EXPECT_TRUE(cancelFlag().isSet());
  EXPECT_EQ(harness.nextReply(), R"({"id":1,"ok":true,"result":{}})");
  EXPECT_EQ(harness.platform().requestsBegun(), 0) << "cancel is never queued";
}

}  // namespace
}  // namespace drivane
