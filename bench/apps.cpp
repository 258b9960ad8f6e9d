// The application reports against the simulated desktop, each next to the time the desktop
// itself takes to answer the same requests:
//
// - "installed" over the five application folders holding 1,000 bundles (200 each, every one
//   with an identifier of its own and an info dictionary, every other one a localized one too),
//   of which the first 600 are opened and listed;
// - "status" of 50 running applications with 10 windows each, every application named by its
//   identifier in one request.
//
// Before timing, a counting wrapper checks that each pair makes exactly the same platform
// requests.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/app_lists.h"
#include "apps/app_status.h"
#include "common/args.h"
#include "common/json.h"
#include "common/runtime.h"
#include "platform/ax_names.h"
#include "platform/forwarding_platform.h"
#include "platform/sim/sim_platform.h"

namespace drivane {
namespace {

// The sizes fix the totals the checks expect: five folders of 200 make 1,000 bundles, of which 600
// are reported, and 50 applications of 10 windows make 500 windows. With fewer than 600 bundles in
// total, the installed pair would be skipped with an error.
constexpr int kBundlesPerFolder = 200;
constexpr int kApps = 50;
constexpr int kWindowsPerApp = 10;

const char* const kFolders[] = {"/Applications", "/Applications/Utilities", "/System/Applications",
                                "/System/Applications/Utilities", "/Users/demo/Applications"};

// The number n runs on across the folders while i restarts in each, so paths and identifiers never
// repeat. The third folder's entry i = 5 has n = 405: "/System/Applications/App 405.app" with
// identifier com.example.app405.
std::string installedScene() {
  json::Array bundles;
  int n = 0;
  for (const char* folder : kFolders) {
    for (int i = 0; i < kBundlesPerFolder; ++i, ++n) {
      json::Object info;
      info.emplace_back("CFBundleName", "App " + std::to_string(n));
      info.emplace_back("CFBundleExecutable", "App" + std::to_string(n));
      json::Object bundle;
      bundle.emplace_back("path", std::string(folder) + "/App " + std::to_string(n) + ".app");
      bundle.emplace_back("bundleId", "com.example.app" + std::to_string(n));
      bundle.emplace_back("info", std::move(info));
      // Even numbers get a localized name, so 500 of the 1,000 bundles carry a second dictionary.
      if (n % 2 == 0) {
        json::Object localized;
        localized.emplace_back("CFBundleDisplayName", "Appli " + std::to_string(n));
        bundle.emplace_back("localizedInfo", std::move(localized));
      }
      bundles.push_back(json::Value(std::move(bundle)));
    }
  }
  json::Object scene;
  scene.emplace_back("bundles", std::move(bundles));
  return *json::serialize(json::Value(std::move(scene)));
}

// The process identifiers (100 + a) and bundle identifiers written here are repeated in
// statusPids() and statusRequest(), so the three must change together.
std::string statusScene() {
  json::Array apps;
  std::uint32_t id = 1;
  for (int a = 0; a < kApps; ++a) {
    json::Array windows;
    // Window ids start at 1 and run on across applications: application 3, window 4 gets id 35 and
    // stands at 80, 80.
    for (int w = 0; w < kWindowsPerApp; ++w, ++id) {
      json::Object window;
      window.emplace_back("id", id);
      window.emplace_back("title", "Window " + std::to_string(id));
      // The last window of each application is minimized, which gives 50 minimized windows among
      // the 500.
      window.emplace_back("minimized", w == kWindowsPerApp - 1);
      window.emplace_back("frame", json::Array{40 + w * 10, 40 + w * 10, 800, 600});
      windows.push_back(json::Value(std::move(window)));
    }
    json::Object app;
    app.emplace_back("pid", 100 + a);
    app.emplace_back("bundleId", "com.example.app" + std::to_string(a));
    app.emplace_back("name", "App " + std::to_string(a));
    app.emplace_back("bundlePath", "/Applications/App " + std::to_string(a) + ".app");
    app.emplace_back("windows", std::move(windows));
    apps.push_back(json::Value(std::move(app)));
  }
  json::Object scene;
  scene.emplace_back("apps", std::move(apps));
  return *json::serialize(json::Value(std::move(scene)));
}

Args statusRequest() {
  json::Array elements;
  for (int a = 0; a < kApps; ++a) {
    json::Object selector;
    selector.emplace_back("mac", "com.example.app" + std::to_string(a));
    json::Object element;
    element.emplace_back("key", "app" + std::to_string(a));
    element.emplace_back("app", std::move(selector));
    elements.push_back(json::Value(std::move(element)));
  }
  json::Object request;
  request.emplace_back("id", 1);
  request.emplace_back("op", "status");
  request.emplace_back("apps", std::move(elements));
  return Args(std::move(request));
}

// --- Counting the platform requests, once per benchmark, outside the timed loop.

using Counts = std::map<std::string, std::int64_t>;

// Attribute reads and writes are counted under the attribute's own name, so replacing one
// attribute by another shows up even when the totals agree. Calls without an override here are
// forwarded uncounted.
class CountingAccessibility : public platform::ForwardingAccessibility {
 public:
  CountingAccessibility(platform::Accessibility& target, Counts& counts)
      : ForwardingAccessibility(target), counts_(counts) {}
  bool isProcessTrusted() override {
    ++counts_["trusted"];
    // The qualified call reaches the base class, which forwards to the real target; an unqualified
    // one would call this override again without end.
    return ForwardingAccessibility::isProcessTrusted();
  }
  platform::Element applicationElement(std::int32_t pid) override {
    ++counts_["applicationElement"];
    return ForwardingAccessibility::applicationElement(pid);
  }
  platform::AXResult copyAttributeValue(const platform::Element& e, const std::string& a) override {
    ++counts_["read " + a];
    return ForwardingAccessibility::copyAttributeValue(e, a);
  }
  std::int32_t setAttributeValue(const platform::Element& e, const std::string& a,
                                 const platform::Value& v) override {
    ++counts_["write " + a];
    return ForwardingAccessibility::setAttributeValue(e, a, v);
  }
  platform::AXWindowIdResult windowId(const platform::Element& w) override {
    ++counts_["windowId"];
    return ForwardingAccessibility::windowId(w);
  }

