// The program's own work in each action, against a window whose snapshot holds 300 nodes: target
// resolution with the freshness checks, the accessibility request or the synthesised events.
// The desktop runs on the virtual clock, so the pauses (8 ms per event, 0.15 s before a pointer
// click) take no time. Every platform call goes through a wrapper that adds up the time spent
// inside the simulated desktop; the program's own work is the rest. Each iteration is timed on
// its own; the counters are medians over the iterations: `total_us` (the action as called),
// `desktop_us` (inside the desktop) and `own_us` (the difference, per iteration).
//
// Run: bench_actions --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/args.h"
#include "common/json.h"
#include "common/runtime.h"
#include "platform/ax_names.h"
#include "platform/forwarding_platform.h"
#include "platform/sim/sim_platform.h"
#include "server/ops.h"

namespace drivane {
namespace {

json::Value element(const char* role, json::Object keys, json::Array frame) {
  keys.emplace_back("role", role);
  keys.emplace_back("frame", std::move(frame));
  return json::Value(std::move(keys));
}

// A form of 60 rows of five controls each (a label, a text field, a check box, a pop-up and a
// button): 300 nodes in the snapshot. The first row's field takes selected text, the second's
// only keystrokes.
std::string scene() {
  json::Array rows;
  for (int i = 0; i < 60; ++i) {
    const int y = 10 + i * 12;
    json::Object field{{"id", "field" + std::to_string(i)}, {"value", ""}};
    if (i == 1) field.emplace_back("settable", json::Array{"AXFocused", "AXValue"});
    json::Array controls{
        element("AXStaticText", {{"value", "Setting " + std::to_string(i)}}, {10, y, 150, 10}),
        element("AXTextField", std::move(field), {170, y, 300, 10}),
        element("AXCheckBox",
                {{"id", "check" + std::to_string(i)}, {"title", "Enabled"}, {"value", 0}},
                {480, y, 90, 10}),
        element("AXPopUpButton", {{"title", "Mode"}, {"value", "Automatic"}}, {580, y, 150, 10}),
        element("AXButton", {{"title", "Reset"}}, {740, y, 80, 10}),
    };
    json::Value group = element("AXGroup", {}, {0, y, 1000, 12});
    group.asObject().emplace_back("children", std::move(controls));
    rows.push_back(std::move(group));
  }
  json::Object window{{"id", 11},
                      {"title", "Form"},
                      {"frame", json::Array{40, 60, 1000, 740}},
                      {"children", std::move(rows)}};
  json::Object app{{"pid", 501},
                   {"bundleId", "com.example.Form"},
                   {"active", true},
                   {"focusedElement", "field1"},
                   {"windows", json::Array{json::Value(std::move(window))}}};
  json::Object root{{"apps", json::Array{json::Value(std::move(app))}}};
  return *json::serialize(json::Value(std::move(root)));
}

// Time spent inside the platform's calls, added up.
struct Stopwatch {
  double seconds = 0;
  template <typename F>
  auto operator()(F f) {
    auto start = std::chrono::steady_clock::now();
    struct Add {
      Stopwatch& watch;
      std::chrono::steady_clock::time_point start;
      ~Add() {
        watch.seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
    } add{*this, start};
    return f();
  }
};

using platform::AXFlagResult;
using platform::AXResult;
using platform::AXWindowIdResult;
using platform::Element;

class TimedAccessibility : public platform::ForwardingAccessibility {
 public:
  TimedAccessibility(platform::Accessibility& target, Stopwatch& watch)
      : ForwardingAccessibility(target), w_(watch) {}
  bool isProcessTrusted() override {
    return w_([&] { return target().isProcessTrusted(); });
  }
  Element applicationElement(std::int32_t pid) override {
    return w_([&] { return target().applicationElement(pid); });
  }
  AXResult copyAttributeValue(const Element& e, const std::string& a) override {
    return w_([&] { return target().copyAttributeValue(e, a); });
  }
  AXResult copyMultipleAttributeValues(const Element& e,
                                       const std::vector<std::string>& a) override {
    return w_([&] { return target().copyMultipleAttributeValues(e, a); });
  }
  AXResult copyActionNames(const Element& e) override {
    return w_([&] { return target().copyActionNames(e); });
  }
  AXFlagResult isAttributeSettable(const Element& e, const std::string& a) override {
    return w_([&] { return target().isAttributeSettable(e, a); });
  }
  std::int32_t setAttributeValue(const Element& e, const std::string& a,
                                 const platform::Value& v) override {
    return w_([&] { return target().setAttributeValue(e, a, v); });
  }
  std::int32_t performAction(const Element& e, const std::string& a) override {
    return w_([&] { return target().performAction(e, a); });
  }
  AXWindowIdResult windowId(const Element& e) override {
    return w_([&] { return target().windowId(e); });
  }

