// Request round trip over pipes: one "idle" request written, its reply line read back, next to
// the same exchange with a bare echo program (the floor that pipes and two processes cost);
// and whole snapshots with image over the same pipes, next to encoding the reply's picture to
// PNG alone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/image_scaler.h"
#include "capture/png_encoder.h"
#include "platform/image.h"
#include "platform/sim/png_file.h"

extern char** environ;

namespace {

// The program under test: the one built with the benchmarks, or another build named by
// DRIVANE_BENCH_PROGRAM (to measure an earlier build with the same benchmark).
const char* program() {
  const char* other = std::getenv("DRIVANE_BENCH_PROGRAM");
  return other != nullptr && *other != '\0' ? other : DRIVANE_BINARY;
}

// A child process on two pipes, with plain blocking reads and writes.
class Peer {
 public:
  Peer(const char* program, std::vector<std::string> args, std::vector<std::string> extraEnv) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    for (std::string& e : extraEnv) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, program, &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }

  ~Peer() {
    ::close(stdin_);  // end of input: both programs exit with 0
    ::close(stdout_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  bool ok() const { return pid_ > 0; }

  // Writes `line` (with its LF) and reads until a whole line came back; counts its bytes.
  bool roundTrip(const std::string& line) {
    if (::write(stdin_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return false;
    }
    lastReplyBytes_ = 0;
    for (;;) {
      ssize_t n = ::read(stdout_, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      lastReplyBytes_ += static_cast<std::size_t>(n);
      if (buffer_[n - 1] == '\n') return true;
    }
  }

  std::size_t lastReplyBytes() const { return lastReplyBytes_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::size_t lastReplyBytes_ = 0;
  char buffer_[65536];
};

double median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename Step>
bool timed(std::vector<double>& into, Step step) {
  auto start = std::chrono::steady_clock::now();
  bool ok = step();
  into.push_back(
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  return ok;
}

void run(benchmark::State& state, Peer& peer) {
  if (!peer.ok()) {
    state.SkipWithError("could not start the program");
    return;
  }
  const std::string request = "{\"id\":1,\"op\":\"idle\"}\n";
  for (int i = 0; i < 100; ++i) peer.roundTrip(request);  // warm up both sides

  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!peer.roundTrip(request)) {
      state.SkipWithError("the program stopped answering");
      return;
    }
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) {
    return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p90_us"] = at(0.9);
  state.counters["p99_us"] = at(0.99);
}

void BM_RoundTripEchoFloor(benchmark::State& state) {
  Peer echo(DRIVANE_ECHO_FLOOR, {}, {});
  run(state, echo);
}

void BM_RoundTripIdle(benchmark::State& state) {
  Peer helper(program(), {"serve"}, {"VELMORA_DRIVANE_INHERIT=1"});
  run(state, helper);
}

// The idle round trip against the bare echo in the same run: the two alternate, each exchange
// timed on its own, so that both see the same load on a shared machine.
void BM_RoundTripIdleVersusEcho(benchmark::State& state) {
  Peer echo(DRIVANE_ECHO_FLOOR, {}, {});
  Peer helper(program(), {"serve"}, {"VELMORA_DRIVANE_INHERIT=1"});
  if (!echo.ok() || !helper.ok()) {
    state.SkipWithError("could not start the programs");
    return;
  }
  const std::string request = "{\"id\":1,\"op\":\"idle\"}\n";
  for (int i = 0; i < 100; ++i) {
    echo.roundTrip(request);
    helper.roundTrip(request);
  }
  std::vector<double> echoMicros, idleMicros;
  for (auto _ : state) {
    if (!timed(echoMicros, [&] { return echo.roundTrip(request); }) ||
        !timed(idleMicros, [&] { return helper.roundTrip(request); })) {
      state.SkipWithError("a program stopped answering");
      return;
    }
  }
  const double echoMedian = median(echoMicros);
  const double idleMedian = median(idleMicros);
  state.counters["echo_median_us"] = echoMedian;
  state.counters["idle_median_us"] = idleMedian;
  state.counters["idle_over_echo"] = idleMedian / echoMedian;
}

// Whole snapshots with image over pipes, against encoding the reply's picture to PNG alone.
// One serving process on a scene of three windows whose pixels are window screenshots: a
// widget gallery and a photo viewer at 1280 x 800 on a screen of backing scale 1, and a
// 1280 x 800 point window on a screen of backing scale 2 whose 2560 x 1600 picture the
// snapshot halves. The snapshot of a window and the in-process encoding of the picture its
// reply carries (for the retina window: after the same scaling) alternate, each timed on its
// own; the encoder keeps its buffers between images, as the serving program does.
struct SnapshotCase {
  const char* name;
  const char* file;
  int window;   // window id in the scene
  bool halved;  // the reply's picture is the file's pixels halved
};
const SnapshotCase kSnapshotCases[] = {
    {"widgets", "A_widgets_1280x800.png", 1, false},
    {"retina", "B_demo_src_retina_2560x1600.png", 2, true},
    {"photo", "C_viewer_photo_1280x800.png", 3, false},
};

std::string imagePath(const char* file) {
  return std::string(DRIVANE_BENCH_IMAGES) + "/" + file;
}

// The scene file, written once into the temporary folder.
const std::string& sceneFile() {
  static const std::string path = [] {
    std::string scene = R"({"screens": [{"frame": [0, 0, 1920, 1200], "scale": 1},
                                       {"frame": [1920, 0, 1920, 1200], "scale": 2}],
      "apps": [{"pid": 501, "bundleId": "com.example.Viewer", "active": true, "windows": [)";
    const char* frames[] = {"[40, 60, 1280, 800]", "[2000, 100, 1280, 800]",
                            "[80, 100, 1280, 800]"};
    for (int i = 0; i < 3; ++i) {
      const SnapshotCase& c = kSnapshotCases[i];
      if (i > 0) scene += ",";
      scene += R"({"id": )" + std::to_string(c.window) + R"(, "title": ")" + c.name +
               R"(", "frame": )" + frames[i] + R"(, "picture": ")" + imagePath(c.file) +
               R"(", "children": [)";
      for (int k = 0; k < 40; ++k) {
        if (k > 0) scene += ",";
        scene += R"({"role": "AXButton", "title": "Button )" + std::to_string(k) +
                 R"(", "frame": [)" + std::to_string(10 + (k % 10) * 100) + ", " +
                 std::to_string(50 + (k / 10) * 40) + ", 90, 30]}";
      }
      scene += "]}";
    }
    scene += "]}]}";
    std::string file = "/tmp/drivane-bench-scene-XXXXXX";
    int fd = ::mkstemp(file.data());
    if (fd < 0 || ::write(fd, scene.data(), scene.size()) != static_cast<ssize_t>(scene.size()))
      throw std::runtime_error("cannot write the scene file");
    ::close(fd);
    return file;
  }();
  return path;
}

void BM_SnapshotOverPipesVersusPng(benchmark::State& state, const SnapshotCase& c) {
  std::string error;
  std::optional<drivane::platform::Image> picture =
      drivane::platform::sim::readPng(imagePath(c.file), error);
  if (!picture) {
    state.SkipWithError(("cannot read " + std::string(c.file) + ": " + error).c_str());
    return;
  }
  if (c.halved)
    picture = drivane::ImageScaler::scale(*picture, picture->width / 2, picture->height / 2);
  Peer helper(program(), {"serve"}, {"VELMORA_DRIVANE_INHERIT=1", "DRIVANE_SCENE=" + sceneFile()});
  if (!helper.ok()) {
    state.SkipWithError("could not start the program");
    return;
  }
  const std::string request =
      R"({"id":1,"op":"snapshot","app":{"mac":"com.example.Viewer"},"window":)" +
      std::to_string(c.window) + "}\n";
  drivane::PngEncoder::Buffers buffers;
  std::size_t pngBytes = 0;
  auto encode = [&] {
    pngBytes = drivane::PngEncoder::encode(*picture, buffers).size();
    return true;
  };
  for (int i = 0; i < 3; ++i) {
    if (!helper.roundTrip(request)) {
      state.SkipWithError("the program did not answer");
      return;
    }
    encode();
  }
  // Base64 of the PNG, quotes and the rest of the reply: a reply much shorter than the
  // picture's text is an error reply.
  if (helper.lastReplyBytes() < pngBytes * 4 / 3) {
    state.SkipWithError("the snapshot reply carries no image");
    return;
  }
  std::vector<double> snapshotMicros, encodeMicros;
  for (auto _ : state) {
    if (!timed(snapshotMicros, [&] { return helper.roundTrip(request); })) {
      state.SkipWithError("the program stopped answering");
      return;
    }
    timed(encodeMicros, encode);
  }
  const double snapshotMedian = median(snapshotMicros);
  const double encodeMedian = median(encodeMicros);
  state.counters["snapshot_median_ms"] = snapshotMedian / 1000;
  state.counters["png_median_ms"] = encodeMedian / 1000;
  state.counters["snapshot_over_png"] = snapshotMedian / encodeMedian;
  state.counters["reply_bytes"] = static_cast<double>(helper.lastReplyBytes());
}

// A click by reference that the desktop performs through accessibility, against the idle round
// trip measured in the same run: the two requests alternate, each timed on its own. The click
// re-checks the snapshot (window list, size) and presses a check box of the demo's settings.
void BM_RoundTripClickVersusIdle(benchmark::State& state) {
  Peer helper(program(), {"serve"}, {"VELMORA_DRIVANE_INHERIT=1"});
  if (!helper.ok()) {
    state.SkipWithError("could not start the program");
    return;
  }
  const std::string idle = "{\"id\":1,\"op\":\"idle\"}\n";
  const std::string click =
      "{\"id\":2,\"op\":\"click\",\"app\":{\"mac\":\"com.example.Settings\"},"
      "\"snapshotId\":\"s1\",\"ref\":\"e7\"}\n";
  helper.roundTrip(
      "{\"id\":0,\"op\":\"snapshot\",\"app\":{\"mac\":\"com.example.Settings\"},"
      "\"image\":false}\n");
  for (int i = 0; i < 100; ++i) {
    helper.roundTrip(idle);
    helper.roundTrip(click);
  }
  std::vector<double> idleMicros, clickMicros;
  auto time = [&](const std::string& line, std::vector<double>& into) {
    auto start = std::chrono::steady_clock::now();
    bool answered = helper.roundTrip(line);
    into.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    return answered;
  };
  for (auto _ : state) {
    if (!time(idle, idleMicros) || !time(click, clickMicros)) {
      state.SkipWithError("the program stopped answering");
      return;
    }
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double idleMedian = median(idleMicros);
  const double clickMedian = median(clickMicros);
  state.counters["idle_median_us"] = idleMedian;
  state.counters["click_median_us"] = clickMedian;
  state.counters["click_over_idle"] = clickMedian / idleMedian;
}

BENCHMARK(BM_RoundTripEchoFloor)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripIdle)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripIdleVersusEcho)
    ->Iterations(20000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripClickVersusIdle)
    ->Iterations(10000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  for (const SnapshotCase& c : kSnapshotCases) {
    benchmark::RegisterBenchmark((std::string("BM_SnapshotOverPipesVersusPng/") + c.name).c_str(),
                                 BM_SnapshotOverPipesVersusPng, c)
        ->Iterations(200)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(sceneFile().c_str());
  return 0;
}
