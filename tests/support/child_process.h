// Runs a program as a child over pipes, for process-level tests.
//
//   ChildProcess child = ChildProcess::serve();          // `drivane serve`, serving at once
//   child.writeLine(R"({"id":1,"op":"idle"})");
//   std::optional<std::string> reply = child.readLine();  // without its LF; none on timeout/EOF
//   child.closeStdin();
//   EXPECT_TRUE(child.wait().exitedWith(0));
//
// Every wait has a timeout, and a child still running at a timeout (or when the object goes
// away) is killed with SIGKILL, so a test never hangs. Standard error is collected all along
// (`stderrText()`), so a chatty child never blocks on a full pipe.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace drivane::testing {

struct ChildOptions {
  std::string program = DRIVANE_BINARY;
  std::vector<std::string> args;           // after argv[0]
  std::optional<std::string> argv0;        // argv[0]; the program path when not given
  std::map<std::string, std::string> env;  // set on top of this process's environment
  std::vector<std::string> unsetEnv;       // removed from it
  bool inheritEnv = true;                  // false: only `env`
};

struct ExitStatus {
  bool timedOut = false;  // still running at the timeout: it was killed
  int code = -1;          // the exit code, when it exited
  int signal = 0;         // the signal that ended it, 0 when it exited

  bool exitedWith(int expected) const { return !timedOut && signal == 0 && code == expected; }
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

class ChildProcess {
 public:
  // Starts the program; a start failure is a fatal test failure (ADD_FAILURE, then every
  // call does nothing and reads return none).
  explicit ChildProcess(ChildOptions options);
  // `drivane serve` with VELMORA_DRIVANE_INHERIT=1 (and VELMORA_DRIVANE_CHILD unset), plus
  // `env`.
  static ChildProcess serve(std::map<std::string, std::string> env = {});

  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // Writes bytes to the child's standard input; waits (up to `timeoutSeconds`) while the pipe
  // is full, reading the child's output meanwhile. Returns false when they could not all be
  // written (the child closed its input, or the timeout passed).
  bool write(std::string_view bytes, double timeoutSeconds = 30);
  // `line` followed by one LF.
  bool writeLine(std::string_view line, double timeoutSeconds = 30);
  void closeStdin();

  // The next line of standard output without its LF; none at the timeout or at end of output
  // (a last unterminated piece is returned as a line).
  std::optional<std::string> readLine(double timeoutSeconds = 10);
  // Waits until standard output ends (or the timeout) and returns what was not read yet.
  std::string readRemainingStdout(double timeoutSeconds = 10);
  // Reads standard output as a slow host would, at most `bytesPerRead` a time with a pause of
  // `pauseSeconds` after each read, until it ends, `maxBytes` have been read or the timeout
  // passes; returns what was not read yet. Nothing else is read or written meanwhile.
  std::string readStdoutSlowly(std::size_t bytesPerRead, double pauseSeconds,
                               std::size_t maxBytes = SIZE_MAX, double timeoutSeconds = 60);
  // Whether the child has ended (it may not have been waited for yet), without reading any of
  // its output.
  bool hasEnded() const;
  // Everything written to standard error so far; with `waitForEnd`, until it ends.
  std::string stderrText(bool waitForEnd = false, double timeoutSeconds = 10);

  // Waits for the child to end; kills it at the timeout.
  ExitStatus wait(double timeoutSeconds = 10);
  // Sends a signal (for instance SIGTERM).
  void kill(int signal);

 private:
  // Moves data between the pipes until `done()` holds, a deadline passes or nothing can move
  // any more. Returns whether `done()` held.
  template <typename Done>
  bool pump(double deadline, Done done);

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string pendingIn_;
  std::string out_;
  std::string err_;
  std::optional<ExitStatus> exit_;
};

}  // namespace drivane::testing
