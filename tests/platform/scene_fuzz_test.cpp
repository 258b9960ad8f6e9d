// Given damaged variants of the demo scene (truncated, bytes changed, values swapped for values
// of other types), loading either succeeds or throws a SceneError with a message; it never
// crashes, and a desktop that loads answers every call.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/platform_factory.h"
#include "platform/sim/demo_scene.h"
#include "platform/sim/json_patch.h"
#include "platform/sim/sim_platform.h"

namespace drivane::platform::sim {
namespace {

constexpr int kVariants = 400;

// Touches every area once, and walks every window's tree.
void exercise(SimPlatform& sim) {
  Accessibility& ax = sim.accessibility();
  for (const auto& app : sim.workspace().runningApplications()) {
    AXResult windows = ax.copyAttributeValue(ax.applicationElement(app.pid), "AXWindows");
    if (windows.error != kAXSuccess || !windows.value || !windows.value->is<ValueArray>()) continue;
    std::vector<std::pair<Element, int>> stack;
    for (const auto& w : *windows.value->get<ValueArray>()) {
      if (const Element* e = w.get<Element>()) stack.emplace_back(*e, 0);
    }
    int visited = 0;
    while (!stack.empty() && visited < 5000) {
      auto [element, depth] = stack.back();
      stack.pop_back();
      ++visited;
      ax.copyMultipleAttributeValues(element, {"AXRole", "AXTitle", "AXValue", "AXPosition"});
      ax.copyActionNames(element);
      ax.windowId(element);
      if (depth >= 40) continue;
      AXResult children = ax.copyAttributeValue(element, "AXChildren");
      if (children.value && children.value->is<ValueArray>()) {
        for (const auto& c : *children.value->get<ValueArray>()) {
          if (const Element* e = c.get<Element>()) stack.emplace_back(*e, depth + 1);
        }
      }
    }
  }
  if (auto list = sim.windowServer().onScreenWindows()) {
    for (const auto& info : *list) {
      if (info.number) sim.windowServer().captureWindowLegacy(*info.number);
    }
  }
  sim.workspace().listDirectory("/Applications");
  sim.keyboard().currentLayout();
}

json::Value randomValue(std::mt19937& random) {
  switch (random() % 8) {
    case 0:
      return json::Value();
    case 1:
      return json::Value(static_cast<long long>(random() % 2000) - 1000);
    case 2:
      return json::Value(-1.5e300);
    case 3:
      return json::Value("x");
    case 4:
      return json::Value(random() % 2 == 0);
    case 5:
      return json::Array{1, 2, 3, 4};
    case 6: {
      json::Object o;
      o.emplace_back("point", json::Array{1, 2});
      return json::Value(std::move(o));
    }
    default:
      return json::Value(json::Object{});
  }
}

// Every pointer into the document, so that one can be picked at random.
void pointers(const json::Value& v, const std::string& at, std::vector<std::string>& out) {
  out.push_back(at);
  if (v.isObject()) {
    for (const auto& [key, item] : v.asObject()) pointers(item, childPointer(at, key), out);
  } else if (v.isArray()) {
    for (std::size_t i = 0; i < v.asArray().size(); ++i) {
      pointers(v.asArray()[i], childPointer(at, i), out);
    }
  }
}

std::string mutate(const std::string& text, const json::Value& parsed,
                   const std::vector<std::string>& places, std::mt19937& random) {
  std::string out = text;
  switch (random() % 5) {
    case 0:  // truncated
      return out.substr(0, random() % out.size());
    case 1:  // a byte changed
      out[random() % out.size()] = static_cast<char>(random() % 256);
      return out;
    case 2: {  // a range deleted
      std::size_t at = random() % out.size();
      out.erase(at, random() % 40);
      return out;
    }
    case 3: {  // a range repeated
      std::size_t at = random() % out.size();
      out.insert(at, out.substr(at, random() % 60));
      return out;
    }
    default: {  // a value replaced by one of another type
      json::Value doc = parsed;
      const std::string& place = places[random() % places.size()];
      if (json::Value* target = resolvePointer(doc, place)) *target = randomValue(random);
      return json::serialize(doc).value_or("{}");
    }
  }
}

TEST(SceneFuzz, DamagedDemoScenesFailCleanly) {
  std::string demo(demoScene());
  json::Value parsed = *json::parse(demo);
  std::vector<std::string> places;
  pointers(parsed, "", places);
  std::mt19937 random(20240611);
  int loaded = 0, refused = 0;
  for (int i = 0; i < kVariants; ++i) {
    std::string variant = mutate(demo, parsed, places, random);
    SimOptions options;
    options.source.label = "variant";
    try {
      auto sim = SimPlatform::fromText(variant, options);
      exercise(*sim);
      ++loaded;
    } catch (const SceneError& error) {
      std::string message = error.what();
      EXPECT_EQ(message.rfind("variant:", 0), 0u) << message;
      EXPECT_GT(message.size(), std::string("variant: ").size()) << message;
      ++refused;
    }
  }
  // Both outcomes occur, so both paths were exercised.
  EXPECT_GT(loaded, 10);
  EXPECT_GT(refused, 10);
}

}  // namespace
}  // namespace drivane::platform::sim
