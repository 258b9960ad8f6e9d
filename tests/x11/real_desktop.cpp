/*
 * Gates tests on an environment variable, ends processes by pid, exchanges JSON lines with the
 * serving program, and runs an X11 platform inside the test process. SetUp builds the platform,
 * then the runtime around it, then a scope on that runtime, so the window, element and capture
 * helpers work only between SetUp and TearDown. Window lookups begin a new request first, and find
 * builds on them, so both read the application afresh.
 */
#include "x11/real_desktop.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "ax/ax_tree.h"
#include "ax/ax_windows.h"
#include "launch/entry.h"
#include "platform/platform_factory.h"

namespace drivane::testing {

bool onTestDesktop() {
  const char* up = std::getenv("DRIVANE_TEST_DESKTOP");
  return up != nullptr && std::string(up) == "1";
}

// Signal 0 delivers nothing and only checks that the pid can be signalled.
bool signalable(std::int32_t pid) {
  return pid > 0 && ::kill(pid, 0) == 0;
}

void stopProcess(std::int32_t pid) {
  // To kill(), zero or a negative pid means a process group or more, which could include the test
  // run itself.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (signalable(pid) && std::chrono::steady_clock::now() < deadline) {
    // A child of the test stays a zombie until it is reaped.
    ::waitpid(pid, nullptr, WNOHANG);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (signalable(pid)) ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, WNOHANG);
}

json::Value requestOn(ChildProcess& helper, const std::string& line, double timeoutSeconds) {
  // EXPECT, not ASSERT: gtest's fatal assertions return without a value, which this function
  // cannot do.
  EXPECT_TRUE(helper.writeLine(line));
  std::optional<std::string> reply = helper.readLine(timeoutSeconds);
  EXPECT_TRUE(reply) << "no reply to " << line << "\n" << helper.stderrText();
  if (!reply) return json::Value();
  std::optional<json::Value> parsed = json::parse(*reply);
  EXPECT_TRUE(parsed) << *reply;
  return parsed ? *parsed : json::Value();
}

Captured captureOf(platform::WindowServer& server, std::uint32_t id) {
  std::promise<Captured> done;
  std::future<Captured> result = done.get_future();
  // The completion writes into a local promise by reference, so this function must not return
  // before it has run; get() blocks until then.
  server.captureWindow(id, 1, 1, [&done](auto image, auto error) {
    done.set_value({std::move(image), std::move(error), std::this_thread::get_id()});
  });
  return result.get();
}

RealDesktopFixture::RealDesktopFixture(std::vector<std::string> needed)
    : needed_(std::move(needed)) {}

void RealDesktopFixture::SetUp() {
  if (!onTestDesktop()) GTEST_SKIP() << kNoTestDesktop;
  apps_ = desktopApps();
  for (const std::string& app : needed_) {
    // A failure here leaves runtime_ null; gtest then skips the test body but still runs TearDown,
    // where resetting null pointers does nothing.
    ASSERT_TRUE(apps_.count(app)) << "the desktop script starts " << app;
  }
  Entry::Environment environment = Entry::readEnvironment();
  environment[platform::kDesktopVariable] = "x11";
  runtime_ = std::make_unique<Runtime>(platform::createPlatform(environment));
  scope_ = std::make_unique<Runtime::Scope>(*runtime_);
}

void RealDesktopFixture::TearDown() {
  // The scope refers to the runtime, so it goes first.
  scope_.reset();
  runtime_.reset();
}

std::optional<AXWin> RealDesktopFixture::firstWindow(std::int32_t pid) {
  next();
  std::vector<AXWin> windows = AXWindows::list(pid);
  if (windows.empty()) return std::nullopt;
  return windows.front();
}

AXWin RealDesktopFixture::window(std::int32_t pid) {
  std::optional<AXWin> win = firstWindow(pid);
  EXPECT_TRUE(win) << "no window of " << pid;
  return win.value_or(AXWin{});
}

std::optional<platform::Element> RealDesktopFixture::find(std::int32_t pid, const std::string& role,
                                                          const std::string& name,
                                                          const std::string& value) {
  AXWin win = window(pid);
  // The walk is capped at 300 nodes; an element beyond them is not found.
  AXTreeResult tree = AXTree::walk(win, 1.0, 300);
  for (const json::Value& node : tree.nodes) {
    if (node.find("role")->asString() != role) continue;
    if (!name.empty() && node.find("name")->asString() != name) continue;
    const json::Value* shown = node.find("value");
    // With value "entry", a node with no value or a non-string one is passed over; with an empty
    // value it still matches.
    if (!value.empty() && (shown == nullptr || !shown->isString() || shown->asString() != value)) {
      continue;
    }
    bool disabled = false;
    for (const json::Value& state : node.find("states")->asArray()) {
      disabled = disabled || state.asString() == "disabled";
    }
    if (disabled) continue;
    return tree.refs.at(node.find("ref")->asString());
  }
  return std::nullopt;
}

platform::SharedImage RealDesktopFixture::capture(std::uint32_t id) {
  return captureOf(desktop().windowServer(), id).image;
}

}  // namespace drivane::testing
