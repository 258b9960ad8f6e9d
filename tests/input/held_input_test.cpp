// Held input under a cancel and at the end of input, arriving on the reader thread while the
// worker is between a down and its up: the releases are posted at once, both sets are empty
// afterwards, and the worker posts the up it owes, then stops at its next cancel check.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/helper_error.h"
#include "input/input.h"
#include "platform/forwarding_platform.h"
#include "server/cancel_flag.h"
#include "server/server.h"
#include "server/wire.h"
#include "support/error_of.h"
#include "support/posted_events.h"
#include "support/sim_fixture.h"

namespace drivane {
namespace {

using Lines = std::vector<std::string>;
using platform::EventType;
using platform::InputEvent;
using testing::posted;

// Runs `hook` on another thread, once, right after the event that `trigger` picks was
// posted, and waits for it: the reader thread arriving while the worker holds a button or key.
class Interrupting : public platform::ForwardingInputEvents {
 public:
  using Trigger = std::function<bool(const InputEvent&)>;
  Interrupting(platform::InputEvents& target, Trigger trigger, std::function<void()> hook)
      : ForwardingInputEvents(target), trigger_(std::move(trigger)), hook_(std::move(hook)) {}

  void postToSession(const InputEvent& event) override {
    ForwardingInputEvents::postToSession(event);
    maybeInterrupt(event);
  }
  void postToProcess(std::int32_t pid, const InputEvent& event) override {
    ForwardingInputEvents::postToProcess(pid, event);
    maybeInterrupt(event);
  }

 private:
  void maybeInterrupt(const InputEvent& event) {
    if (fired_ || !trigger_(event)) return;
    fired_ = true;
    std::thread reader([this] { hook_(); });
    reader.join();
  }
  Trigger trigger_;
  std::function<void()> hook_;
  bool fired_ = false;
};

class HeldInputTest : public testing::SimTest {
 protected:
  void TearDown() override {
    SimTest::TearDown();
    if (replies_ >= 0) ::close(replies_);
    if (writer_ >= 0) ::close(writer_);
  }

  // A desktop whose event posting calls `hook` from another thread after `trigger`'s event.
  void interruptAfter(Interrupting::Trigger trigger, std::function<void()> hook) {
    load(R"({"apps": [{"pid": 7, "windows": [{"id": 1}]}]})",
         [&](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
           auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
           forwarding->replaceInput<Interrupting>(std::move(trigger), std::move(hook));
           return std::unique_ptr<platform::Platform>(std::move(forwarding));
         });
    // Replies of "cancel" go to a pipe rather than the test's output.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    replies_ = fds[0];
    writer_ = fds[1];
    Runtime::current().component<WireOutput>().setFd(writer_);
  }

  // What the cancel request wrote.
  std::string replies() {
    ::close(writer_);
    writer_ = -1;
    std::string out;
    char chunk[4096];
    for (ssize_t n; (n = ::read(replies_, chunk, sizeof chunk)) > 0;) {
      out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
  }

  static void cancelRequest() { Server::handle(R"({"id":"c","op":"cancel"})"); }

  int replies_ = -1;
  int writer_ = -1;
};

using testing::errorOf;

const HelperError kCancelled = fail("cancelled", "Stopped by the user.");

TEST_F(HeldInputTest, ACancelInTheMiddleOfADoubleClickReleasesTheButtonAndStopsTheClick) {
  HeldInput::Held heldAtCancel;
  interruptAfter(
      [](const InputEvent& e) { return e.type == EventType::LeftMouseDown && e.clickState == 1; },
      [&] {
        heldAtCancel = Input::held().current();
        cancelRequest();
      });
  EXPECT_EQ(errorOf([] { Input::click({60, 40}, 0, 2); }), kCancelled);

  EXPECT_EQ(heldAtCancel.buttons, (std::set<std::uint32_t>{0}));
  // The release comes from the cancel at the pointer, the first click's own up follows, and
  // no second click starts.
  EXPECT_EQ(posted(sim()),
            (Lines{"session 5 button 0 state 0 at 60,40", "session 1 button 0 state 1 at 60,40",
                   "session 2 button 0 state 0 at 60,40", "session 2 button 0 state 1 at 60,40"}));
  EXPECT_TRUE(Input::held().current().buttons.empty());
  EXPECT_TRUE(Input::held().current().keys.empty());
  EXPECT_EQ(replies(), "{\"id\":\"c\",\"ok\":true,\"result\":{}}\n");
}

TEST_F(HeldInputTest, ACancelInTheMiddleOfALongTextReleasesItsKeyAndStopsTheText) {
  int downs = 0;
  interruptAfter([&](const InputEvent& e) { return e.type == EventType::KeyDown && ++downs == 3; },
                 cancelRequest);
  EXPECT_EQ(errorOf([] { Input::text(std::string(2000, 'z'), 7); }), kCancelled);

  EXPECT_EQ(posted(sim()),
            (Lines{"pid 7 10 key 0 flags 0x0 unit 122", "pid 7 11 key 0 flags 0x0 unit 122",
                   "pid 7 10 key 0 flags 0x0 unit 122", "pid 7 11 key 0 flags 0x0 unit 122",
                   "pid 7 10 key 0 flags 0x0 unit 122", "session 11 key 0 flags 0x0",
                   "pid 7 11 key 0 flags 0x0 unit 122"}));
  EXPECT_TRUE(Input::held().current().keys.empty());
}

TEST_F(HeldInputTest, ACancelDuringAKeystrokeReleasesTheKey) {
  interruptAfter([](const InputEvent& e) { return e.type == EventType::KeyDown; }, cancelRequest);
  Input::key(36, 0x100000, 7);  // no cancel check follows the down: the keystroke completes
  EXPECT_EQ(posted(sim()), (Lines{"pid 7 10 key 36 flags 0x100000", "session 11 key 36 flags 0x0",
                                  "pid 7 11 key 36 flags 0x100000"}));
  EXPECT_TRUE(Input::held().current().keys.empty());
}

TEST_F(HeldInputTest, TheEndOfInputReleasesWhatIsHeldBeforeTheReaderReturns) {
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  bool readerDone = false;
  int downs = 0;
  interruptAfter([&](const InputEvent& e) { return e.type == EventType::KeyDown && ++downs == 2; },
                 [&] {
                   // The host closes its end: the reader loop sees the end of input.
                   ::close(input[1]);
                   Server::run(input[0]);
                   readerDone = true;
                 });
  Input::text("xyz", 7);
  ::close(input[0]);

  EXPECT_TRUE(readerDone);
  // The release came before the reader's return, between the second down and its up. (The
  // process exits there; only a test runtime lets the worker finish the text.)
  EXPECT_EQ(posted(sim()),
            (Lines{"pid 7 10 key 0 flags 0x0 unit 120", "pid 7 11 key 0 flags 0x0 unit 120",
                   "pid 7 10 key 0 flags 0x0 unit 121", "session 11 key 0 flags 0x0",
                   "pid 7 11 key 0 flags 0x0 unit 121", "pid 7 10 key 0 flags 0x0 unit 122",
                   "pid 7 11 key 0 flags 0x0 unit 122"}));
  EXPECT_TRUE(Input::held().current().keys.empty());
}

}  // namespace
}  // namespace drivane
