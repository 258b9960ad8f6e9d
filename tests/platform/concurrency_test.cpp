// Given the threads the server has (a worker, a reader releasing held input, platform threads
// delivering completions), the desktop stays consistent. Meant to be run under ThreadSanitizer
// as well; it does not depend on timing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sim/demo_scene.h"
#include "platform/sim/sim_platform.h"

namespace drivane::platform::sim {
namespace {

TEST(Concurrency, TheReaderPostsWhileTheWorkerReadsChangesAndCaptures) {
  SimOptions options;
  options.virtualClock = false;  // completions on the desktop's own thread
  auto sim = SimPlatform::fromText(demoScene(), options);
  constexpr int kRounds = 200;

  std::thread reader([&] {
    InputEvent release;
    release.type = EventType::LeftMouseUp;
    for (int i = 0; i < kRounds; ++i) {
      release.location = {static_cast<double>(i), 1};
      sim->input().postToSession(release);
    }
  });

  std::atomic<int> completions{0};
  auto done = sim->clock().makeSignal();
  Accessibility& ax = sim->accessibility();
  Element doc = sim->element("doc");
  for (int i = 0; i < kRounds; ++i) {
    ax.copyMultipleAttributeValues(doc, {"AXRole", "AXValue", "AXPosition", "AXSize"});
    ax.copyAttributeValue(ax.applicationElement(501), "AXWindows");
    if (i % 20 == 0) {
      sim->applyPatch(R"([{"op": "replace", "path": "/apps/0/windows/0/frame",
                           "value": [120, 80, 900, 640]}])");
      sim->windowServer().captureWindow(11, 10, 10, [&](auto, auto) {
        ++completions;
        done->notify();
      });
      sim->workspace().openApplication("/Applications/Palette.app", {}, [&](OpenResult) {
        ++completions;
        done->notify();
      });
    }
  }
  reader.join();
  for (int i = 0; i < 2 * kRounds / 20; ++i) {
    ASSERT_TRUE(done->waitUntil(sim->clock().now() + 60)) << "completion " << i;
  }
  EXPECT_EQ(completions.load(), 2 * kRounds / 20);
  EXPECT_EQ(sim->events("event").size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(sim->input().pointerLocation(), (Point{kRounds - 1, 1}));
}

}  // namespace
}  // namespace drivane::platform::sim
