// What the tests of the real private desktop of scripts/desktop.sh share: whether the run is
// inside it, the applications it started, waiting for an application to answer, ending
// processes a test started, one request to the serving program, one capture, and a fixture with
// the X11 platform started in this process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ax/ax_win.h"
#include "common/json.h"
#include "common/runtime.h"
#include "platform/platform.h"
#include "support/child_process.h"
#include "support/desktop_apps.h"
#include "support/eventually.h"

namespace drivane::testing {

// Whether the run is inside the private desktop (DRIVANE_TEST_DESKTOP=1).
bool onTestDesktop();
// Why a real-desktop test skips outside it.
inline constexpr const char* kNoTestDesktop =
    "no private X11 desktop: scripts/test.sh runs these tests inside scripts/desktop.sh";

// Whether a signal still reaches the process (a zombie counts).
bool signalable(std::int32_t pid);
// Ends a process a test started, by its pid, and waits for it to go: SIGTERM, then SIGKILL
// after five seconds; reaps it when it is a child of the test.
void stopProcess(std::int32_t pid);

// Sends one line to the serving program and returns its reply parsed; a null value (and a test
// failure) when none came or it was no JSON.
json::Value requestOn(ChildProcess& helper, const std::string& line, double timeoutSeconds = 30);

// One capture through the asynchronous path: its image or error, and the thread its completion
// ran on.
struct Captured {
  platform::SharedImage image;
  std::optional<platform::PlatformError> error;
  std::thread::id thread;
};
Captured captureOf(platform::WindowServer& server, std::uint32_t id);

// The X11 platform of the private desktop started in this process, in its own runtime, with the
// desktop script's applications. Skips outside the private desktop; fails when one of the
// applications a test needs is not running.
class RealDesktopFixture : public ::testing::Test {
 protected:
  explicit RealDesktopFixture(std::vector<std::string> needed = {"gtk3-widget-factory",
                                                                 "mousepad"});
  void SetUp() override;
  void TearDown() override;

  platform::Platform& desktop() { return runtime_->platform(); }
  std::int32_t factory() { return apps_["gtk3-widget-factory"]; }
  std::int32_t mousepad() { return apps_["mousepad"]; }
  // A new request: nothing read before stays.
  void next() { desktop().beginRequest(); }

  // The application's first window, none when it shows none (yet).
  std::optional<AXWin> firstWindow(std::int32_t pid);
  // The application's first window, which it must show.
  AXWin window(std::int32_t pid);
  // The first enabled element of the window's walk with this role and name (any name when
  // empty), and with this value when one is given.
  std::optional<platform::Element> find(std::int32_t pid, const std::string& role,
                                        const std::string& name, const std::string& value = "");
  // The window's picture as the capture path gives it.
  platform::SharedImage capture(std::uint32_t id);

  std::map<std::string, std::int32_t> apps_;

 private:
  std::vector<std::string> needed_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Runtime::Scope> scope_;
};

}  // namespace drivane::testing