 private:
  // The map belongs to the caller and must outlive the platform. The checks declare it before the
  // Runtime, so it is destroyed after it.
  Counts& counts_;
};

// Asking for the application folders has no counter here, so only listings, bundle reads and
// requests for the running applications enter the comparison.
class CountingWorkspace : public platform::ForwardingWorkspace {
 public:
  CountingWorkspace(platform::Workspace& target, Counts& counts)
      : ForwardingWorkspace(target), counts_(counts) {}
  std::vector<platform::RunningApplication> runningApplications() override {
    ++counts_["runningApplications"];
    return ForwardingWorkspace::runningApplications();
  }
  std::optional<platform::Bundle> readBundle(const std::string& path) override {
    ++counts_["readBundle"];
    return ForwardingWorkspace::readBundle(path);
  }
  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override {
    ++counts_["listDirectory"];
    return ForwardingWorkspace::listDirectory(path);
  }

 private:
  Counts& counts_;
};

class CountingWindowServer : public platform::ForwardingWindowServer {
 public:
  CountingWindowServer(platform::WindowServer& target, Counts& counts)
      : ForwardingWindowServer(target), counts_(counts) {}
  std::optional<platform::Value> sessionDictionary() override {
    ++counts_["sessionDictionary"];
    return ForwardingWindowServer::sessionDictionary();
  }
  bool mainDisplayAsleep() override {
    ++counts_["mainDisplayAsleep"];
    return ForwardingWindowServer::mainDisplayAsleep();
  }

 private:
  Counts& counts_;
};

class CountingKeyboard : public platform::ForwardingKeyboard {
 public:
  CountingKeyboard(platform::Keyboard& target, Counts& counts)
      : ForwardingKeyboard(target), counts_(counts) {}
  bool secureInputEnabled() override {
    ++counts_["secureInputEnabled"];
    return ForwardingKeyboard::secureInputEnabled();
  }

