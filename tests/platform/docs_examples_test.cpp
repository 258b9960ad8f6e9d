// The worked examples of docs/sim-scene.md load and behave as the text says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/sim_fixture.h"

namespace drivane::platform::sim {
namespace {

// The first JSON code block after `heading`.
std::string exampleAfter(const std::string& heading) {
  std::ifstream file(DRIVANE_SOURCE_DIR "/docs/sim-scene.md");
  std::stringstream text;
  text << file.rdbuf();
  std::string doc = text.str();
  auto at = doc.find(heading);
  if (at == std::string::npos) return "";
  auto start = doc.find("```json\n", at);
  auto end = doc.find("```\n", start + 8);
  return doc.substr(start + 8, end - start - 8);
}

class DocsExamples : public drivane::testing::SimTest {};

TEST_F(DocsExamples, TheWorkedSceneLoadsAndLaunchesCalendar) {
  std::string scene = exampleAfter("### 1.9 A worked example");
  ASSERT_FALSE(scene.empty());
  load(scene);
  EXPECT_EQ(platform().windowServer().systemVersion().major, 13);
  std::optional<OpenResult> answer;
  platform().workspace().openApplication("/Applications/Calendar.app", {},
                                         [&](OpenResult r) { answer = std::move(r); });
  advance(2);
  ASSERT_TRUE(answer && answer->application);
  EXPECT_EQ(answer->application->pid, 1000);
  auto windows = platform().accessibility().copyAttributeValue(
      platform().accessibility().applicationElement(1000), "AXWindows");
  ASSERT_EQ(windows.value->get<ValueArray>()->size(), 1u);
  EXPECT_EQ(platform()
                .accessibility()
                .windowId(*windows.value->get<ValueArray>()->at(0).get<Element>())
                .windowId,
            64u);
}

TEST_F(DocsExamples, TheTerseSceneLoads) {
  std::string scene = exampleAfter("A scene for one test is usually a few lines");
  ASSERT_FALSE(scene.empty());
  load(scene);
  EXPECT_TRUE(sim().element("name"));
}

}  // namespace
}  // namespace drivane::platform::sim
