// A whole snapshot as the host gets it: window choice, tree walk, capture, scaling, PNG
// encoding, Base64 and the reply line written through the wire, for a 1280 x 800 window of
// real pixels (A_widgets_1280x800.png) at backing scale 1 with a tree of about 300 nodes.
//
// The demo cases take a snapshot of the built-in demo desktop's text editor window (no picture:
// the desktop draws it from its elements, 900 x 640 points at backing scale 2, halved to 800
// pixels wide as examples/sessions/snapshot.jsonl asks): BM_DemoWindowSnapshot as it is, whose
// drawing the desktop keeps between snapshots, and BM_DemoWindowRedrawn with the document's text
// changed before every snapshot, so that the window is drawn anew each time.
//
// Run: bench_snapshot --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/args.h"
#include "common/json.h"
#include "common/runtime.h"
#include "platform/ax_names.h"
#include "platform/sim/demo_scene.h"
#include "platform/sim/sim_platform.h"
#include "server/wire.h"
#include "snapshot/snapshot_op.h"

namespace drivane {
namespace {

json::Value element(const char* role, json::Object keys, json::Array frame) {
  keys.emplace_back("role", role);
  keys.emplace_back("frame", std::move(frame));
  return json::Value(std::move(keys));
}

json::Value withChildren(json::Value parent, json::Array children) {
  parent.asObject().emplace_back("children", std::move(children));
  return parent;
}

// A settings-like window: a toolbar, a sidebar list, a form of labelled controls and a status
// bar, every kept element with a name or a value and a frame.
json::Array windowContents() {
  json::Array toolbar;
  for (int i = 0; i < 12; ++i) {
    toolbar.push_back(
        element("AXButton", {{"title", "Tool " + std::to_string(i)}}, {8 + i * 40, 6, 32, 28}));
  }
  toolbar.push_back(element("AXTextField",
                            {{"subrole", "AXSearchField"}, {"placeholder", "Search"}},
                            {1000, 6, 260, 28}));

  json::Array rows;
  for (int i = 0; i < 100; ++i) {
    json::Value text = element("AXStaticText", {{"value", "Item number " + std::to_string(i)}},
                               {12, 44 + i * 7, 200, 7});
    rows.push_back(
        withChildren(element("AXRow", {{"selected", i == 3}}, {8, 44 + i * 7, 220, 7}), {text}));
  }

  json::Array form;
  for (int i = 0; i < 36; ++i) {
    const int y = 44 + i * 20;
    json::Array controls{
        element("AXStaticText", {{"value", "Setting " + std::to_string(i)}}, {250, y, 150, 18}),
        element("AXTextField", {{"value", "value " + std::to_string(i * 7)}, {"focused", i == 0}},
                {410, y, 300, 18}),
        element("AXCheckBox", {{"title", "Enabled"}, {"value", i % 2 == 0}}, {720, y, 90, 18}),
        element("AXPopUpButton", {{"title", "Mode"}, {"value", "Automatic"}}, {820, y, 150, 18}),
        element("AXButton", {{"title", "Reset"}, {"enabled", i % 5 != 0}}, {980, y, 80, 18}),
    };
    form.push_back(withChildren(element("AXGroup", {}, {240, y, 1030, 20}), std::move(controls)));
  }

  json::Array status;
  for (int i = 0; i < 4; ++i) {
    status.push_back(element("AXStaticText", {{"value", "Status " + std::to_string(i)}},
                             {8 + i * 200, 780, 190, 16}));
  }

  return {
      withChildren(element("AXToolbar", {}, {0, 0, 1280, 40}), std::move(toolbar)),
      withChildren(element("AXScrollArea", {}, {0, 40, 232, 736}),
                   {withChildren(element("AXOutline", {}, {0, 40, 232, 736}), std::move(rows))}),
      withChildren(element("AXScrollArea", {}, {236, 40, 1044, 736}), std::move(form)),
      withChildren(element("AXGroup", {}, {0, 776, 1280, 24}), std::move(status)),
  };
}

std::string scene() {
  json::Object window{{"id", 11},
                      {"title", "Widgets"},
                      {"frame", json::Array{40, 60, 1280, 800}},
                      {"picture", std::string(DRIVANE_BENCH_IMAGES) + "/A_widgets_1280x800.png"},
                      {"children", windowContents()}};
  json::Object app{{"pid", 501},
                   {"bundleId", "com.example.Widgets"},
                   {"active", true},
                   {"windows", json::Array{json::Value(std::move(window))}}};
  json::Object screen{{"frame", json::Array{0, 0, 1920, 1200}}, {"scale", 1}};
  json::Object root{{"screens", json::Array{json::Value(std::move(screen))}},
                    {"apps", json::Array{json::Value(std::move(app))}}};
  return *json::serialize(json::Value(std::move(root)));
}

// The desktop as the serving program runs it (real clock, completions on another thread),
// with replies going to /dev/null.
struct Desktop {
  explicit Desktop(const std::string& text = scene()) {
    platform::sim::SimOptions options;
    options.virtualClock = false;
    options.source.label = "<bench scene>";
    auto made = platform::sim::SimPlatform::fromText(text, options);
    sim = made.get();
    runtime = std::make_unique<Runtime>(std::move(made));
    scope = std::make_unique<Runtime::Scope>(*runtime);
    devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0) std::abort();
    runtime->component<WireOutput>().setFd(devNull);
  }
  ~Desktop() {
    scope.reset();
    runtime.reset();
    ::close(devNull);
  }
  platform::sim::SimPlatform* sim = nullptr;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<Runtime::Scope> scope;
  int devNull = -1;
};

Args request(bool image) {
  return Args(json::Object{{"id", 1},
                           {"op", "snapshot"},
                           {"app", json::Object{{"mac", "com.example.Widgets"}}},
                           {"maxEdge", 1280},
                           {"image", image}});
}

void snapshot(benchmark::State& state, bool image) {
  Desktop desktop;
  const Args args = request(image);
  const json::Value id(1);
  std::size_t nodes = 0;
  std::size_t imageChars = 0;
  for (auto _ : state) {
    json::Object result = SnapshotOp::run(args);
    nodes = result[3].second.asArray().size();
    imageChars = image ? result.back().second.asString().size() : 0;
    Wire::reply(id, std::move(result));
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["imageBase64Chars"] = static_cast<double>(imageChars);
}

void BM_WholeSnapshot(benchmark::State& state) {
  snapshot(state, true);
}
void BM_SnapshotWithoutImage(benchmark::State& state) {
  snapshot(state, false);
}

void demoWindow(benchmark::State& state, bool redraw) {
  Desktop desktop{std::string(platform::sim::demoScene())};
  const Args args(json::Object{{"id", 1},
                               {"op", "snapshot"},
                               {"app", json::Object{{"mac", "com.example.TextEdit"}}},
                               {"maxEdge", 800}});
  const json::Value id(1);
  platform::Element document = desktop.sim->element("doc");
  const std::string text =
      "Shopping list\n- apples\n- bread\n- coffee\n\nCall Sam about the weekend.";
  std::size_t imageChars = 0;
  int round = 0;
  for (auto _ : state) {
    if (redraw) {
      // Text of the same length, so that every drawing does the same work.
      std::string changed = text;
      changed[0] = (++round % 2 == 0) ? 'S' : 's';
      desktop.sim->accessibility().setAttributeValue(document, platform::kAXValueAttribute,
                                                     platform::Value(changed));
    }
    json::Object result = SnapshotOp::run(args);
    imageChars = result.back().second.asString().size();
    Wire::reply(id, std::move(result));
  }
  state.counters["imageBase64Chars"] = static_cast<double>(imageChars);
}

void BM_DemoWindowSnapshot(benchmark::State& state) {
  demoWindow(state, false);
}
void BM_DemoWindowRedrawn(benchmark::State& state) {
  demoWindow(state, true);
}

BENCHMARK(BM_WholeSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnapshotWithoutImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoWindowSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoWindowRedrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace drivane

BENCHMARK_MAIN();