 private:
  Stopwatch& w_;
};

class TimedInput : public platform::ForwardingInputEvents {
 public:
  TimedInput(platform::InputEvents& target, Stopwatch& watch)
      : ForwardingInputEvents(target), w_(watch) {}
  void postToSession(const platform::InputEvent& e) override {
    w_([&] { target().postToSession(e); });
  }
  void postToProcess(std::int32_t pid, const platform::InputEvent& e) override {
    w_([&] { target().postToProcess(pid, e); });
  }
  std::optional<platform::Point> pointerLocation() override {
    return w_([&] { return target().pointerLocation(); });
  }
  double secondsSinceLastInput() override {
    return w_([&] { return target().secondsSinceLastInput(); });
  }

 private:
  Stopwatch& w_;
};

class TimedWindowServer : public platform::ForwardingWindowServer {
 public:
  TimedWindowServer(platform::WindowServer& target, Stopwatch& watch)
      : ForwardingWindowServer(target), w_(watch) {}
  std::optional<std::vector<platform::WindowInfo>> onScreenWindows() override {
    return w_([&] { return target().onScreenWindows(); });
  }
  std::optional<platform::Value> sessionDictionary() override {
    return w_([&] { return target().sessionDictionary(); });
  }
  bool mainDisplayAsleep() override {
    return w_([&] { return target().mainDisplayAsleep(); });
  }

 private:
  Stopwatch& w_;
};

class TimedKeyboard : public platform::ForwardingKeyboard {
 public:
  TimedKeyboard(platform::Keyboard& target, Stopwatch& watch)
      : ForwardingKeyboard(target), w_(watch) {}
  std::shared_ptr<const platform::KeyLayout> currentLayout() override {
    return w_([&] { return target().currentLayout(); });
  }
  bool secureInputEnabled() override {
    return w_([&] { return target().secureInputEnabled(); });
  }

 private:
  Stopwatch& w_;
};

class TimedWorkspace : public platform::ForwardingWorkspace {
 public:
  TimedWorkspace(platform::Workspace& target, Stopwatch& watch)
      : ForwardingWorkspace(target), w_(watch) {}
  std::vector<platform::RunningApplication> runningApplications() override {
    return w_([&] { return target().runningApplications(); });
  }

 private:
  Stopwatch& w_;
};

// The clock's pauses are the virtual clock moving, which is the desktop's work too.
class TimedClock : public platform::Clock {
 public:
  TimedClock(platform::Clock& target, Stopwatch& watch) : target_(target), w_(watch) {}
  double now() override {
    return w_([&] { return target_.now(); });
  }
  void sleepFor(double seconds) override {
    w_([&] { target_.sleepFor(seconds); });
  }
  std::shared_ptr<platform::Signal> makeSignal() override { return target_.makeSignal(); }

 private:
  platform::Clock& target_;
  Stopwatch& w_;
};

class TimedPlatform : public platform::ForwardingPlatform {
 public:
  TimedPlatform(std::unique_ptr<platform::Platform> target, Stopwatch& watch)
      : ForwardingPlatform(std::move(target)), clock_(ForwardingPlatform::clock(), watch) {
    replaceAccessibility<TimedAccessibility>(watch);
    replaceInput<TimedInput>(watch);
    replaceWindowServer<TimedWindowServer>(watch);
    replaceKeyboard<TimedKeyboard>(watch);
    replaceWorkspace<TimedWorkspace>(watch);
  }
  platform::Clock& clock() override { return clock_; }

