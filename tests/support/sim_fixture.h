// Builds a simulated desktop from scene JSON text (see docs/sim-scene.md) on a virtual clock
// and installs it as the current runtime, so a test can drive the core against it:
//
//   class SnapshotTest : public drivane::testing::SimTest {};
//   TEST_F(SnapshotTest, Works) {
//     load(R"({"apps": [{"pid": 7, "bundleId": "a.b", "windows": [{"id": 3}]}]})");
//     EXPECT_EQ(sim().windowStack().front(), 3u);
//   }
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/runtime.h"
#include "platform/sim/sim_platform.h"

namespace drivane::testing {

class SimFixture {
 public:
  // Throws SceneError when the scene is bad (a test of a good scene then fails loudly).
  explicit SimFixture(std::string_view sceneJson, std::string label = "<test scene>");
  // Wraps the desktop before installing it, e.g. in a ForwardingPlatform that injects a fault.
  using Wrapper = std::function<std::unique_ptr<platform::Platform>(
      platform::sim::SimPlatform& sim, std::unique_ptr<platform::Platform> platform)>;
  SimFixture(std::string_view sceneJson, Wrapper wrap);
  ~SimFixture();

  platform::sim::SimPlatform& sim() { return *sim_; }
  Runtime& runtime() { return *runtime_; }

 private:
  platform::sim::SimPlatform* sim_ = nullptr;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Runtime::Scope> scope_;
};

// A gtest base: `load(scene)` builds a fresh desktop and runtime for the test.
class SimTest : public ::testing::Test {
 protected:
  void load(std::string_view sceneJson);
  // Installs what `wrap` makes of the desktop (a ForwardingPlatform with one fault, say).
  void load(std::string_view sceneJson, SimFixture::Wrapper wrap);
  platform::sim::SimPlatform& sim() { return fixture_->sim(); }
  Runtime& runtime() { return fixture_->runtime(); }
  platform::Platform& platform() { return fixture_->runtime().platform(); }

  // Shorthands over the event log and the scene.
  std::vector<json::Value> events(std::string_view kind) { return sim().events(kind); }
  void patch(std::string_view patchJson) { sim().applyPatch(patchJson); }
  // Moves the virtual clock, running what falls due.
  void advance(double seconds) { sim().advance(seconds); }

  void TearDown() override { fixture_.reset(); }

  std::unique_ptr<SimFixture> fixture_;
};

// Serialises a JSON value for messages and comparisons.
std::string toJson(const json::Value& value);

}  // namespace drivane::testing
