// The launch chain run for real: the built program started directly, and inside a fake host
// bundle with a stand-in host executable as its parent and the disclaim call preloaded.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace drivane {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::ChildProcess;

const std::string kHostRefusal = "[drivane] refusing to serve: not started by Velmora\n";
const std::string kChildRefusal =
    "[drivane] refusing to serve: not started by the Drivane launcher\n";
const std::string kNoDisclaim =
    "[drivane] responsibility_spawnattrs_setdisclaim unavailable: refusing to run\n";
const char* kIdle = R"({"id":1,"op":"idle"})";

// Options for the program with neither marker set, plus `env`.
ChildOptions plain(std::string program, std::vector<std::string> args,
                   std::map<std::string, std::string> env = {}) {
  ChildOptions options;
  options.program = std::move(program);
  options.args = std::move(args);
  options.unsetEnv = {"VELMORA_DRIVANE_CHILD", "VELMORA_DRIVANE_INHERIT", "LD_PRELOAD"};
  options.env = std::move(env);
  return options;
}

// The environment that makes the disclaim call exist (`library` accepts or refuses).
std::map<std::string, std::string> preloading(const char* library) {
  const char* asan = getenv("ASAN_OPTIONS");
  // AddressSanitizer insists on coming first among the loaded libraries; a preload comes first.
  return {{"LD_PRELOAD", library},
          {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
}

// The parent pid of `pid` from /proc/PID/stat, or -1.
pid_t parentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');  // the command name may hold spaces and parentheses
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  char state = 0;
  pid_t ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

// The one child process of `parent`, waiting for it to appear (generously); -1 when none does.
pid_t childOf(pid_t parent) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      if (parentOf(pid) == parent) return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Whether `pid` has a handler installed for `signal`, waiting for it (generously).
bool catchesSignal(pid_t pid, int signal) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      if (mask & (1ULL << (signal - 1))) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The NUL-separated entries of /proc/PID/<file> (cmdline, environ).
std::vector<std::string> procList(pid_t pid, const char* file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::vector<std::string> items;
  for (std::string item; std::getline(in, item, '\0');) items.push_back(item);
  return items;
}

void copyExecutable(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Waits (generously) for `process` to end and checks its exit code.
::testing::AssertionResult endsWith(ChildProcess& process, int code) {
  const auto status = process.wait(60);
  if (status.exitedWith(code)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status << ", expected exit " << code;
}

// Given usage or a parent check that fails: the line on standard error, the status, and
// nothing on standard output.
void expectRefused(ChildProcess& child, int status, const std::string& stderrText) {
  EXPECT_TRUE(endsWith(child, status));
  EXPECT_EQ(child.stderrText(true), stderrText);
  EXPECT_EQ(child.readRemainingStdout(), "");
}

// Given a serving program behind `child`: one request gets its reply.
void expectServes(ChildProcess& child) {
  ASSERT_TRUE(child.writeLine(kIdle));
  const std::optional<std::string> reply = child.readLine(60);
  ASSERT_TRUE(reply.has_value()) << "stderr: " << child.stderrText();
  EXPECT_EQ(reply->rfind(R"({"id":1,"ok":true,"result":{)", 0), 0u) << *reply;
}

TEST(LaunchUsageTest, AnythingButServeIsUsage) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> argv0;
  } cases[] = {
      {{}, std::nullopt},
      {{"Serve"}, std::nullopt},
      {{"--serve"}, std::nullopt},
      {{"help", "serve"}, std::nullopt},
      // The program is named as it was started.
      {{}, "./bin/drivane"},
  };
  for (const auto& c : cases) {
    ChildOptions options = plain(DRIVANE_BINARY, c.args, {{"VELMORA_DRIVANE_INHERIT", "1"}});
    options.argv0 = c.argv0;
    SCOPED_TRACE(options.argv0.value_or(DRIVANE_BINARY) + " " + (c.args.empty() ? "" : c.args[0]));
    ChildProcess child(options);
    expectRefused(child, 64,
                  "[drivane] usage: " + options.argv0.value_or(DRIVANE_BINARY) + " serve\n");
  }
}

TEST(LaunchModeTest, ParentChecksRefuseTheTestRunnerAndAShell) {
  struct Case {
    const char* name;
    ChildOptions options;
    std::string stderrText;
  } cases[] = {
      {"launcher mode", plain(DRIVANE_BINARY, {"serve"}), kHostRefusal},
      {"a third argument is ignored", plain(DRIVANE_BINARY, {"serve", "extra"}), kHostRefusal},
      {"inherit marker not exactly 1",
       plain(DRIVANE_BINARY, {"serve"}, {{"VELMORA_DRIVANE_INHERIT", "true"}}), kHostRefusal},
      {"child mode", plain(DRIVANE_BINARY, {"serve"}, {{"VELMORA_DRIVANE_CHILD", "1"}}),
       kChildRefusal},
      {"child mode under a shell",
       plain("/bin/sh", {"-c", "\"$0\" serve; exit $?", DRIVANE_BINARY},
             {{"VELMORA_DRIVANE_CHILD", "1"}}),
       kChildRefusal},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess child(c.options);
    expectRefused(child, 4, c.stderrText);
  }
}

TEST(LaunchModeTest, InheritServesWhateverTheParentAndWinsOverTheChildMarker) {
  ChildProcess child(plain(DRIVANE_BINARY, {"serve", "extra"},
                           {{"VELMORA_DRIVANE_INHERIT", "1"}, {"VELMORA_DRIVANE_CHILD", "1"}}));
  expectServes(child);
  child.closeStdin();
  EXPECT_TRUE(endsWith(child, 0));
  EXPECT_EQ(child.stderrText(true), "");
}

TEST(LaunchModeTest, SceneErrorIsOneLineAndStatus78) {
  ChildProcess child(plain(DRIVANE_BINARY, {"serve"},
                           {{"VELMORA_DRIVANE_INHERIT", "1"},
                            {"DRIVANE_SCENE", "/nonexistent/launch-test-scene.json"}}));
  EXPECT_TRUE(endsWith(child, 78));
  const std::string err = child.stderrText(true);
  EXPECT_EQ(err.rfind("[drivane] ", 0), 0u) << err;
  EXPECT_NE(err.find("/nonexistent/launch-test-scene.json"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(child.readRemainingStdout(), "");
}

// A fake host application around a copy of the program:
//   <tmp>/V.app/Contents/MacOS/V                               the host (a stand-in)
//   <tmp>/V.app/Contents/Resources/bin/drivane                 the program
//   <tmp>/V.app/Contents/Frameworks/X.app/Contents/MacOS/X     a bundle nested in the host
//   <tmp>/dev/Electron.app/Contents/MacOS/Electron             a development host
//   <tmp>/plain/bin/drivane                                    the program outside any bundle
// Copies, not links: a process's executable path is the resolved one.
class LaunchChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "launch_chain_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = fs::canonical(pattern);
    host_ = root_ / "V.app/Contents/MacOS/V";
    helper_ = root_ / "V.app/Contents/Resources/bin/drivane";
    nestedHost_ = root_ / "V.app/Contents/Frameworks/X.app/Contents/MacOS/X";
    electronHost_ = root_ / "dev/Electron.app/Contents/MacOS/Electron";
    plainHelper_ = root_ / "plain/bin/drivane";
    for (const auto& path : {host_, nestedHost_, electronHost_})
      copyExecutable(DRIVANE_FAKE_HOST, path);
    for (const auto& path : {helper_, plainHelper_}) copyExecutable(DRIVANE_BINARY, path);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // `host` starting `helper serve` with the disclaim call from `library` (none: no preload).
  ChildProcess launch(const fs::path& host, const fs::path& helper, const char* library,
                      std::map<std::string, std::string> env = {}) {
    if (library != nullptr) env.merge(preloading(library));
    return ChildProcess(plain(host.string(), {helper.string(), "serve"}, std::move(env)));
  }

  fs::path root_, host_, helper_, nestedHost_, electronHost_, plainHelper_;
};

TEST_F(LaunchChainTest, ChildServesThroughTheLauncherAndItsStatusComesBack) {
  ChildProcess host = launch(host_, helper_, DRIVANE_DISCLAIM_ACCEPT);
  expectServes(host);
  host.closeStdin();
  // End of input ends the child with 0, and the launcher passes that on.
  EXPECT_TRUE(endsWith(host, 0));
  EXPECT_EQ(host.stderrText(true), "");
}

TEST_F(LaunchChainTest, ChildGetsTheMarkerAndItsFullPath) {
  // Given a launcher started through a relative path, with another value for the child marker.
  ChildOptions options =
      plain(host_.string(), {"--chdir", helper_.parent_path().string(), "./drivane", "serve"},
            preloading(DRIVANE_DISCLAIM_ACCEPT));
  options.env["VELMORA_DRIVANE_CHILD"] = "0";
  ChildProcess host(options);
  expectServes(host);

  const pid_t launcher = childOf(host.pid());
  ASSERT_GT(launcher, 0);
  const pid_t child = childOf(launcher);
  ASSERT_GT(child, 0);
  const auto environment = procList(child, "environ");
  EXPECT_NE(std::find(environment.begin(), environment.end(), "VELMORA_DRIVANE_CHILD=1"),
            environment.end());
  EXPECT_EQ(std::find(environment.begin(), environment.end(), "VELMORA_DRIVANE_CHILD=0"),
            environment.end());
  const auto arguments = procList(child, "cmdline");
  EXPECT_EQ(arguments, (std::vector<std::string>{helper_.string(), "serve"}));
  EXPECT_EQ(procList(launcher, "cmdline"), (std::vector<std::string>{"./drivane", "serve"}));

  host.closeStdin();
  EXPECT_TRUE(endsWith(host, 0));
}

TEST_F(LaunchChainTest, TerminationIsForwardedToTheChild) {
  ChildProcess host = launch(host_, helper_, DRIVANE_DISCLAIM_ACCEPT);
  expectServes(host);
  const pid_t launcher = childOf(host.pid());
  ASSERT_GT(launcher, 0);
  const pid_t child = childOf(launcher);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(catchesSignal(launcher, SIGTERM));

  ASSERT_EQ(kill(launcher, SIGTERM), 0);
  // The child ends by the signal while its input is still open; the launcher then exits 0
  // (the stand-in host would report 128 + 15 had the launcher itself been killed).
  EXPECT_TRUE(endsWith(host, 0));
  EXPECT_EQ(host.readRemainingStdout(), "");
  EXPECT_EQ(host.stderrText(true), "");
}

TEST_F(LaunchChainTest, AnInterruptedWaitGoesOnWaiting) {
  // Given a child that ignores SIGTERM (inherited from a host that ignores it), the launcher's
  // wait is interrupted by the signal it forwards, and must not end there.
  ChildProcess host(plain(host_.string(), {"--ignore-term", helper_.string(), "serve"},
                          preloading(DRIVANE_DISCLAIM_ACCEPT)));
  expectServes(host);
  const pid_t launcher = childOf(host.pid());
  ASSERT_GT(launcher, 0);
  const pid_t child = childOf(launcher);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(catchesSignal(launcher, SIGTERM));

  ASSERT_EQ(kill(launcher, SIGTERM), 0);
  expectServes(host);
  EXPECT_EQ(parentOf(child), launcher) << "the launcher left its child";

  // The launcher ends when the child does, with its status.
  host.closeStdin();
  EXPECT_TRUE(endsWith(host, 0));
  EXPECT_EQ(host.stderrText(true), "");
}

TEST_F(LaunchChainTest, ATerminationRightAfterTheSpawnStillReachesTheChild) {
  // The SIGTERM arrives before posix_spawn has even returned to the launcher.
  ChildProcess host =
      launch(host_, helper_,
             (std::string(DRIVANE_DISCLAIM_ACCEPT) + ":" + DRIVANE_SPAWN_THEN_TERM).c_str());
  // The launcher is not ended by it (the host would report 128 + 15): it forwards it, the child
  // ends by it, and the launcher exits with 0 after it.
  EXPECT_TRUE(endsWith(host, 0));
  EXPECT_EQ(host.readRemainingStdout(), "");
  EXPECT_EQ(host.stderrText(true), "");
}

TEST_F(LaunchChainTest, AFailedSpawnIsLoggedAndStatus2) {
  ChildProcess host = launch(
      host_, helper_, (std::string(DRIVANE_DISCLAIM_ACCEPT) + ":" + DRIVANE_SPAWN_FAILS).c_str());
  expectRefused(host, 2, "[drivane] posix_spawn failed\n");
}

TEST_F(LaunchChainTest, ChildExitCodeIsTheLauncherStatus) {
  ChildProcess host = launch(host_, helper_, DRIVANE_DISCLAIM_ACCEPT,
                             {{"DRIVANE_SCENE", (root_ / "missing.json").string()}});
  EXPECT_TRUE(endsWith(host, 78));
  const std::string err = host.stderrText(true);
  EXPECT_EQ(err.rfind("[drivane] ", 0), 0u) << err;
  EXPECT_NE(err.find("missing.json"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(LaunchChainTest, NoDisclaimNoChild) {
  struct Case {
    const char* name;
    const char* library;
  } cases[] = {{"the call is missing", nullptr}, {"the call refuses", DRIVANE_DISCLAIM_REFUSE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess host = launch(host_, helper_, c.library);
    expectRefused(host, 3, kNoDisclaim);
  }
}

TEST_F(LaunchChainTest, HostIsRecognisedByItsPlace) {
  struct Case {
    const char* name;
    fs::path host, helper;
    bool accepted;
  } cases[] = {
      {"a bundle nested in the host", nestedHost_, helper_, false},
      {"a development host outside any bundle", electronHost_, plainHelper_, true},
      {"a development host for a program inside a bundle", electronHost_, helper_, false},
      {"the host for a program outside any bundle", host_, plainHelper_, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess host = launch(c.host, c.helper, DRIVANE_DISCLAIM_ACCEPT);
    if (c.accepted) {
      expectServes(host);
      host.closeStdin();
      EXPECT_TRUE(endsWith(host, 0));
    } else {
      expectRefused(host, 4, kHostRefusal);
    }
  }
}

}  // namespace
}  // namespace drivane