 private:
  TimedClock clock_;
};

Args request(json::Object object) {
  object.emplace_back("app", json::Object{{"mac", "com.example.Form"}});
  return Args(std::move(object));
}

// The desktop on the virtual clock, with one snapshot taken.
struct Desktop {
  Desktop() {
    platform::sim::SimOptions options;
    options.source.label = "<bench scene>";
    auto platform = platform::sim::SimPlatform::fromText(scene(), options);
    sim = platform.get();
    runtime =
        std::make_unique<Runtime>(std::make_unique<TimedPlatform>(std::move(platform), watch));
    scope = std::make_unique<Runtime::Scope>(*runtime);
    json::Object reply = Ops::dispatch("snapshot", request({{"image", false}}));
    nodes = json::Value(reply).find("nodes")->asArray().size();
    if (nodes != 300) std::abort();
  }
  // Empties a field between iterations, outside the timed part.
  void clear(const char* id) {
    runtime->platform().accessibility().setAttributeValue(
        sim->element(id), platform::kAXValueAttribute, platform::Value(std::string()));
    sim->clearEvents();
  }
  Stopwatch watch;
  platform::sim::SimPlatform* sim = nullptr;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<Runtime::Scope> scope;
  std::size_t nodes = 0;
};

double median(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void timed(benchmark::State& state, const std::string& op, const Args& args,
           const std::function<void(Desktop&)>& between) {
  Desktop desktop;
  std::vector<double> total, inDesktop, own;
  std::string method;
  for (auto _ : state) {
    desktop.watch.seconds = 0;
    auto start = std::chrono::steady_clock::now();
    json::Object reply = Ops::dispatch(op, args);
    auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(took);
    total.push_back(took * 1e6);
    inDesktop.push_back(desktop.watch.seconds * 1e6);
    own.push_back((took - desktop.watch.seconds) * 1e6);
    method = reply.front().second.asString();
    between(desktop);
  }
  state.counters["total_us"] = median(total);
  state.counters["desktop_us"] = median(inDesktop);
  state.counters["own_us"] = median(own);
  state.counters["nodes"] = static_cast<double>(desktop.nodes);
  state.SetLabel(op + " by " + method);
}

// The nodes of each row, in order: label, field, check box, pop-up, button; so e2 is the first
// row's field, e3 its check box, e7 the second row's field.

// e3 is the first row's check box: a single left click presses it through accessibility.
void BM_ClickPress(benchmark::State& state) {
  timed(state, "click", request({{"snapshotId", "s1"}, {"ref", "e3"}}),
        [](Desktop& d) { d.sim->clearEvents(); });
}

// A double click on the same check box goes through the pointer: user-quiet check, raise,
// cover test, a move and two clicks.
void BM_ClickPointer(benchmark::State& state) {
  timed(state, "click", request({{"snapshotId", "s1"}, {"ref", "e3"}, {"count", 2}}),
        [](Desktop& d) { d.sim->clearEvents(); });
}

// Ten characters set as the selected text of the first row's field (e2).
void BM_TypeSelectedText(benchmark::State& state) {
  timed(state, "type", request({{"snapshotId", "s1"}, {"ref", "e2"}, {"text", "0123456789"}}),
        [](Desktop& d) { d.clear("field0"); });
}

// 100 characters as keystrokes into the second row's field (e7), which takes no selected text.
void BM_TypeKeystrokes100(benchmark::State& state) {
  timed(state, "type",
        request({{"snapshotId", "s1"}, {"ref", "e7"}, {"text", std::string(100, 'x')}}),
        [](Desktop& d) { d.clear("field1"); });
}

void BM_KeyWithModifiers(benchmark::State& state) {
  timed(state, "key", request({{"key", "k"}, {"modifiers", json::Array{"cmd", "shift"}}}),
        [](Desktop& d) { d.sim->clearEvents(); });
}

void BM_Scroll(benchmark::State& state) {
  timed(state, "scroll", request({{"snapshotId", "s1"}, {"ref", "e2"}, {"dy", 3}}),
        [](Desktop& d) { d.sim->clearEvents(); });
}

BENCHMARK(BM_ClickPress)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClickPointer)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeSelectedText)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeKeystrokes100)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyWithModifiers)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scroll)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace drivane

BENCHMARK_MAIN();
