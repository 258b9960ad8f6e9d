// Keyboard layouts, permission prompts, the event log file, and fault injection through the
// forwarding platform.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/forwarding_platform.h"
#include "support/sim_fixture.h"

namespace drivane::platform::sim {
namespace {

using drivane::testing::toJson;

// Adds nothing to the shared fixture, so each test loads the scene it needs: an empty one, one
// with a layout or permissions, or one behind a forwarding platform. The log file tests below use
// no fixture, because they create the desktop with options of their own.
class Desktop_ : public drivane::testing::SimTest {};

TEST_F(Desktop_, TheUsLayoutTranslatesTheAnsiKeys) {
  // An empty scene is enough: without a keyboardLayout entry the desktop has the US layout.
  load("{}");
  auto layout = platform().keyboard().currentLayout();
  ASSERT_TRUE(layout);
  // Codes 55 and 127 translate with status 0 and empty text: a key that types nothing is not an
  // error. Two codes may give the same text, as 18 and 83 do.
  const std::pair<std::uint16_t, std::u16string> keys[] = {
      {0, u"a"},   {1, u"s"},   {11, u"b"},     {12, u"q"},     {18, u"1"},  {29, u"0"},
      {36, u"\r"}, {48, u"\t"}, {49, u" "},     {50, u"`"},     {51, u"\b"}, {53, u"\x1b"},
      {55, u""},   {83, u"1"},  {122, u"\x10"}, {123, u"\x1c"}, {127, u""},
  };
  for (const auto& [code, text] : keys) {
    SCOPED_TRACE(code);
    EXPECT_EQ(layout->translate(code).status, 0);
    EXPECT_EQ(layout->translate(code).text, text);
  }
}

TEST_F(Desktop_, OtherLayoutsAndNone) {
  load(R"({"system": {"keyboardLayout": "none"}})");
  EXPECT_FALSE(platform().keyboard().currentLayout());
  // A custom layout holds only the keys it lists. Null makes the translation of a key fail, while
  // a key left out, such as 8, gives empty text.
  load(R"({"system": {"keyboardLayout": {"0": "q", "5": "q", "6": null, "7": "é"}}})");
  auto layout = platform().keyboard().currentLayout();
  EXPECT_EQ(layout->translate(0).text, u"q");
  EXPECT_EQ(layout->translate(5).text, u"q");
  EXPECT_NE(layout->translate(6).status, 0);
  EXPECT_EQ(layout->translate(7).text, u"é");
  EXPECT_EQ(layout->translate(8).text, u"");
}

TEST_F(Desktop_, PromptsAreLoggedAndMayGrant) {
  load(R"({"system": {"accessibility": {"trusted": false, "promptGrants": true},
                      "screenRecording": {"allowed": false}}})");
  // The prompt grants at once, and the entry is written after that, so the first entry already
  // says trusted. Screen recording has no promptGrants, so its prompt is shown and the permission
  // stays refused.
  platform().accessibility().promptForTrust();
  platform().windowServer().requestScreenCapture();
  platform().accessibility().promptForTrust();  // trusted now: no prompt shows
  EXPECT_TRUE(platform().accessibility().isProcessTrusted());
  EXPECT_FALSE(platform().windowServer().screenCaptureAllowed());
  auto prompts = events("prompt");
  // The third call is logged although no prompt appears; its entry has "shown" false.
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_EQ(
      toJson(prompts[0]),
      R"({"kind":"prompt","permission":"accessibility","shown":true,"trusted":true,"t":0.0})");
  EXPECT_EQ(
      toJson(prompts[1]),
      R"({"kind":"prompt","permission":"screenRecording","shown":true,"allowed":false,"t":0.0})");
  EXPECT_EQ(
      toJson(prompts[2]),
      R"({"kind":"prompt","permission":"accessibility","shown":false,"trusted":true,"t":0.0})");
}

