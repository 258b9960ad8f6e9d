// Soak run: one `drivane serve` process (the built-in demo desktop) gets 1,000,000 mixed requests
// (idle, hello, snapshots with and without image, unknown operations, wrong argument types,
// random cancels, lines that are not requests) through its standard input, with up to 256
// accepted requests in flight. Every reply is checked: one whole line of valid UTF-8 holding a
// JSON reply, for a request that was accepted and not yet answered; at the end every accepted
// request must have had exactly one. The process's resident memory is sampled along the way;
// growth after warm-up must stay under 1 MB.
//
//   drivane_soak [requests] [path of drivane]
//
// Exit status 0 when every check held, 1 otherwise; the figures go to standard output.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "common/unicode.h"

extern char** environ;

namespace {

constexpr std::size_t kInFlight = 256;
constexpr long kSampleEvery = 10'000;

// Resident memory of a process in kB, from /proc.
long residentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

enum class State : std::uint8_t { NotAccepted, Waiting, Answered };

struct Shared {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<State> states;
  std::size_t inFlight = 0;
  long replies = 0;
  long faults = 0;
  std::string firstFault;

  void fault(const std::string& what) {
    ++faults;
    if (firstFault.empty()) firstFault = what.substr(0, 300);
  }
};

// The line of request `id` of a run, and whether the server accepts it (a JSON object with an
// id): about 1 in 100 a snapshot, 1 in 20 a cancel, 1 in 50 a line that is not a request.
std::string request(long id, std::mt19937& random, bool* accepted) {
  *accepted = true;
  const std::string head = R"({"id":)" + std::to_string(id) + ",";
  auto roll = static_cast<unsigned>(random() % 1000);
  if (id % 100 == 0) {
    bool image = (id / 100) % 2 == 0;
    return head + R"("op":"snapshot","app":{"mac":"com.example.TextEdit"},"maxEdge":400)" +
           (image ? "" : R"(,"image":false)") + "}";
  }
  if (roll < 50) return head + R"("op":"cancel"})";
  if (roll < 60) {
    *accepted = false;
    return R"({"op":"idle"})";  // no id
  }
  if (roll < 70) {
    *accepted = false;
    return R"({"id":)" + std::to_string(id) + R"(,"op":"idle")";  // cut
  }
  if (roll < 100) return head + R"("op":"hello"})";
  if (roll < 130) return head + R"("op":"nope","x":1e400})";
  if (roll < 160) return head + R"("op":"snapshot","app":"TextEdit","maxEdge":"big"})";
  if (roll < 180) return head + R"("op":"snapshot","app":{"mac":"com.example.None"}})";
  return head + R"("op":"idle","pad":")" + std::string(roll % 64, 'x') + "\"}";
}

