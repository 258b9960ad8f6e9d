#include "apps/launcher.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "apps/app_matcher.h"
#include "ax/ax_windows.h"
#include "common/answer_slot.h"
#include "common/helper_error.h"
#include "common/runtime.h"
#include "platform/ax_names.h"
#include "server/cancel_flag.h"
#include "system/system_state.h"

namespace drivane::Launcher {
namespace {

constexpr double kOpenWaitSeconds = 10.0;
constexpr double kWindowWaitSeconds = 10.0;
constexpr double kPollSeconds = 0.25;

// The innermost application bundle that contains `path`, which may be the path itself: the
// part before the last ".app/" of the path followed by a separator, with ".app". None when the
// path is inside no bundle. Selector paths come without a trailing separator (canonical form):
// without the one added here, a bundle inside another one would open the outer one.
std::optional<std::string> bundlePath(const std::string& path) {
  const std::string marker = ".app/";
  const std::size_t at = (path + "/").rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  return path.substr(0, at) + ".app";
}

// What to open: the bundle at (or around) the selector's path, else the application the system
// knows under the identifier. Whether a path exists is for the open to report.
std::string applicationURL(const AppMatch& match) {
  if (match.path) return bundlePath(*match.path).value_or(*match.path);
  if (match.bundleId) {
    if (std::optional<std::string> path =
            thePlatform().workspace().applicationPathForBundleIdentifier(*match.bundleId)) {
      return *path;
    }
  }
  throw fail("launch_failed", "This app is not installed on this Mac.");
}

// Restores every minimized window and brings the application to the front. The application
// may refuse either; the window wait tells what came of it.
void restoreAndActivate(std::int32_t pid) {
  platform::Accessibility& ax = thePlatform().accessibility();
  const platform::Element app = AXWindows::appElement(pid);
  for (const AXWin& window : AXWindows::list(pid)) {
    if (window.minimized) {
      ax.setAttributeValue(window.element, platform::kAXMinimizedAttribute,
                           platform::Number::boolean(false));
    }
  }
  ax.setAttributeValue(app, platform::kAXFrontmostAttribute, platform::Number::boolean(true));
}

// Asks the system to open the application and waits up to 10 s for its answer. A cancel does
// not shorten this wait. Returns the started (or already running) instance's pid.
std::int32_t open(const AppMatch& match) {
  const std::string url = applicationURL(match);
  platform::Platform& platform = thePlatform();
  // Until the system answers, neither an application nor an error.
  auto slot = AnswerSlot<platform::OpenResult>::make(platform.clock(), platform::OpenResult{});
  platform.workspace().openApplication(
      url, platform::OpenConfiguration{.activates = true, .createsNewApplicationInstance = false},
      [slot](platform::OpenResult result) { slot->answer(std::move(result)); });
  platform::OpenResult answer = slot->await(kOpenWaitSeconds);
  if (answer.application) return answer.application->pid;
  throw fail("launch_failed",
             "macOS could not open the app: " + answer.errorDescription.value_or("timeout") + ".");
}

// Polls for a window the instance can be driven in: the first attempt at once, one every
// 0.25 s, none starting at or after the 10 s deadline. A cancel ends the wait before the next
// attempt.
json::Object waitForWindow(std::int32_t pid) {
  platform::Clock& clock = thePlatform().clock();
  const double deadline = clock.now() + kWindowWaitSeconds;
  while (clock.now() < deadline) {
    cancelFlag().check();
    try {
      const AXWin window = AXWindows::target(pid, std::nullopt);
      return {{"pid", pid}, {"windowId", window.id}};
    } catch (const HelperError&) {
      // No window yet, only minimized ones, or an application that does not answer yet.
    }
    clock.sleepFor(kPollSeconds);
  }
  throw fail("no_window", "The app started but opened no window within 10 s.");
}

}  // namespace

json::Object launch(const Args& args) {
  SystemState::requireActionable();
  const AppMatch match = AppMatcher::parse(args.object("app"));
  std::optional<platform::RunningApplication> instance;
  try {
    instance = AppMatcher::pick(match);
  } catch (const HelperError& error) {
    // Not running: the application is opened instead.
    if (error.code() != "not_running") throw;
  }
  if (instance) {
    restoreAndActivate(instance->pid);
    return waitForWindow(instance->pid);
  }
  return waitForWindow(open(match));
}

}  // namespace drivane::Launcher
