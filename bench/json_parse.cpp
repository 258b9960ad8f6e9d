// Speed of the JSON module on the texts the program reads: request lines, and a large scene of
// 20,000 elements (about 2.4 MB) with integer and fractional frames, titles and values; and on
// what it writes: that tree as one reply line, and a reply holding a long document text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "common/json.h"
#include "common/json_line.h"

namespace drivane {
namespace {

// Adjacent raw strings join into one, so the array holds three requests. Their indexes are the
// benchmark's arguments: a request added here also needs a wider range at the registration.
const char* const kRequests[] = {
    R"({"id":1,"op":"idle"})",
    R"({"id":"req-4711","op":"click","snapshotId":"s3","ref":"e12","x":412.5,"y":88.25,)"
    R"("app":{"mac":"com.apple.TextEdit"},"button":"left","count":1,"ignorePids":[311,312]})",
    R"({"id":17,"op":"status","apps":[{"key":"editor","app":{"mac":"com.apple.TextEdit"}},)"
    R"({"key":"mail","app":{"mac":"com.apple.mail","path":"/System/Applications/Mail.app"}},)"
    R"({"key":"notes","app":{"path":"/System/Applications/Notes.app"}}]})",
};

// The remainders of n vary the shape but keep it repeatable: n = 15 gives an AXButton with value
// 3.75, frame [25, 35, 80.5, 24] and enabled true.
json::Value element(int n) {
  json::Object e;
  e.emplace_back("role", n % 3 == 0 ? "AXButton" : "AXStaticText");
  e.emplace_back("title", "Élément n° " + std::to_string(n));
  if (n % 5 == 0) e.emplace_back("value", 0.25 * n);
  e.emplace_back("frame", json::Array{10 + n % 700, 20 + n % 500, 80.5, 24});
  e.emplace_back("enabled", n % 7 != 0);
  return json::Value(std::move(e));
}

// Builds from the inside out, since each finished part is moved into its parent. The number s *
// 100 + c runs from 0 to 19,999 without repeats; the 200 groups come on top.
std::string largeScene() {
  json::Array sections;
  for (int s = 0; s < 200; ++s) {
    json::Array children;
    for (int c = 0; c < 100; ++c) children.push_back(element(s * 100 + c));
    json::Object section;
    section.emplace_back("role", "AXGroup");
    section.emplace_back("children", std::move(children));
    sections.push_back(json::Value(std::move(section)));
  }
  json::Object window;
  window.emplace_back("id", 11);
  window.emplace_back("title", "Report – draft 3");
  window.emplace_back("frame", json::Array{100, 50, 1200, 800});
  window.emplace_back("children", std::move(sections));
  json::Object app;
  app.emplace_back("pid", 7);
  app.emplace_back("bundleId", "com.example.editor");
  app.emplace_back("windows", json::Array{json::Value(std::move(window))});
  json::Object root;
  root.emplace_back("apps", json::Array{json::Value(std::move(app))});
  return *json::serialize(json::Value(std::move(root)));
}

void BM_ParseRequest(benchmark::State& state) {
  // Copied before the loop, so that building the string is not timed.
  const std::string line = kRequests[state.range(0)];
  for (auto _ : state) {
    // The value dies at the end of each pass, so the measured time includes freeing the parsed
    // tree.
    auto value = json::parse(line);
    // A failed parse ends the run, because its time would pass for a fast result.
    if (!value) std::abort();
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
// Both ends are included: arguments 0, 1 and 2.
BENCHMARK(BM_ParseRequest)->DenseRange(0, 2);

void BM_ParseLargeScene(benchmark::State& state) {
  const std::string text = largeScene();
  for (auto _ : state) {
    auto value = json::parse(text);
    if (!value) std::abort();
    benchmark::DoNotOptimize(value);
  }
  // The size of one text, next to the throughput computed from all iterations.
  state.counters["bytes"] = static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLargeScene)->Unit(benchmark::kMillisecond);

// Writing a reply line (`json::Line`, as the wire does) of the large tree: keys, short strings
// and numbers.
void BM_WriteLargeScene(benchmark::State& state) {
  const json::Value value = *json::parse(largeScene());
  json::Line line;
  for (auto _ : state) {
    if (!line.assign(value)) std::abort();
    benchmark::DoNotOptimize(line.pieces().data());
  }
  state.counters["bytes"] = static_cast<double>(line.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_WriteLargeScene)->Unit(benchmark::kMillisecond);

// Writing a reply that holds one long text (a document's value of 1 MB, prose with a line
// break every 80 characters and a quoted word now and then): the string scan dominates.
void BM_WriteLongText(benchmark::State& state) {
  std::string text;
  while (text.size() < (1u << 20)) {
    text += "Le rapport \"final\" est prêt à être relu, page après page, sans hâte aucune.\n";
  }
  json::Object result;
  result.emplace_back("value", text);
  json::Object reply;
  reply.emplace_back("id", 1);
  reply.emplace_back("ok", true);
  reply.emplace_back("result", std::move(result));
  const json::Value value(std::move(reply));
  json::Line line;
  for (auto _ : state) {
    if (!line.assign(value)) std::abort();
    benchmark::DoNotOptimize(line.pieces().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteLongText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace drivane

BENCHMARK_MAIN();