TEST(EventLogFile, TheFileHoldsTheSameEntriesAsMemory) {
  // The process id keeps test programs running at the same time apart. A leftover file must go
  // first, because the log appends to what is there and the line count would be wrong.
  std::string path = ::testing::TempDir() + "/events_" + std::to_string(::getpid()) + ".jsonl";
  std::remove(path.c_str());
  SimOptions options;
  options.eventsFile = path;
  auto sim = SimPlatform::fromText(R"({"apps": [{"pid": 4, "windows": [{"id": 1}]}]})", options);
  InputEvent click;
  click.type = EventType::LeftMouseDown;
  click.location = {3, 4};
  click.clickState = 1;
  sim->input().postToSession(click);
  sim->accessibility().performAction(sim->window(1), "AXRaise");
  // The file is read while the desktop still exists, so the entries must reach it as they are
  // logged, not when the desktop is destroyed.
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  auto memory = sim->events();
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(memory.size(), 2u);
  EXPECT_EQ(lines[0], toJson(memory[0]));
  EXPECT_EQ(lines[1], toJson(memory[1]));
  EXPECT_EQ(
      lines[0],
      R"({"kind":"event","to":"session","type":"leftMouseDown","typeCode":1,"location":[3.0,4.0],"button":0,"clickState":1,"keyCode":0,"flags":0,"unicode":[],"scrollUnits":1,"wheel1":0,"wheel2":0,"wheel3":0,"t":0.0})");
  // It records typed text: only its owner may read it.
  struct stat status = {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  std::remove(path.c_str());
}

// The lines of a JSON Lines file.
std::vector<std::string> linesOf(const std::string& path) {
  // A file that cannot be opened gives an empty list, as the first getline fails.
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// The log holds typed text: it is never written through a symbolic link, and a file that was
// already there is narrowed to its owner before anything goes into it.
TEST(EventLogFile, WritesOnlyIntoAFileOfItsOwnReadableByItsOwnerAlone) {
  const std::string dir = ::testing::TempDir() + "/events_own_" + std::to_string(::getpid());
  const std::string path = dir + "/events.jsonl";
  const std::string elsewhere = dir + "/elsewhere.txt";
  ::mkdir(dir.c_str(), 0700);
  struct Case {
    const char* name;
    bool link;  // the path is a symbolic link to `elsewhere`; else a file of mode 0644
  };
  for (const Case& c : {Case{"a symbolic link", true}, Case{"a file open to all", false}}) {
    SCOPED_TRACE(c.name);
    // Both rounds use the same two paths, so each starts by removing what the other left. Removing
    // a symbolic link does not touch its target.
    std::remove(path.c_str());
    std::remove(elsewhere.c_str());
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the mode is set. The mode is set explicitly because the umask could have narrowed it at
    // creation.
    std::ofstream(elsewhere) << "kept\n";
    ::chmod(elsewhere.c_str(), 0644);
    if (c.link) {
      ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
    } else {
      std::ofstream(path) << "earlier\n";
      ::chmod(path.c_str(), 0644);
    }
    SimOptions options;
    options.eventsFile = path;
    auto sim = SimPlatform::fromText(R"({"apps": [{"pid": 4, "windows": [{"id": 1}]}]})", options);
    sim->accessibility().performAction(sim->window(1), "AXRaise");
    EXPECT_EQ(sim->events().size(), 1u) << "the memory log works either way";

    EXPECT_EQ(linesOf(elsewhere), std::vector<std::string>{"kept"});
    struct stat status = {};
    // lstat looks at the link itself, so a link replaced by a regular file would be noticed; the
    // stat below follows it to the target.
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    if (c.link) {
      EXPECT_TRUE(S_ISLNK(status.st_mode));
      ASSERT_EQ(::stat(elsewhere.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0644u) << "the link's target is left alone";
    } else {
      EXPECT_EQ(status.st_mode & 0777, 0600u);
      const std::vector<std::string> lines = linesOf(path);
      // The earlier line is still first: the existing file is narrowed and appended to, not
      // emptied.
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0], "earlier");
      EXPECT_NE(lines[1].find(R"("action":"AXRaise")"), std::string::npos) << lines[1];
    }
  }
  // rmdir removes only an empty folder, so both files go first.
  std::remove(path.c_str());
  std::remove(elsewhere.c_str());
  ::rmdir(dir.c_str());
}

// Five actions are logged under three limits. With room for two, the oldest three are dropped and
// counted; with room for five, the limit is just reached and nothing is dropped; with none, all
// five count as dropped.
TEST(EventLogMemory, KeepsTheLatestEntriesWhileTheFileKeepsThemAll) {
  struct Case {
    std::size_t memory;
    std::vector<std::string> kept;  // the actions left in memory, oldest first
    std::uint64_t dropped;
  } cases[] = {
      {2, {"AXZoom", "AXShowMenu"}, 3},
      {5, {"AXRaise", "AXPress", "AXCancel", "AXZoom", "AXShowMenu"}, 0},
      {0, {}, 5},
  };
  const std::string path =
      ::testing::TempDir() + "/events_memory_" + std::to_string(::getpid()) + ".jsonl";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memory);
    std::remove(path.c_str());
    SimOptions options;
    options.eventsFile = path;
    options.eventMemory = c.memory;
    auto sim = SimPlatform::fromText(R"({"apps": [{"pid": 4, "windows": [{"id": 1}]}]})", options);
    for (const char* action : {"AXRaise", "AXPress", "AXCancel", "AXZoom", "AXShowMenu"}) {
      sim->accessibility().performAction(sim->window(1), action);
    }
    std::vector<std::string> kept;
    for (const json::Value& entry : sim->events("action")) {
      kept.push_back(entry.find("action")->asString());
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(sim->droppedEvents(), c.dropped);
    // The memory limit does not touch the file, which has five lines in each case.
    EXPECT_EQ(linesOf(path).size(), 5u);

    // Clearing also sets the dropped count back to zero, not only the entries.
    sim->clearEvents();
    EXPECT_TRUE(sim->events().empty());
    EXPECT_EQ(sim->droppedEvents(), 0u);
  }
  std::remove(path.c_str());
}

