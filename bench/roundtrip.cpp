// Request round trip over pipes: one "idle" request written, its reply line read back, next to
// the same exchange with a bare echo program (the floor that pipes and two processes cost).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace {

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

  // Writes `line` (with its LF) and reads until a whole line came back.
  bool roundTrip(const std::string& line) {
    if (::write(stdin_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return false;
    }
    for (;;) {
      ssize_t n = ::read(stdout_, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      if (buffer_[n - 1] == '\n') return true;
    }
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  char buffer_[65536];
};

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
  Peer helper(DRIVANE_BINARY, {"serve"}, {"VELMORA_DRIVANE_INHERIT=1"});
  run(state, helper);
}

// A click by reference that the desktop performs through accessibility, against the idle round
// trip measured in the same run: the two requests alternate, each timed on its own. The click
// re-checks the snapshot (window list, size) and presses a check box of the demo's settings.
void BM_RoundTripClickVersusIdle(benchmark::State& state) {
  Peer helper(DRIVANE_BINARY, {"serve"}, {"VELMORA_DRIVANE_INHERIT=1"});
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
BENCHMARK(BM_RoundTripClickVersusIdle)
    ->Iterations(10000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
