// The worked examples of docs/sim-scene.md load and behave as the text says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/sim_fixture.h"

namespace drivane::platform::sim {
namespace {

// The first JSON code block after `heading`.
std::string exampleAfter(const std::string& heading) {
  // An unreadable file leaves the text empty, so the heading is not found and the result is empty,
  // just as for a heading that was reworded. The tests therefore assert a non-empty scene before
  // loading it.
  std::ifstream file(DRIVANE_SOURCE_DIR "/docs/sim-scene.md");
  std::stringstream text;
  text << file.rdbuf();
  std::string doc = text.str();
  auto at = doc.find(heading);
  if (at == std::string::npos) return "";
  // Any JSON block later in the document matches, even one under another heading, so the example
  // has to be the first block after the text searched for.
  auto start = doc.find("```json\n", at);
  // Three backticks, "json" and a newline make 8 characters, so start + 8 is the first character
  // of the body. Searching from there finds the closing fence.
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
  // An answer can arrive without an application, as a failed opening does, so both are checked
  // before the pid is read.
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

// The short examples of facts of every kind load and answer as the text says.
TEST_F(DocsExamples, TheFactsOfEveryKindLoadAndAnswerAsDescribed) {
  // This is a phrase from the prose, not a heading. The lookup takes any text, and its first
  // occurrence in the document decides which block follows.
  std::string session = exampleAfter("holds, so a host can check");
  ASSERT_FALSE(session.empty());
  load(session);
  // The session answer is a plain string here: a scene can give a fact a type its reader may not
  // expect.
  EXPECT_EQ(*platform().windowServer().sessionDictionary()->get<std::string>(), "unlocked");

  std::string layers = exampleAfter("A palette whose layer is a floating-point zero");
  ASSERT_FALSE(layers.empty());
  load(layers);
  std::vector<WindowInfo> windows = *platform().windowServer().onScreenWindows();
  ASSERT_EQ(windows.size(), 2u);
  // An integer zero would compare equal to this layer by value, so the kind of number is checked
  // instead.
  EXPECT_FALSE(windows[0].layer->get<Number>()->isInteger);
  EXPECT_TRUE(windows[0].alpha->is<std::string>());
  EXPECT_TRUE(windows[1].alpha->get<Number>()->isInteger);

  std::string elements = exampleAfter("A group that answers its children");
  ASSERT_FALSE(elements.empty());
  load(elements);
  Accessibility& ax = platform().accessibility();
  // The answer is one bare element, where a caller would usually expect an array.
  EXPECT_TRUE(ax.copyAttributeValue(sim().element("group"), "AXChildren").value->is<Element>());
  EXPECT_EQ(ax.copyActionNames(sim().element("odd")).value->get<ValueArray>()->size(), 2u);
  const double before = platform().clock().now();
  ax.copyAttributeValue(sim().element("slow"), "AXRole");
  // The read itself takes 2 on the virtual clock, with no call to advance. No real time enters, so
  // exact equality holds.
  EXPECT_EQ(platform().clock().now() - before, 2);

  std::string opens = exampleAfter("starts a runner application");
  ASSERT_FALSE(opens.empty());
  load(opens);
  std::optional<OpenResult> answer;
  platform().workspace().openApplication("/usr/local/bin/tool", {},
                                         [&](OpenResult r) { answer = std::move(r); });
  advance(0);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->errorDescription, "The application “tool” is not an application.");

  std::string vault = exampleAfter("A protected window of another");
  ASSERT_FALSE(vault.empty());
  load(vault);
  std::optional<PlatformError> error;
  platform().windowServer().requestShareableContent(
      [&](std::optional<std::vector<std::uint32_t>>, std::optional<PlatformError> e) {
        error = e;
      });
  advance(0);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, -3805);
}

}  // namespace
}  // namespace drivane::platform::sim
