/*
 * Builds a simulated desktop from scene text and makes a runtime around it the current one.
 * SimTest replaces a whole fixture on each load, so no desktop state carries over. The runtime
 * takes ownership of the platform, while a raw pointer stays behind for tests to reach the
 * simulator.
 */
#include "support/sim_fixture.h"

namespace drivane::testing {

SimFixture::SimFixture(std::string_view sceneJson, std::string label) {
  platform::sim::SimOptions options;
  options.source.label = std::move(label);
  options.source.folder = DRIVANE_TEST_DATA;
  auto sim = platform::sim::SimPlatform::fromText(sceneJson, std::move(options));
  // Taken before the move below empties `sim`.
  sim_ = sim.get();
  runtime_ = std::make_unique<Runtime>(std::move(sim));
  scope_ = std::make_unique<Runtime::Scope>(*runtime_);
}

SimFixture::SimFixture(std::string_view sceneJson, Wrapper wrap) {
  platform::sim::SimOptions options;
  options.source.label = "<test scene>";
  options.source.folder = DRIVANE_TEST_DATA;
  auto sim = platform::sim::SimPlatform::fromText(sceneJson, std::move(options));
  sim_ = sim.get();
  // The wrapper receives ownership, so sim() stays valid only while its result keeps the desktop
  // alive.
  runtime_ = std::make_unique<Runtime>(wrap(*sim_, std::move(sim)));
  scope_ = std::make_unique<Runtime::Scope>(*runtime_);
}

SimFixture::~SimFixture() {
  // The scope was built on *runtime_, so it ends first.
  scope_.reset();
  runtime_.reset();
}

void SimTest::load(std::string_view sceneJson) {
  fixture_.reset();  // the previous runtime goes first, so scopes nest properly
  fixture_ = std::make_unique<SimFixture>(sceneJson);
}

void SimTest::load(std::string_view sceneJson, SimFixture::Wrapper wrap) {
  fixture_.reset();
  fixture_ = std::make_unique<SimFixture>(sceneJson, std::move(wrap));
}

std::string toJson(const json::Value& value) {
  auto text = json::serialize(value);
  return text ? *text : "<no JSON form>";
}

}  // namespace drivane::testing