 private:
  Counts& counts_;
};

// Wraps a fresh simulated desktop so that four of its services add to the same map. The timed
// loops use the bare desktop instead, so counting never weighs on the measured times.
std::unique_ptr<platform::Platform> counting(const std::string& scene, Counts& counts) {
  auto forwarding =
      std::make_unique<platform::ForwardingPlatform>(platform::sim::SimPlatform::fromText(scene));
  forwarding->replaceAccessibility<CountingAccessibility>(counts);
  forwarding->replaceWorkspace<CountingWorkspace>(counts);
  forwarding->replaceWindowServer<CountingWindowServer>(counts);
  forwarding->replaceKeyboard<CountingKeyboard>(counts);
  return forwarding;
}

// The map is sorted by name, so the two texts in an error message list their requests in the same
// order and can be compared by eye.
std::string describe(const Counts& counts) {
  std::string text;
  for (const auto& [name, count] : counts) text += name + " " + std::to_string(count) + ", ";
  return text;
}

// --- The platform's share alone: the same requests, nothing done with the answers.

// The bundles "installed" opens, found once outside the timed loop.
std::vector<std::string> bundlesToRead() {
  // Needs an active Runtime::Scope, since the workspace comes from thePlatform(). It lists the
  // folders itself, so a caller that counts requests has to clear the counts afterwards.
  std::vector<std::string> paths;
  platform::Workspace& workspace = thePlatform().workspace();
  for (const std::string& folder : workspace.applicationFolders().paths) {
    // A folder that gives no listing is treated as an empty one.
    for (const std::string& name :
         workspace.listDirectory(folder).value_or(std::vector<std::string>{})) {
      // The length test comes first because a shorter name would make size() - 4 wrap round and
      // compare() throw. It also rules out a name that is just ".app". For "App 7.app", nine
      // characters long, the comparison starts at 5.
      const bool bundle = name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0;
      // The cap stops the collecting but not the loops, so the remaining folders are still listed.
      if (bundle && paths.size() < 600) paths.push_back(folder + "/" + name);
    }
  }
  return paths;
}

void installedPlatformOnly(const std::vector<std::string>& folders,
                           const std::vector<std::string>& bundles) {
  platform::Workspace& workspace = thePlatform().workspace();
  // DoNotOptimize keeps each answer in use, so the compiler can't drop the work of producing it.
  for (const std::string& folder : folders)
    benchmark::DoNotOptimize(workspace.listDirectory(folder));
  for (const std::string& path : bundles) benchmark::DoNotOptimize(workspace.readBundle(path));
}

// For 50 applications of 10 windows this makes 3,204 requests: four per application (200), six per
// window (3,000) and four asked once. Any change in what the status report asks for has to be
// repeated here, or both status benchmarks are skipped.
void statusPlatformOnly(const std::vector<std::int32_t>& pids) {
  platform::Platform& platform = thePlatform();
  platform::Accessibility& ax = platform.accessibility();
  benchmark::DoNotOptimize(ax.isProcessTrusted());
  for (std::int32_t pid : pids) {
    // The list is requested again for each application to match the report; moved out of the loop
    // it would count 1 instead of 50 and the check would fail.
    benchmark::DoNotOptimize(platform.workspace().runningApplications());
    platform::Element app = ax.applicationElement(pid);
    ax.setAttributeValue(app, platform::kAXManualAccessibilityAttribute,
                         platform::Number::boolean(true));
    platform::AXResult windows = ax.copyAttributeValue(app, platform::kAXWindowsAttribute);
    // The answer is used without a test, which relies on statusScene() giving every application a
    // window list.
    for (const platform::Value& value : *windows.value->get<platform::ValueArray>()) {
      const platform::Element& window = *value.get<platform::Element>();
      benchmark::DoNotOptimize(ax.windowId(window));
      for (const char* attribute :
           {platform::kAXPositionAttribute, platform::kAXSizeAttribute, platform::kAXTitleAttribute,
            platform::kAXSubroleAttribute, platform::kAXMinimizedAttribute}) {
        benchmark::DoNotOptimize(ax.copyAttributeValue(window, attribute));
      }
    }
  }
  benchmark::DoNotOptimize(platform.windowServer().sessionDictionary());
  benchmark::DoNotOptimize(platform.windowServer().mainDisplayAsleep());
  benchmark::DoNotOptimize(platform.keyboard().secureInputEnabled());
}

std::vector<std::int32_t> statusPids() {
  std::vector<std::int32_t> pids;
  for (int a = 0; a < kApps; ++a) pids.push_back(100 + a);
  return pids;
}

// --- Checks that both sides of a pair make the same requests, and that the report is whole.

bool sameInstalledRequests(std::string* why) {
  Counts counts;
  Runtime runtime(counting(installedScene(), counts));
  Runtime::Scope scope(runtime);
  AppLists::installed();  // the folders are asked for once, at the first request
  // Drops the requests of the warm-up call, leaving just what a repeated report costs.
  counts.clear();
  const json::Value result(AppLists::installed());
  // A copy is needed because the wrappers go on writing to the same map.
  Counts report = counts;
  counts.clear();
  const std::vector<std::string> folders = thePlatform().workspace().applicationFolders().paths;
  const std::vector<std::string> bundles = bundlesToRead();
  // Finding the bundles has already listed every folder; without this clear those listings would
  // be counted twice.
  counts.clear();
  installedPlatformOnly(folders, bundles);
  // Map equality compares names and numbers, not the order of the requests or their arguments. The
  // entry count is tested too, because two equally short runs would otherwise pass.
  if (result.find("apps")->asArray().size() != 600 || report != counts) {
    *why = "entries " + std::to_string(result.find("apps")->asArray().size()) +
           "; report: " + describe(report) + "alone: " + describe(counts);
    return false;
  }
  return true;
}

// Unlike the installed check there is no warm-up, so the very first report must already match the
// bare requests.
bool sameStatusRequests(std::string* why) {
  Counts counts;
  Runtime runtime(counting(statusScene(), counts));
  Runtime::Scope scope(runtime);
  const json::Value result(AppStatus::status(statusRequest()));
  Counts report = counts;
  counts.clear();
  statusPlatformOnly(statusPids());
  std::size_t windows = 0;
  for (const json::Value& answer : result.find("apps")->asArray()) {
    windows += answer.find("windows")->asArray().size();
  }
  // The 500 windows are summed over all answers, so a report that lost some of them fails even if
  // its requests match.
  if (windows != kApps * kWindowsPerApp || report != counts) {
    *why = "windows " + std::to_string(windows) + "; report: " + describe(report) +
           "alone: " + describe(counts);
    return false;
  }
  return true;
}

// The check runs in a runtime of its own, which is gone before the one for timing is made.
void BM_Installed(benchmark::State& state) {
  std::string why;
  if (!sameInstalledRequests(&why)) return state.SkipWithError(why.c_str());
  Runtime runtime(platform::sim::SimPlatform::fromText(installedScene()));
  Runtime::Scope scope(runtime);
  // Takes the one-time request for the folders out of the timed loop.
  AppLists::installed();
  for (auto _ : state) benchmark::DoNotOptimize(AppLists::installed());
}

// Subtracting this time from that of BM_Installed leaves the report's own work.
void BM_InstalledPlatformOnly(benchmark::State& state) {
  std::string why;
  if (!sameInstalledRequests(&why)) return state.SkipWithError(why.c_str());
  Runtime runtime(platform::sim::SimPlatform::fromText(installedScene()));
  Runtime::Scope scope(runtime);
  const std::vector<std::string> folders = thePlatform().workspace().applicationFolders().paths;
  // Folders and paths are gathered beforehand, so the loop times nothing but listings and bundle
  // reads.
  const std::vector<std::string> bundles = bundlesToRead();
  for (auto _ : state) installedPlatformOnly(folders, bundles);
}

void BM_Status(benchmark::State& state) {
  std::string why;
  if (!sameStatusRequests(&why)) return state.SkipWithError(why.c_str());
  Runtime runtime(platform::sim::SimPlatform::fromText(statusScene()));
  Runtime::Scope scope(runtime);
  // Built once, so that assembling the 50 selectors is not part of the measured time.
  const Args request = statusRequest();
  for (auto _ : state) benchmark::DoNotOptimize(AppStatus::status(request));
}

void BM_StatusPlatformOnly(benchmark::State& state) {
  std::string why;
  if (!sameStatusRequests(&why)) return state.SkipWithError(why.c_str());
  Runtime runtime(platform::sim::SimPlatform::fromText(statusScene()));
  Runtime::Scope scope(runtime);
  const std::vector<std::int32_t> pids = statusPids();
  for (auto _ : state) statusPlatformOnly(pids);
}

BENCHMARK(BM_Installed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstalledPlatformOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Status)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusPlatformOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace drivane

// Stands outside the namespaces because it defines main(), which must be global.
BENCHMARK_MAIN();
