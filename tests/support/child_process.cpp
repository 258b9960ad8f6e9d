/*
 * Runs a program with its standard streams on pipes, so that a test can talk to it under
 * deadlines. Most reading and writing goes through pump, one poll loop that sends pendingIn_ and
 * gathers output in out_ and err_, which keeps both sides from blocking each other on full pipes.
 * A descriptor of -1 marks a closed stream. exit_ is set once wait has collected the child, and
 * from then on its pid is not signalled again, since the system may reuse it.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace drivane::testing {
namespace {

// Seconds on the steady clock, so deadlines do not shift when the system time is changed.
double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ExitStatus decode(int status) {
  ExitStatus out;
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

std::vector<std::string> environmentFor(const ChildOptions& options) {
  // A map keeps one value per name. The order below matters: inherited entries first, then
  // removals, then the given values, so a name both unset and given ends up set.
  std::map<std::string, std::string> env;
  if (options.inheritEnv) {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      // Splits at the first '=', so A=b=c gives the name A and the value b=c.
      std::size_t eq = entry.find('=');
      if (eq == std::string_view::npos) continue;
      env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
  }
  for (const std::string& name : options.unsetEnv) env.erase(name);
  for (const auto& [name, value] : options.env) env[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// The pointers refer into `strings`, which must stay alive and unchanged while they are used. The
// closing null ends the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  // Tested first because a child killed on timeout usually carries a signal as well.
  if (status.timedOut) return out << "timed out (killed)";
  if (status.signal != 0) return out << "ended by signal " << status.signal;
  return out << "exit " << status.code;
}

ChildProcess::ChildProcess(ChildOptions options) {
  // Writing to a child that has gone must fail, not end the test program.
  ::signal(SIGPIPE, SIG_IGN);

  int in[2], out[2], err[2];
  // Close-on-exec keeps these descriptors out of children started later. One that inherited a
  // write end would hold the pipe open and delay its end of file. The copies made by dup2 lose the
  // flag, so the child keeps its streams 0 to 2.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  // argv[0] can differ from the program that is actually run.
  std::vector<std::string> argv{options.argv0.value_or(options.program)};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<std::string> envp = environmentFor(options);
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<char*> envPointers = pointers(envp);

  int rc = ::posix_spawn(&pid_, options.program.c_str(), &actions, nullptr, argvPointers.data(),
                         envPointers.data());
  // The parent then closes the child's ends. If it kept out[1] or err[1], reading would never
  // reach end of file, even after the child has gone.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  stderr_ = err[0];
  // Non-blocking ends let pump write as much as fits and return to poll. The child's ends are
  // separate and stay blocking.
  for (int fd : {stdin_, stdout_, stderr_}) ::fcntl(fd, F_SETFL, O_NONBLOCK);
  // posix_spawn returns the error number itself instead of setting errno.
  if (rc != 0) {
    ADD_FAILURE() << "posix_spawn " << options.program << ": " << std::strerror(rc);
    pid_ = -1;
    closeFd(stdin_);
    closeFd(stdout_);
    closeFd(stderr_);
  }
}

ChildProcess ChildProcess::serve(std::map<std::string, std::string> env) {
  ChildOptions options;
  options.args = {"serve"};
  options.unsetEnv = {"VELMORA_DRIVANE_CHILD"};
  options.env = std::move(env);
  // emplace does not overwrite, so a value passed by the caller wins.
  options.env.emplace("VELMORA_DRIVANE_INHERIT", "1");
  return ChildProcess(std::move(options));
}

// The source is left with -1 everywhere, so its destructor neither kills the child nor closes the
// pipes.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_(std::exchange(other.stdin_, -1)),
      stdout_(std::exchange(other.stdout_, -1)),
      stderr_(std::exchange(other.stderr_, -1)),
      pendingIn_(std::move(other.pendingIn_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      exit_(std::move(other.exit_)) {}

ChildProcess::~ChildProcess() {
  closeFd(stdin_);
  // A child still running is killed and then waited for, so that it does not remain as a zombie.
  if (pid_ > 0 && !exit_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  closeFd(stdout_);
  closeFd(stderr_);
}

// Moves data until `done` holds, the deadline passes or no pipe is left to serve, and returns what
// `done` last said. `done` is tested before any transfer, so a condition that already holds costs
// no I/O.
template <typename Done>
bool ChildProcess::pump(double deadline, Done done) {
  char chunk[64 * 1024];
  for (;;) {
    if (done()) return true;
    pollfd fds[3];
    int count = 0;
    // Polled only with bytes to send: an idle pipe is nearly always writable and would make the
    // loop spin.
    if (stdin_ >= 0 && !pendingIn_.empty()) fds[count++] = {stdin_, POLLOUT, 0};
    if (stdout_ >= 0) fds[count++] = {stdout_, POLLIN, 0};
    if (stderr_ >= 0) fds[count++] = {stderr_, POLLIN, 0};
    if (count == 0) return done();
    double left = deadline - now();
    if (left <= 0) return done();
    // The extra millisecond keeps a short remainder from becoming a zero timeout: 0.4 ms turns
    // into 1. The cap of one hour keeps the value within an int, and longer waits simply go round
    // again.
    int rc = ::poll(fds, count, static_cast<int>(std::min(left * 1000 + 1, 3.6e6)));
    if (rc < 0 && errno != EINTR) return done();
    for (int i = 0; i < count && rc > 0; ++i) {
      // poll also reports hang-ups and errors here, which the read or write below then turns into
      // a closed stream.
      if (fds[i].revents == 0) continue;
      int fd = fds[i].fd;
      if (fd == stdin_) {
        ssize_t n = ::write(fd, pendingIn_.data(), pendingIn_.size());
        if (n > 0) {
          pendingIn_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          closeFd(stdin_);  // the child closed its input
        }
        continue;
      }
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // Zero is end of file. Bytes gathered earlier stay in out_ or err_.
      if (n <= 0) {
        closeFd(fd == stdout_ ? stdout_ : stderr_);
        continue;
      }
      (fd == stdout_ ? out_ : err_).append(chunk, static_cast<std::size_t>(n));
    }
  }
}

// True means the bytes went into the pipe, not that the child has read them. On failure the unsent
// rest is dropped, so the child may have received only a part.
bool ChildProcess::write(std::string_view bytes, double timeoutSeconds) {
  if (stdin_ < 0) return false;
  pendingIn_.append(bytes);
  bool written = pump(now() + timeoutSeconds, [&] { return pendingIn_.empty(); });
  if (!written) pendingIn_.clear();
  return written && stdin_ >= 0;
}

bool ChildProcess::writeLine(std::string_view line, double timeoutSeconds) {
  std::string bytes(line);
  bytes.push_back('\n');
  return write(bytes, timeoutSeconds);
}

void ChildProcess::closeStdin() {
  // Gives bytes still waiting up to ten seconds to leave before the child sees end of file.
  if (!pendingIn_.empty()) pump(now() + 10, [&] { return pendingIn_.empty(); });
  pendingIn_.clear();
  closeFd(stdin_);
}

std::optional<std::string> ChildProcess::readLine(double timeoutSeconds) {
  pump(now() + timeoutSeconds, [&] { return out_.find('\n') != std::string::npos || stdout_ < 0; });
  std::size_t lf = out_.find('\n');
  if (lf == std::string::npos) {
    // An unfinished line stays buffered while the stream is open and counts as a line once it has
    // closed. For "a\nb" and then end of file, the calls return "a", "b" and nothing.
    if (stdout_ >= 0 || out_.empty()) return std::nullopt;
    lf = out_.size();
  }
  std::string line = out_.substr(0, lf);
  out_.erase(0, std::min(lf + 1, out_.size()));
  return line;
}

std::string ChildProcess::readRemainingStdout(double timeoutSeconds) {
  // On timeout this hands over what has arrived so far.
  pump(now() + timeoutSeconds, [&] { return stdout_ < 0; });
  return std::exchange(out_, {});
}

// Reads directly instead of through pump, which would empty the pipe at full speed. Stderr is not
// drained meanwhile. Output already in out_ comes first in the result and does not count towards
// `maxBytes`.
std::string ChildProcess::readStdoutSlowly(std::size_t bytesPerRead, double pauseSeconds,
                                           std::size_t maxBytes, double timeoutSeconds) {
  const double deadline = now() + timeoutSeconds;
  std::vector<char> chunk(bytesPerRead);
  std::size_t taken = 0;
  while (stdout_ >= 0 && taken < maxBytes) {
    const double left = deadline - now();
    if (left <= 0) break;
    pollfd p{stdout_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    const ssize_t n = ::read(stdout_, chunk.data(), std::min(bytesPerRead, maxBytes - taken));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      closeFd(stdout_);
      break;
    }
    out_.append(chunk.data(), static_cast<std::size_t>(n));
    taken += static_cast<std::size_t>(n);
    std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeconds));
  }
  return std::exchange(out_, {});
}

// Looks at the process state without collecting the child, so a later wait still gets its exit
// status.
bool ChildProcess::hasEnded() const {
  if (exit_) return true;
  if (pid_ <= 0) return true;
  // A child that has ended and was not waited for is a zombie: state Z.
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself contain ')', so the last one counts. In
  // "42 (x) Z 1" it is at index 5 and the state at 7. A missing file means the process is gone.
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || (close + 2 < text.size() && text[close + 2] == 'Z');
}

std::string ChildProcess::stderrText(bool waitForEnd, double timeoutSeconds) {
  // Without `waitForEnd` the condition holds at once and this does nothing. The text returned is
  // all of stderr so far, as err_ is not cleared.
  pump(waitForEnd ? now() + timeoutSeconds : 0, [&] { return !waitForEnd || stderr_ < 0; });
  // Whatever is readable right now, without waiting.
  pump(now() + 0.001, [] { return false; });
  return err_;
}

// The first result is kept, so later calls return it again. Past the deadline the child is killed
// and the result marked as timed out.
ExitStatus ChildProcess::wait(double timeoutSeconds) {
  if (pid_ <= 0) return ExitStatus{.timedOut = false, .code = -1, .signal = 0};
  if (exit_) return *exit_;
  double deadline = now() + timeoutSeconds;
  for (;;) {
    int status = 0;
    pid_t rc = ::waitpid(pid_, &status, WNOHANG);
    if (rc == pid_) {
      exit_ = decode(status);
      return *exit_;
    }
    if (rc < 0 && errno != EINTR) return ExitStatus{};
    if (now() >= deadline) break;
    // Keep draining the pipes so a child blocked on a full one can finish.
    double until = std::min(deadline, now() + 0.01);
    // With both output pipes closed pump can return at once, so the short sleep keeps the loop
    // from spinning until the child exits.
    if (!pump(until, [] { return false; }) && stdout_ < 0 && stderr_ < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exit_ = decode(status);
  exit_->timedOut = true;
  return *exit_;
}

void ChildProcess::kill(int signal) {
  if (pid_ > 0 && !exit_) ::kill(pid_, signal);
}

}  // namespace drivane::testing
