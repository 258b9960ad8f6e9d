// The process runner that the process-level tests rely on.
#include "support/child_process.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace drivane::testing {
namespace {

// Runs the script with /bin/sh. With `inheritEnv` false the child sees none of the test's own
// variables, just those in `env`.
ChildProcess shell(const char* script, std::map<std::string, std::string> env = {},
                   bool inheritEnv = true) {
  ChildOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", script};
  options.env = std::move(env);
  options.inheritEnv = inheritEnv;
  return ChildProcess(std::move(options));
}

TEST(ChildProcess, TalksOverPipesAndReportsTheExit) {
  ChildProcess child =
      shell("while read -r line; do echo \"got $line\"; done; echo bye >&2; exit 3");
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.writeLine("one"));
  EXPECT_EQ(child.readLine(), "got one");
  ASSERT_TRUE(child.writeLine("two"));
  // The script's loop ends at end of input, so without this the child would never reach its exit.
  // The line already written is still read first.
  child.closeStdin();
  EXPECT_EQ(child.readLine(), "got two");
  EXPECT_EQ(child.readLine(), std::nullopt) << "end of output";
  EXPECT_EQ(child.stderrText(true), "bye\n");
  EXPECT_TRUE(child.wait().exitedWith(3)) << child.wait();
}

TEST(ChildProcess, BuildsTheEnvironment) {
  // ${HOME-none} gives "none" if HOME is unset, so the output also proves that nothing was
  // inherited.
  ChildProcess child = shell("echo \"$A/${HOME-none}\"", {{"A", "1"}}, /*inheritEnv=*/false);
  EXPECT_EQ(child.readLine(), "1/none");
  EXPECT_TRUE(child.wait().exitedWith(0));
}

TEST(ChildProcess, KillsAChildThatOutlivesTheTimeout) {
  // With exec, sleep takes over the shell's process, so the kill reaches sleep itself.
  ChildProcess child = shell("exec sleep 60");
  ExitStatus status = child.wait(0.2);
  EXPECT_TRUE(status.timedOut);
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_FALSE(child.writeLine("nobody reads this", 1));
}

TEST(ChildProcess, ReportsTheSignalThatEndedIt) {
  ChildProcess child = shell("echo ready; exec sleep 60");
  // Waiting for this line makes sure the script is running before the signal is sent.
  EXPECT_EQ(child.readLine(), "ready");
  child.kill(SIGTERM);
  ExitStatus status = child.wait();
  EXPECT_FALSE(status.timedOut);
  EXPECT_EQ(status.signal, SIGTERM);
}

}  // namespace
}  // namespace drivane::testing
