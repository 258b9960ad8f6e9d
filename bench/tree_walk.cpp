// The tree walk over a large window against the simulated desktop, next to the time the
// desktop itself takes to answer the same accessibility reads.
//
// The window holds 5,000 elements of which 300 are kept, arranged so that every element is
// visited before the 300th node exists: "KeptLast" puts the 300 buttons after 4,700 unnamed
// groups, "KeptSpread" spreads them through the tree with the last one last.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ax/ax_tree.h"
#include "ax/ax_windows.h"
#include "common/json.h"
#include "common/runtime.h"
#include "platform/sim/sim_platform.h"

namespace drivane {
namespace {

constexpr int kElements = 5000;
constexpr int kKept = 300;

json::Value group() {
  json::Object g;
  g.emplace_back("role", "AXGroup");
  g.emplace_back("frame", json::Array{10, 10, 50, 20});
  return json::Value(std::move(g));
}

json::Value button(int n) {
  json::Object b;
  b.emplace_back("role", "AXButton");
  b.emplace_back("title", "Button " + std::to_string(n));
  b.emplace_back("frame", json::Array{20, 30, 80, 24});
  return json::Value(std::move(b));
}

json::Value withChildren(json::Value parent, json::Array children) {
  parent.asObject().emplace_back("children", std::move(children));
  return parent;
}

// 50 sections of 93 unnamed groups (4,700 elements), then 300 buttons.
json::Array keptLast() {
  json::Array top;
  for (int s = 0; s < 50; ++s) top.push_back(withChildren(group(), json::Array(93, group())));
  for (int b = 0; b < kKept; ++b) top.push_back(button(b));
  return top;
}

// 50 sections of 99 children, every section ending with 6 buttons spread through it.
json::Array keptSpread() {
  json::Array top;
  int made = 0;
  for (int s = 0; s < 50; ++s) {
    json::Array children;
    for (int c = 0; c < 99; ++c) {
      children.push_back((c % 16 == 14 && c < 90) || c == 98 ? button(made++) : group());
    }
    top.push_back(withChildren(group(), std::move(children)));
  }
  if (made != kKept) std::abort();
  return top;
}

std::string scene(json::Array children) {
  json::Object window;
  window.emplace_back("id", 11);
  window.emplace_back("frame", json::Array{100, 50, 1200, 800});
  window.emplace_back("children", std::move(children));
  json::Object app;
  app.emplace_back("pid", 7);
  app.emplace_back("windows", json::Array{json::Value(std::move(window))});
  json::Object root;
  root.emplace_back("apps", json::Array{json::Value(std::move(app))});
  return *json::serialize(json::Value(std::move(root)));
}

// Counts the accessibility requests, to check that the baseline asks exactly what the walk
// asks. Used once per benchmark, outside the timed loop.
class CountingAccessibility : public platform::Accessibility {
 public:
  explicit CountingAccessibility(platform::Accessibility& inner) : inner_(inner) {}
  std::int64_t batches = 0, actionReads = 0, reads = 0;

  bool isProcessTrusted() override { return inner_.isProcessTrusted(); }
  void promptForTrust() override { inner_.promptForTrust(); }
  platform::Element applicationElement(std::int32_t pid) override {
    return inner_.applicationElement(pid);
  }
  platform::AXResult copyAttributeValue(const platform::Element& e, const std::string& a) override {
    ++reads;
    return inner_.copyAttributeValue(e, a);
  }
  platform::AXResult copyMultipleAttributeValues(const platform::Element& e,
                                                 const std::vector<std::string>& a) override {
    ++batches;
    return inner_.copyMultipleAttributeValues(e, a);
  }
  platform::AXResult copyActionNames(const platform::Element& e) override {
    ++actionReads;
    return inner_.copyActionNames(e);
  }
  platform::AXFlagResult isAttributeSettable(const platform::Element& e,
                                             const std::string& a) override {
    return inner_.isAttributeSettable(e, a);
  }
  std::int32_t setAttributeValue(const platform::Element& e, const std::string& a,
                                 const platform::Value& v) override {
    return inner_.setAttributeValue(e, a, v);
  }
  std::int32_t performAction(const platform::Element& e, const std::string& a) override {
    return inner_.performAction(e, a);
  }
  platform::AXWindowIdResult windowId(const platform::Element& w) override {
    return inner_.windowId(w);
  }

