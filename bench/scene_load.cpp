// Loading a large scene into the simulated desktop: the time from scene text to a desktop that
// answers, and the memory the loaded desktop holds per element.
//
// The scene has one application with four windows of 25,000 elements each (100,000 in all):
// groups of 99 controls (static texts, buttons, text fields with a placeholder, check boxes),
// every control with a frame, one in 99 with a scene id. `BM_ParseOnly` parses the same text
// into JSON values and builds nothing: the share of the load that is reading the text.
//
// Memory is counted by replacing the global allocation functions: the heap bytes still held
// (as the allocator hands them out, malloc_usable_size) after the load, less those held before,
// divided by the number of elements. It includes the scene the desktop keeps for changes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "common/json.h"
#include "platform/sim/sim_platform.h"

namespace {

std::atomic<long long> liveBytes{0};

void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}

namespace drivane {
namespace {

constexpr int kWindows = 4;
constexpr int kElements = 100000;

// One control of a group, by its position in the group.
void control(std::string& out, int window, int group, int index) {
  std::string frame = "[" + std::to_string(10 + (index % 10) * 60) + "," +
                      std::to_string(10 + (index / 10) * 20) + ",50,18]";
  switch (index % 4) {
    case 0:
      out += R"({"role":"AXStaticText","value":"Label )" + std::to_string(group) + "." +
             std::to_string(index) + R"(","frame":)" + frame;
      break;
    case 1:
      out += R"({"role":"AXButton","title":"Button )" + std::to_string(index) + R"(","frame":)" +
             frame;
      break;
    case 2:
      out += R"({"role":"AXTextField","value":"","placeholder":"Type here","frame":)" + frame;
      break;
    default:
      out += R"({"role":"AXCheckBox","title":"Option )" + std::to_string(index) +
             R"(","value":0,"frame":)" + frame;
      break;
  }
  if (index == 5) {
    out += R"(,"id":"w)" + std::to_string(window) + "-g" + std::to_string(group) + "-i" +
           std::to_string(index) + "\"";
  }
  out += "}";
}

std::string largeScene() {
  std::string out = R"({"apps":[{"pid":500,"bundleId":"com.example.Big","name":"Big",)"
                    R"("active":true,"windows":[)";
  for (int w = 0; w < kWindows; ++w) {
    if (w > 0) out += ",";
    out += R"({"id":)" + std::to_string(w + 1) + R"(,"title":"Window )" + std::to_string(w) +
           R"(","frame":[100,100,1280,800],"children":[)";
    int left = kElements / kWindows;
    for (int g = 0; left > 0; ++g) {
      if (g > 0) out += ",";
      int controls = std::min(99, left - 1);
      out += R"({"role":"AXGroup","frame":[0,)" + std::to_string(g * 200) +
             R"(,800,200],"children":[)";
      for (int i = 0; i < controls; ++i) {
        if (i > 0) out += ",";
        control(out, w, g, i);
      }
      out += "]}";
      left -= controls + 1;
    }
    out += "]}";
  }
  out += "]}]}";
  return out;
}

const std::string& sceneText() {
  static const std::string text = largeScene();
  return text;
}

void BM_SceneLoad(benchmark::State& state) {
  const std::string& text = sceneText();
  long long held = 0;
  for (auto _ : state) {
    long long before = liveBytes.load();
    auto platform = platform::sim::SimPlatform::fromText(text);
    held = liveBytes.load() - before;
    benchmark::DoNotOptimize(platform.get());
    state.PauseTiming();
    platform.reset();
    state.ResumeTiming();
  }
  state.counters["bytesPerElement"] = static_cast<double>(held) / kElements;
  state.counters["sceneBytes"] = static_cast<double>(text.size());
}

void BM_ParseOnly(benchmark::State& state) {
  const std::string& text = sceneText();
  for (auto _ : state) {
    auto value = json::parse(text);
    benchmark::DoNotOptimize(value);
    state.PauseTiming();
    value.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_SceneLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace drivane

BENCHMARK_MAIN();