// One read fails; everything else is the desktop's.
class FailingTitles : public ForwardingAccessibility {
 public:
  using ForwardingAccessibility::ForwardingAccessibility;
  // Only this single read is overridden, and for one attribute. Other attributes go on to the
  // wrapped desktop through the base class.
  AXResult copyAttributeValue(const Element& element, const std::string& attribute) override {
    if (attribute == "AXTitle") return {kAXErrorCannotComplete, std::nullopt};
    return ForwardingAccessibility::copyAttributeValue(element, attribute);
  }
};

TEST_F(Desktop_, AForwardingPlatformInjectsOneFault) {
  load(R"({"apps": [{"pid": 4, "windows": [{"id": 1, "title": "T"}]}]})",
       [](SimPlatform&, std::unique_ptr<Platform> sim) -> std::unique_ptr<Platform> {
         // The wrapper takes ownership of the desktop, and the test then works through what this
         // function returns.
         auto forwarding = std::make_unique<ForwardingPlatform>(std::move(sim));
         forwarding->replaceAccessibility<FailingTitles>();
         return forwarding;
       });
  // The fault shows on this path, while sim() still supplies the window handles from the desktop
  // underneath.
  Accessibility& ax = thePlatform().accessibility();
  EXPECT_EQ(ax.copyAttributeValue(sim().window(1), "AXTitle").error, kAXErrorCannotComplete);
  EXPECT_EQ(*ax.copyAttributeValue(sim().window(1), "AXSubrole").value->get<std::string>(),
            "AXStandardWindow");
  // The workspace was not replaced, so it still answers from the desktop.
  EXPECT_EQ(thePlatform().workspace().runningApplications().size(), 1u);
}

}  // namespace
}  // namespace drivane::platform::sim