// Checks one reply line and marks its request answered.
void take(const std::string& line, Shared& shared) {
  std::lock_guard guard(shared.lock);
  ++shared.replies;
  if (!drivane::Unicode::isValidUtf8(line)) return shared.fault("a reply is not UTF-8");
  std::optional<drivane::json::Value> reply = drivane::json::parse(line);
  if (!reply || !reply->isObject()) return shared.fault("a reply is not JSON: " + line);
  const drivane::json::Value* id = reply->find("id");
  const drivane::json::Value* ok = reply->find("ok");
  if (id == nullptr || id->type() != drivane::json::Value::Type::Int || ok == nullptr ||
      !ok->isBool()) {
    return shared.fault("a reply has no integer id or no ok: " + line);
  }
  bool shaped = ok->asBool() ? reply->find("result") != nullptr && reply->find("result")->isObject()
                             : reply->find("code") != nullptr && reply->find("message") != nullptr;
  if (!shaped) return shared.fault("a reply is not {id, ok, result} or {id, ok, code, message}");
  std::int64_t n = id->asInt();
  if (n < 0 || static_cast<std::size_t>(n) >= shared.states.size() ||
      shared.states[static_cast<std::size_t>(n)] != State::Waiting) {
    return shared.fault("a reply for a request that was not waiting: " + line.substr(0, 100));
  }
  shared.states[static_cast<std::size_t>(n)] = State::Answered;
  --shared.inFlight;
  shared.changed.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  long total = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1'000'000;
  std::string program = argc > 2 ? argv[2] : DRIVANE_BINARY;
  if (total <= 0) {
    std::fprintf(stderr, "usage: %s [requests] [path of drivane]\n", argv[0]);
    return 64;
  }
  long warmUp = std::max(1L, total / 10);

  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string serve = "serve";
  std::vector<char*> args = {program.data(), serve.data(), nullptr};
  std::vector<char*> env;
  std::string inherit = "VELMORA_DRIVANE_INHERIT=1";
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("DRIVANE_", 0) != 0) env.push_back(*e);  // the built-in desktop
  }
  env.push_back(inherit.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), env.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);

  Shared shared;
  shared.states.assign(static_cast<std::size_t>(total) + 1, State::NotAccepted);
  std::thread reader([&shared, fd = out[0]] {
    std::string pending;
    std::vector<char> chunk(1 << 20);
    for (;;) {
      ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::size_t start = 0;
      std::string_view data(chunk.data(), static_cast<std::size_t>(n));
      for (std::size_t lf; (lf = data.find('\n', start)) != std::string_view::npos;
           start = lf + 1) {
        pending.append(data.substr(start, lf - start));
        take(pending, shared);
        pending.clear();
      }
      pending.append(data.substr(start));
    }
    if (!pending.empty()) {
      std::lock_guard guard(shared.lock);
      shared.fault("the output ended inside a line");
    }
  });

  std::mt19937 random(7);
  std::vector<std::pair<long, long>> samples;  // requests sent, resident kB
  samples.emplace_back(0, residentKb(pid));
  auto started = std::chrono::steady_clock::now();
  bool writing = true;
  for (long id = 1; id <= total && writing; ++id) {
    bool accepted = false;
    std::string line = request(id, random, &accepted);
    if (random() % 4 == 0) line += "\r";
    line += "\n";
    if (accepted) {
      std::unique_lock guard(shared.lock);
      shared.changed.wait(guard, [&] { return shared.inFlight < kInFlight; });
      shared.states[static_cast<std::size_t>(id)] = State::Waiting;
      ++shared.inFlight;
    }
    writing = writeAll(in[1], line);
    if (id % kSampleEvery == 0) samples.emplace_back(id, residentKb(pid));
  }
  {
    // Every accepted request answered, or no reply for 60 s.
    std::unique_lock guard(shared.lock);
    shared.changed.wait_for(guard, std::chrono::seconds(60), [&] { return shared.inFlight == 0; });
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  long finalKb = residentKb(pid);
  ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  reader.join();
  ::close(out[0]);

  long acceptedCount = 0, unanswered = 0;
  for (State s : shared.states) {
    if (s != State::NotAccepted) ++acceptedCount;
    if (s == State::Waiting) ++unanswered;
  }
  long warmKb = -1, peakKb = 0;
  for (const auto& [sent, kb] : samples) {
    if (sent >= warmUp && warmKb < 0) warmKb = kb;
    peakKb = std::max(peakKb, kb);
  }
  if (warmKb < 0) warmKb = finalKb;
  long growthKb = finalKb - warmKb;
  bool exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;

  std::printf("requests sent        %ld (%ld accepted, %ld not requests)\n", total, acceptedCount,
              total - acceptedCount);
  std::printf("replies              %ld, faults %ld, unanswered %ld\n", shared.replies,
              shared.faults, unanswered);
  if (!shared.firstFault.empty())
    std::printf("first fault          %s\n", shared.firstFault.c_str());
  std::printf("time                 %.1f s (%.0f requests/s)\n", seconds,
              static_cast<double>(total) / seconds);
  std::printf(
      "resident memory      start %ld kB, after warm-up (%ld requests) %ld kB, "
      "peak %ld kB, end %ld kB\n",
      samples.front().second, warmUp, warmKb, peakKb, finalKb);
  std::printf("growth after warm-up %ld kB (limit 1024 kB)\n", growthKb);
  std::printf("process exit         %s\n", exitedCleanly ? "status 0" : "abnormal");
  bool passed = shared.faults == 0 && unanswered == 0 && shared.replies == acceptedCount &&
                growthKb < 1024 && exitedCleanly;
  std::printf("%s\n", passed ? "PASSED" : "FAILED");
  return passed ? 0 : 1;
}
