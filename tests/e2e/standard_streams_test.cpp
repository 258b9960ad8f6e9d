// The program started with a standard descriptor closed: the descriptor is filled with
// /dev/null before any file is opened, so no file it opens later takes the stream's place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace drivane {
namespace {

using testing::ChildOptions;
using testing::ChildProcess;

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::size_t countContaining(const std::vector<std::string>& lines, const std::string& piece) {
  std::size_t n = 0;
  for (const std::string& line : lines) n += line.find(piece) != std::string::npos ? 1 : 0;
  return n;
}

// Waits (generously) until the file holds `count` lines containing `piece`.
bool waitForLines(const std::string& path, const std::string& piece, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (countContaining(linesOf(path), piece) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// What descriptor `fd` of process `pid` is open on; "" when it is not open.
std::string openedAs(pid_t pid, int fd) {
  std::vector<char> buffer(4096);
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
  return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : "";
}

// A request that leaves one line in the event log before it is answered.
constexpr const char* kPrompt = R"({"id":1,"op":"requestPermissions"})";
constexpr const char* kPromptEntry = R"("kind":"prompt","permission":"accessibility")";

TEST(StandardStreams, AClosedOneIsNeverTakenByTheEventLog) {
  const std::string events =
      ::testing::TempDir() + "/std_streams_" + std::to_string(::getpid()) + ".jsonl";
  for (int closed : {1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed at start");
    std::remove(events.c_str());
    ChildOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "exec \"$0\" serve " + std::to_string(closed) + ">&-", DRIVANE_BINARY};
    options.env = {{"VELMORA_DRIVANE_INHERIT", "1"}, {"DRIVANE_SIM_EVENTS", events}};
    options.unsetEnv = {"VELMORA_DRIVANE_CHILD", "DRIVANE_SCENE", "DRIVANE_SIM_CONTROL"};
    ChildProcess child(options);

    // Requests run one at a time, so once the second has logged its prompt the first one's
    // reply has been written, wherever standard output leads.
    ASSERT_TRUE(child.writeLine(kPrompt));
    ASSERT_TRUE(child.writeLine(kPrompt));
    ASSERT_TRUE(waitForLines(events, kPromptEntry, 2)) << child.stderrText();
    EXPECT_EQ(openedAs(child.pid(), closed), "/dev/null");

    child.closeStdin();
    EXPECT_TRUE(child.wait(60).exitedWith(0));
    const std::vector<std::string> lines = linesOf(events);
    EXPECT_EQ(lines.size(), countContaining(lines, R"({"kind":")"));
    EXPECT_EQ(countContaining(lines, R"("ok":)"), 0u) << "a reply went into the event log";
    if (closed == 2) {
      EXPECT_EQ(child.readRemainingStdout().rfind(R"({"id":1,"ok":true,)", 0), 0u);
    }
  }
  std::remove(events.c_str());
}

// Started with its standard input closed, the program serves an empty input: it ends at once
// with status 0, having written nothing, whatever it opened meanwhile. An input that cannot be
// read at all (a folder: every read fails) ends the same way, rather than being read forever.
TEST(StandardStreams, AClosedInputAtStartEndsTheServiceAtOnce) {
  const std::string events =
      ::testing::TempDir() + "/closed_input_" + std::to_string(::getpid()) + ".jsonl";
  for (const char* input : {"0<&-", "0</"}) {
    SCOPED_TRACE(input);
    std::remove(events.c_str());
    ChildOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", std::string("exec \"$0\" serve ") + input, DRIVANE_BINARY};
    options.env = {{"VELMORA_DRIVANE_INHERIT", "1"}, {"DRIVANE_SIM_EVENTS", events}};
    options.unsetEnv = {"VELMORA_DRIVANE_CHILD", "DRIVANE_SCENE", "DRIVANE_SIM_CONTROL"};
    ChildProcess child(options);
    EXPECT_EQ(child.readRemainingStdout(20), "");
    EXPECT_TRUE(child.wait(20).exitedWith(0)) << child.wait();
    EXPECT_EQ(child.stderrText(true), "");
    EXPECT_EQ(linesOf(events), std::vector<std::string>{});
  }
  std::remove(events.c_str());
}

}  // namespace
}  // namespace drivane
