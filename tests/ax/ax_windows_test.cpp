// An application's windows: which are listed, which one an operation aims at, and why not.
#include "ax/ax_windows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "common/helper_error.h"
#include "platform/forwarding_platform.h"
#include "recording_platform.h"

namespace drivane {
namespace {

using platform::Rect;
using testing::elementName;

// A scene with application 7: `windows` is its JSON array, `extra` more keys of the app.
std::string appScene(const std::string& windows, const std::string& extra = "") {
  // `extra` is spliced in just before the "windows" key, so it must be empty or end with its own
  // comma: `"focusedWindow": 12, ` gives `{"pid": 7, "focusedWindow": 12, "windows": ...`.
  return R"({"apps": [{"pid": 7, )" + extra + R"("windows": )" + windows + "}]}";
}

class AXWindowsTest : public testing::RecordedSimTest {};

TEST_F(AXWindowsTest, ListKeepsWindowsWithNumberAndFrameInTheAppsOrder) {
  // Four of the eight windows are dropped: 12 and 13 have no usable number (null and 0), 14 fails
  // its position read, and 15 holds a point where a size is expected. An odd subrole, title or
  // minimized flag does not drop a window, so 16, 17 and 18 stay, in scene order.
  load(appScene(R"([
    {"id": 11, "title": "Report", "frame": [10, 20, 300, 200]},
    {"id": 12, "axWindowId": null},
    {"id": 13, "axWindowId": 0},
    {"id": 14, "failing": {"AXPosition": -25205}},
    {"id": 15, "attributes": {"AXSize": {"point": [300, 200]}}},
    {"id": 16, "subrole": "AXDialog", "minimized": true},
    {"id": 17, "subrole": null, "attributes": {"AXMinimized": 1}},
    {"id": 18, "attributes": {"AXMinimized": "yes", "AXTitle": 42}}])"));

  // The size is asserted, not just expected, because the checks below index the vector up to 3.
  std::vector<AXWin> windows = AXWindows::list(7);
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(windows[0].id, 11u);
  EXPECT_EQ(windows[0].title, "Report");
  EXPECT_EQ(windows[0].subrole, "AXStandardWindow");
  EXPECT_FALSE(windows[0].minimized);
  EXPECT_EQ(windows[0].frame, (Rect{{10, 20}, {300, 200}}));
  EXPECT_EQ(elementName(windows[0].element), "11");

  // The scene gives window 16 no title, which reads as an empty string and does not exclude it.
  EXPECT_EQ(windows[1].id, 16u);
  EXPECT_EQ(windows[1].subrole, "AXDialog");
  EXPECT_EQ(windows[1].title, "");
  EXPECT_TRUE(windows[1].minimized);

  EXPECT_EQ(windows[2].id, 17u);
  EXPECT_EQ(windows[2].subrole, "");
  EXPECT_TRUE(windows[2].minimized);  // any number counts, not only a boolean

  // A numeric title is turned into text, 42 into "42", while the string "yes" is not a number and
  // so does not count as minimized.
  EXPECT_EQ(windows[3].id, 18u);
  EXPECT_EQ(windows[3].title, "42");
  EXPECT_FALSE(windows[3].minimized);

  EXPECT_TRUE(AXWindows::list(99).empty());  // no such process
  // The same kind of window is listed when access is granted, so the empty result here comes from
  // the refused access. It is an empty list, not an exception.
  load(R"({"system": {"accessibility": false}, "apps": [{"pid": 7, "windows": [{"id": 11}]}]})");
  EXPECT_TRUE(AXWindows::list(7).empty());
}

// A desktop whose window titles hold bytes that are not UTF-8 (a cut sequence, an encoded
// surrogate), as a real application's title can.
class BrokenTitles : public platform::ForwardingAccessibility {
 public:
  using ForwardingAccessibility::ForwardingAccessibility;
  // Only titles are replaced. The other attributes still come from the simulator, so the window
  // keeps the number and frame it needs to be listed.
  platform::AXResult copyAttributeValue(const platform::Element& element,
                                        const std::string& attribute) override {
    if (attribute != "AXTitle")
      return ForwardingAccessibility::copyAttributeValue(element, attribute);
    // \xC3 opens a two-byte sequence but a space follows it, and \xED\xB0\x80 encodes the
    // surrogate U+DC00, which UTF-8 forbids. The «ok» is valid and must come through unchanged.
    return {platform::kAXSuccess, platform::Value(std::string("Draft \xC3 \xED\xB0\x80 «ok»"))};
  }
};

TEST_F(AXWindowsTest, TitlesAreValidUtf8WhateverTheDesktopHolds) {
  load(appScene(R"([{"id": 11, "title": "unused"}])"),
       [](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
         // The forwarding platform takes ownership of the simulator, and the accessibility part is
         // swapped before the platform is handed back to the fixture.
         auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
         forwarding->replaceAccessibility<BrokenTitles>();
         return std::unique_ptr<platform::Platform>(std::move(forwarding));
       });
  const std::string fffd = "\xEF\xBF\xBD";
  // One replacement character stands for the cut \xC3. The surrogate gives three, one per byte,
  // because \xB0 cannot follow \xED and so no two of its bytes form the start of a valid sequence.
  const std::string expected = "Draft " + fffd + " " + fffd + fffd + fffd + " «ok»";
  ASSERT_EQ(AXWindows::list(7).size(), 1u);
  EXPECT_EQ(AXWindows::list(7)[0].title, expected);
  EXPECT_EQ(AXWindows::target(7, std::nullopt).title, expected);
}

TEST_F(AXWindowsTest, EveryCallMakesItsOwnAppElementAndMarksItBeforeReading) {
  loadRecorded(appScene(R"([{"id": 11}])"));
  AXWindows::appElement(7);
  AXWindows::list(7);
  EXPECT_NO_THROW(AXWindows::target(7, std::nullopt));

  // Keeps only the calls on the application element. Reads on the windows themselves are left out,
  // so the expected list does not depend on how many attributes each window is asked for.
  std::vector<std::string> appCalls;
  for (const std::string& call : calls()) {
    if (call.find(" app 7") != std::string::npos) appCalls.push_back(call);
  }
  // The mark is repeated because it goes on each newly made element. `target` makes two of them,
  // one for its list and one for the focused window, and each is marked before its first read.
  EXPECT_EQ(appCalls, (std::vector<std::string>{
                          "set app 7 AXManualAccessibility",  // appElement
                          "set app 7 AXManualAccessibility",  // list
                          "read app 7 AXWindows",
                          "set app 7 AXManualAccessibility",  // target: its list
                          "read app 7 AXWindows",
                          "set app 7 AXManualAccessibility",  // target: the focused window
                          "read app 7 AXFocusedWindow",
                      }));
  // The value written is the boolean true; the app refusing it changes nothing.
  auto sets = events("set");
  // Stops the test here if nothing was written, since `sets[0]` is read next.
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(testing::toJson(*sets[0].find("value")), "true");
}

// Without a request, a focused window that has a number and is not minimized wins, then the first
// standard window that is not minimized, then one of another subrole. A request skips this order
// entirely: it yields that window or an error, never a substitute.
TEST_F(AXWindowsTest, TargetChoosesByRequestThenFocusThenStandardThenAny) {
  using Outcome = std::variant<std::string, HelperError>;  // a window title, or the error
  // `fail` returns the error without throwing it, so it can serve as an expected value. This one
  // also covers windows that exist but cannot be listed, while the next needs at least one listed
  // window, all of them minimized.
  const HelperError noWindow = fail("no_window", "The app has no window open.");
  const HelperError allMinimized =
      fail("minimized", "The app's window is minimized: use app_launch to bring it back.");
  const HelperError requestedMinimized =
      fail("minimized", "This window is minimized: use app_launch to bring it back.");
  // Takes the number as text so that the message shows the request exactly as made, 4294967307 and
  // not a value cut to 32 bits.
  auto noSuchWindow = [](const std::string& id) {
    return fail("no_window", "No window " + id + " in this app: call app_list for its windows.");
  };
  struct Case {
    const char* label;
    std::string windows;
    std::string extra;
    // Signed and 64 bits wide so that out-of-range requests can be expressed: 4294967296 + 11 cut
    // to 32 bits would be 11 and wrongly match window 11. Empty means that `target` chooses.
    std::optional<std::int64_t> requested;
    Outcome expected;
  } cases[] = {
      {"focused dialog wins whatever its subrole",
       R"([{"id": 11, "title": "main"}, {"id": 12, "title": "sheet", "subrole": "AXDialog"}])",
       R"("focusedWindow": 12, )", std::nullopt, "sheet"},
      {"minimized focus and standard: another subrole is taken",
       R"([{"id": 11, "title": "a", "minimized": true}, {"id": 12, "title": "b", "minimized": true},
           {"id": 13, "title": "palette", "subrole": "AXFloatingWindow"}])",
       R"("focusedWindow": 11, )", std::nullopt, "palette"},
      {"focus minimized by an integer flag falls through",
       R"([{"id": 11, "title": "a", "attributes": {"AXMinimized": 1}}, {"id": 12, "title": "b"}])",
       R"("focusedWindow": 11, )", std::nullopt, "b"},
      {"no focus: a standard window before an earlier dialog",
       R"([{"id": 11, "title": "d", "subrole": "AXDialog"}, {"id": 12, "title": "std"}])",
       R"("focusedWindow": null, )", std::nullopt, "std"},
      {"unreadable subrole counts as standard",
       R"([{"id": 11, "title": "d", "subrole": "AXDialog"}, {"id": 12, "title": "u", "subrole": null}])",
       R"("focusedWindow": null, )", std::nullopt, "u"},
      {"empty subrole counts as standard",
       R"([{"id": 11, "title": "d", "subrole": "AXDialog"}, {"id": 12, "title": "e", "subrole": ""}])",
       R"("focusedWindow": null, )", std::nullopt, "e"},
      {"focused window without a number does not qualify",
       R"([{"id": 11, "title": "a"}, {"id": 12, "title": "b", "axWindowId": 0}])",
       R"("focusedWindow": 12, )", std::nullopt, "a"},
      {"focused window qualifies even when the list is empty", R"([{"id": 11, "title": "a"}])",
       R"("focusedWindow": 11, "attributes": {"AXWindows": []}, )", std::nullopt, "a"},
      {"every window minimized",
       R"([{"id": 11, "minimized": true}, {"id": 12, "subrole": "AXDialog", "minimized": true}])",
       "", std::nullopt, allMinimized},
      {"no windows", "[]", "", std::nullopt, noWindow},
      {"only windows that cannot be listed", R"([{"id": 11, "axWindowId": null}])",
       R"("focusedWindow": 11, )", std::nullopt, noWindow},
      {"requested window regardless of focus",
       R"([{"id": 11, "title": "a"}, {"id": 12, "title": "b", "subrole": "AXDialog"}])",
       R"("focusedWindow": 11, )", 12, "b"},
      {"requested minimized window, another usable",
       R"([{"id": 11}, {"id": 12, "minimized": true}])", "", 12, requestedMinimized},
      {"requested 0 never matches", R"([{"id": 11}, {"id": 12, "axWindowId": 0}])", "", 0,
       noSuchWindow("0")},
      {"negative request", R"([{"id": 11}])", "", -11, noSuchWindow("-11")},
      {"request beyond 32 bits does not wrap", R"([{"id": 11}])", "", 4294967296LL + 11,
       noSuchWindow("4294967307")},
      {"duplicated ids: the first listed is requested",
       R"([{"id": 11, "title": "first", "axWindowId": 20}, {"id": 20, "title": "second"}])", "", 20,
       "first"},
      {"duplicated ids: the first listed is the standard one",
       R"([{"id": 11, "title": "first", "axWindowId": 20}, {"id": 20, "title": "second"}])",
       R"("focusedWindow": null, )", std::nullopt, "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    load(appScene(c.windows, c.extra));
    // The error is caught inside the loop, so it is compared as an outcome and the remaining cases
    // still run.
    try {
      AXWin win = AXWindows::target(7, c.requested);
      EXPECT_FALSE(win.minimized);
      // Variants holding different alternatives are never equal, so a window returned where an
      // error was expected fails here, whatever its title.
      EXPECT_EQ(Outcome(win.title), c.expected);
    } catch (const HelperError& e) {
      EXPECT_EQ(Outcome(e), c.expected) << e.code() << ": " << e.message();
    }
  }
}

TEST_F(AXWindowsTest, UsableRefusesMinimizedWindowsAndFrameNeedsPositionAndSize) {
  // "nosize" has only a position and "nopos" only a size, so each lacks one half of a frame.
  load(appScene(R"([{"id": 11, "frame": [100, 50, 400, 300], "children": [
      {"id": "box", "frame": [10, 5, 20, 30]},
      {"id": "nosize", "attributes": {"AXPosition": {"point": [1, 2]}}},
      {"id": "nopos", "attributes": {"AXSize": {"size": [1, 2]}}}]}])"));
  AXWin win = AXWindows::list(7).at(0);
  EXPECT_EQ(AXWindows::usable(win).id, 11u);
  // Changes only this copy; the window on the desktop is still not minimized. The refusal below
  // therefore rests on the field, not on a new read.
  win.minimized = true;
  try {
    AXWindows::usable(win);
    // Reached only if nothing was thrown; without it a missing refusal would pass unnoticed.
    ADD_FAILURE() << "a minimized window was usable";
  } catch (const HelperError& e) {
    EXPECT_EQ(e, fail("minimized", "This window is minimized: use app_launch to bring it back."));
  }

  // The scene places a child relative to its window, while the frame is in screen coordinates: 100
  // + 10 = 110 and 50 + 5 = 55, with the size unchanged.
  EXPECT_EQ(AXWindows::frame(sim().element("box")), (Rect{{110, 55}, {20, 30}}));
  EXPECT_FALSE(AXWindows::frame(sim().element("nosize")).has_value());
  EXPECT_FALSE(AXWindows::frame(sim().element("nopos")).has_value());
}

}  // namespace
}  // namespace drivane
