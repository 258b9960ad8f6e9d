// The example sessions of examples/sessions/ give the replies stored beside them: each session
// that has a file in examples/sessions/replies/ is piped into the program on the demo desktop,
// and every reply line must equal the stored one as JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "support/child_process.h"

namespace drivane {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

const fs::path kSessions = fs::path(DRIVANE_SOURCE_DIR) / "examples" / "sessions";

std::vector<std::string> lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> found;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) found.push_back(line);
  }
  return found;
}

std::vector<std::string> sessionsWithReplies() {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(kSessions / "replies", ignored)) {
    if (entry.path().extension() == ".jsonl") names.push_back(entry.path().stem().string());
  }
  return names;
}

class ExampleSession : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleSession, GivesTheStoredReplies) {
  const std::vector<std::string> requests = lines(kSessions / (GetParam() + ".jsonl"));
  const std::vector<std::string> replies = lines(kSessions / "replies" / (GetParam() + ".jsonl"));
  ASSERT_FALSE(requests.empty());
  ASSERT_FALSE(replies.empty());

  // The built-in demo desktop, as a newcomer's run has it.
  testing::ChildOptions options;
  options.args = {"serve"};
  options.env = {{"VELMORA_DRIVANE_INHERIT", "1"}};
  options.unsetEnv = {"VELMORA_DRIVANE_CHILD", "DRIVANE_SCENE", "DRIVANE_SIM_CONTROL",
                      "DRIVANE_SIM_EVENTS"};
  ChildProcess child(std::move(options));
  std::string input;
  for (const std::string& request : requests) input += request + "\n";
  ASSERT_TRUE(child.write(input));
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE("reply " + std::to_string(i + 1));
    std::optional<std::string> line = child.readLine(30);
    ASSERT_TRUE(line) << "no reply\n" << child.stderrText();
    std::optional<json::Value> got = json::parse(*line);
    std::optional<json::Value> expected = json::parse(replies[i]);
    ASSERT_TRUE(expected) << "the stored reply is not JSON: " << replies[i];
    EXPECT_TRUE(got && *got == *expected) << "got      " << *line << "\nexpected " << replies[i];
  }
  child.closeStdin();
  EXPECT_EQ(child.readRemainingStdout(), "") << "more replies than stored";
  EXPECT_TRUE(child.wait().exitedWith(0)) << child.wait();
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleSession, ::testing::ValuesIn(sessionsWithReplies()),
                         [](const auto& testInfo) { return testInfo.param; });

}  // namespace
}  // namespace drivane