 private:
  platform::Accessibility& inner_;
};

class CountingPlatform : public platform::Platform {
 public:
  explicit CountingPlatform(std::unique_ptr<platform::Platform> inner)
      : inner_(std::move(inner)), ax_(inner_->accessibility()) {}
  platform::Accessibility& accessibility() override { return ax_; }
  platform::InputEvents& input() override { return inner_->input(); }
  platform::WindowServer& windowServer() override { return inner_->windowServer(); }
  platform::Keyboard& keyboard() override { return inner_->keyboard(); }
  platform::Workspace& workspace() override { return inner_->workspace(); }
  platform::Clock& clock() override { return inner_->clock(); }
  CountingAccessibility& counts() { return ax_; }

 private:
  std::unique_ptr<platform::Platform> inner_;
  CountingAccessibility ax_;
};

// The platform's share alone: the walk's requests in the walk's order (one batch, one action
// read, one children read per element; the tree is shallower than the depth limit and the
// cap is met only at the last element), with nothing done with the answers.
std::int64_t platformOnly(const AXWin& window) {
  static const std::vector<std::string> batch = {
      "AXRole",    "AXSubrole", "AXTitle",    "AXDescription", "AXValue",    "AXPlaceholderValue",
      "AXFocused", "AXEnabled", "AXSelected", "AXExpanded",    "AXPosition", "AXSize"};
  platform::Accessibility& ax = thePlatform().accessibility();
  std::vector<platform::Element> stack;
  auto push = [&](const platform::Element& parent) {
    platform::AXResult children = ax.copyAttributeValue(parent, "AXChildren");
    const auto* list = children.value ? children.value->get<platform::ValueArray>() : nullptr;
    if (list == nullptr) return;
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
      stack.push_back(*it->get<platform::Element>());
    }
  };
  push(window.element);
  std::int64_t visited = 0;
  while (!stack.empty()) {
    platform::Element element = std::move(stack.back());
    stack.pop_back();
    benchmark::DoNotOptimize(ax.copyMultipleAttributeValues(element, batch));
    benchmark::DoNotOptimize(ax.copyActionNames(element));
    push(element);
    ++visited;
  }
  return visited;
}

json::Array shape(int which) {
  return which == 0 ? keptLast() : keptSpread();
}
const char* shapeName(int which) {
  return which == 0 ? "KeptLast" : "KeptSpread";
}

// Checks once that the walk keeps 300 of 5,000 and that both loops make the same requests.
bool sameRequests(const std::string& sceneText, std::string* why) {
  auto counting =
      std::make_unique<CountingPlatform>(platform::sim::SimPlatform::fromText(sceneText));
  CountingPlatform& platform = *counting;
  Runtime runtime(std::move(counting));
  Runtime::Scope scope(runtime);
  AXWin window = AXWindows::list(7).at(0);
  CountingAccessibility& c = platform.counts();

  c.batches = c.actionReads = c.reads = 0;
  AXTreeResult result = AXTree::walk(window, 2, kKept);
  std::int64_t walk[3] = {c.batches, c.actionReads, c.reads};
  c.batches = c.actionReads = c.reads = 0;
  std::int64_t visited = platformOnly(window);
  std::int64_t alone[3] = {c.batches, c.actionReads, c.reads};

  if (result.nodes.size() != kKept || visited != kElements || walk[0] != kElements ||
      walk[0] != alone[0] || walk[1] != alone[1] || walk[2] != alone[2]) {
    *why = "nodes " + std::to_string(result.nodes.size()) + ", visited " + std::to_string(visited) +
           ", batches " + std::to_string(walk[0]) + "/" + std::to_string(alone[0]) +
           ", action reads " + std::to_string(walk[1]) + "/" + std::to_string(alone[1]) +
           ", reads " + std::to_string(walk[2]) + "/" + std::to_string(alone[2]);
    return false;
  }
  return true;
}

template <bool kWalk>
void run(benchmark::State& state) {
  const std::string text = scene(shape(static_cast<int>(state.range(0))));
  state.SetLabel(shapeName(static_cast<int>(state.range(0))));
  std::string why;
  if (!sameRequests(text, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  Runtime runtime(platform::sim::SimPlatform::fromText(text));
  Runtime::Scope scope(runtime);
  AXWin window = AXWindows::list(7).at(0);
  for (auto _ : state) {
    if constexpr (kWalk) {
      benchmark::DoNotOptimize(AXTree::walk(window, 2, kKept));
    } else {
      benchmark::DoNotOptimize(platformOnly(window));
    }
  }
  // Time per visited element, next to the time per walk.
  state.counters["per_element"] = benchmark::Counter(
      kElements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TreeWalk(benchmark::State& state) {
  run<true>(state);
}
void BM_PlatformReadsOnly(benchmark::State& state) {
  run<false>(state);
}

BENCHMARK(BM_TreeWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatformReadsOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace drivane

BENCHMARK_MAIN();
