// Parsing the app selector, canonical paths, matching running applications and picking the
// instance an operation works on.
#include "apps/app_matcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/helper_error.h"
#include "support/sim_fixture.h"

namespace drivane {
namespace {

using testing::SimTest;

// Two editors (same bundle, two instances), a viewer reached through a link, and a quit app.
constexpr const char* kScene = R"({
  "system": {"cwd": "/Users/demo/Work",
             "symlinks": {"/Users/demo/Apps": "/Applications", "/Users/demo/Work/Links": "/Users/demo/Apps",
                          "/Applications/Latest.app": "Viewer.app"}},
  "apps": [
    {"pid": 101, "bundleId": "com.example.Editor", "bundlePath": "/Applications/Editor.app",
     "executablePath": "/Applications/Editor.app/Contents/MacOS/Editor",
     "windows": [{"id": 11}]},
    {"pid": 102, "bundleId": "com.example.Editor", "bundlePath": "/Applications/Editor.app",
     "executablePath": "/Applications/Editor.app/Contents/MacOS/Editor",
     "windows": [{"id": 12}]},
    {"pid": 201, "bundleId": "org.exämple.Viewer", "bundlePath": "/Applications/Viewer.app",
     "executablePath": "/Applications/Viewer.app/Contents/MacOS/Viewer"},
    {"pid": 301, "bundleId": "com.example.Gone", "bundlePath": "/Applications/Gone.app",
     "terminated": true}
  ]
})";

// kScene is loaded anew for every test, so relative paths, links and running applications come
// from the scene's "system" and "apps" and not from the machine that runs the tests.
class AppMatcherTest : public SimTest {
 protected:
  void SetUp() override { load(kScene); }

  // Goes through JSON text so that selectors with wrong types can be written as a request would
  // carry them. The text must be a JSON object, since its members are handed to parse() by
  // address; a null address means something else, a request with no selector at all.
  static AppMatch parseJson(std::string_view selector) {
    std::optional<json::Value> value = json::parse(selector);
    EXPECT_TRUE(value && value->isObject()) << selector;
    return AppMatcher::parse(&value->asObject());
  }

  // Keeps the order in which runningInstances() returns the applications, so comparing with {101,
  // 102} checks the order as well as the membership.
  static std::vector<std::int32_t> pidsOf(const AppMatch& match) {
    std::vector<std::int32_t> pids;
    for (const auto& app : AppMatcher::runningInstances(match)) pids.push_back(app.pid);
    return pids;
  }
};

// A null selector is told apart from an empty object: here the request is bad, while "{}" in the
// next test is reported as unsupported.
TEST_F(AppMatcherTest, NoSelectorIsMissingApp) {
  try {
    AppMatcher::parse(nullptr);
    FAIL() << "expected an error";
  } catch (const HelperError& e) {
    EXPECT_EQ(e, fail("bad_request", "Missing app."));
  }
}

TEST_F(AppMatcherTest, SelectorsWithoutUsableStringsAreUnsupported) {
  // An empty string counts as absent, a number, null or array is not converted, and "bundleId" is
  // not a key that parse() reads. Each selector therefore ends up with neither an identifier nor a
  // path.
  for (const char* selector : {R"({})", R"({"mac": "", "path": ""})", R"({"path": 5})",
                               R"({"mac": null, "path": ["/Applications/Editor.app"]})",
                               R"({"bundleId": "com.example.Editor"})"}) {
    SCOPED_TRACE(selector);
    try {
      parseJson(selector);
      // Does not leave the test, unlike FAIL(), so the remaining selectors are still tried after
      // one is wrongly accepted.
      ADD_FAILURE() << "expected an error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e, fail("unsupported", "This app has no macOS identifier in the project's list."));
    }
  }
}

TEST_F(AppMatcherTest, ParseKeepsTheIdentifierAsGivenAndCanonicalisesThePath) {
  struct Case {
    const char* selector;
    AppMatch expected;
  };
  // Each expected pair is the identifier, then the path; an unusable member becomes nullopt
  // without spoiling the other one. "Links/./Viewer.app" follows two links: it starts at
  // /Users/demo/Work/Links, which leads to /Users/demo/Apps, which leads to /Applications, giving
  // /Applications/Viewer.app.
  const Case cases[] = {
      {R"({"mac": "COM.Example.editor"})", {"COM.Example.editor", std::nullopt}},
      {R"({"mac": "  "})", {"  ", std::nullopt}},  // blanks are not trimmed away
      {R"({"mac": "", "path": "/Applications/Editor.app/"})",
       {std::nullopt, "/Applications/Editor.app"}},
      {R"({"mac": "x.y", "path": "Links/./Viewer.app", "other": 1})",
       {"x.y", "/Applications/Viewer.app"}},
      {R"({"mac": "x.y", "path": 7})", {"x.y", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(parseJson(c.selector), c.expected);
  }
}

TEST_F(AppMatcherTest, CanonicalPaths) {
  struct Case {
    const char* path;
    const char* expected;
  };
  // Links are resolved component by component, before a following ".." is applied. In
  // "/Users/demo/Apps/../Editor.app", Apps first becomes /Applications, ".." then gives "/", and
  // the result is /Editor.app; collapsing the text first would give /Users/demo/Editor.app. At the
  // root, ".." stays at the root. Tools/Thing.app belongs to no application in the scene, yet
  // still gets a path.
  const Case cases[] = {
      {"/Applications/Editor.app", "/Applications/Editor.app"},
      {"/Applications/Editor.app/", "/Applications/Editor.app"},
      {"/Applications//./Editor.app", "/Applications/Editor.app"},
      {"/Applications/Other/../Editor.app", "/Applications/Editor.app"},
      {"Tools/Thing.app", "/Users/demo/Work/Tools/Thing.app"},  // against the current folder
      {"..", "/Users/demo"},
      {"/", "/"},
      {"/..", "/"},
      {"/Users/demo/Apps/Editor.app", "/Applications/Editor.app"},  // a link in the middle
      {"/Applications/Latest.app", "/Applications/Viewer.app"},     // a relative link target
      {"/Users/demo/Apps/../Editor.app", "/Editor.app"},   // ".." applies to the link's target
      {"../Apps/Editor.app", "/Applications/Editor.app"},  // ".." before a link
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(AppMatcher::canonical(c.path), c.expected);
  }
}

TEST_F(AppMatcherTest, MatchingByIdentifierOrPath) {
  struct Case {
    const char* selector;
    // Empty when the selector is well formed but no live instance matches: that is an ordinary
    // result here, and becomes an error only in pick().
    std::vector<std::int32_t> pids;
  };
  // "Edit" and "EditorS" guard against prefix matches in either direction. The accent cases use
  // ordinary literals so that the compiler puts the combining character itself into the text; in a
  // raw string the escape would be left to the JSON parser. When both members are given, {201}
  // shows that the path replaces the identifier: the two results are not merged.
  const Case cases[] = {
      {R"({"mac": "com.example.Editor"})", {101, 102}},
      {R"({"mac": "COM.EXAMPLE.EDITOR"})", {101, 102}},  // letter case ignored
      {R"({"mac": "ORG.EXÄMPLE.VIEWER"})", {201}},       // beyond ASCII too
      // Canonically equivalent: "a" and a combining diaeresis stand for "ä".
      {"{\"mac\": \"org.exa\u0308mple.Viewer\"}", {201}},
      {"{\"mac\": \"ORG.EXA\u0308MPLE.VIEWER\"}", {201}},
      {"{\"mac\": \"org.exa\u0301mple.Viewer\"}", {}},  // another accent
      {R"({"mac": "com.example.Edit"})", {}},
      {R"({"mac": "com.example.EditorS"})", {}},
      {R"({"mac": "org.example.viewer"})", {}},  // "a" is not "ä"
      {R"({"mac": "com.example.Gone"})", {}},    // terminated instances never match
      // The path decides: the identifier of another app is ignored.
      {R"({"mac": "com.example.Editor", "path": "/Applications/Viewer.app/"})", {201}},
      {R"({"path": "/Users/demo/Apps/./Editor.app"})", {101, 102}},
      {R"({"path": "/Applications/Latest.app"})", {201}},
      {R"({"path": "/Applications/Viewer.app/Contents/MacOS/Viewer"})", {201}},  // executable
      {R"({"path": "/applications/viewer.app"})", {}},  // paths compare case-sensitively
      {R"({"path": "/Applications/Gone.app"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(pidsOf(parseJson(c.selector)), c.pids);
  }
}

TEST_F(AppMatcherTest, PickWithNoLiveInstanceFails) {
  // One identifier belongs to a terminated instance and the other to nothing in the scene; both
  // must give the same error.
  for (const char* selector : {R"({"mac": "com.example.Gone"})", R"({"mac": "com.nobody"})"}) {
    SCOPED_TRACE(selector);
    try {
      AppMatcher::pick(parseJson(selector));
      ADD_FAILURE() << "expected an error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e, fail("not_running", "The app is not running: use app_launch first."));
    }
  }
}

// Picking among two instances of one app (pids 1 and 2, windows 10 and 20, and a window 30 of
// an unrelated app 3), by which is active and by the window order.
class PickTest : public SimTest {
 protected:
  // Builds and loads a whole scene from fragments. The text in apps is a list of objects without a
  // trailing comma, because app 3 is appended to it; extra lands after the closing bracket of
  // "apps", so it must be empty or begin with a comma, as in `, "windowStack": [10, 30, 20]`.
  std::int32_t pickIn(const std::string& apps, const std::string& extra = "") {
    load(R"({"apps": [)" + apps + R"(, {"pid": 3, "bundleId": "c", "windows": [{"id": 30}]}])" +
         extra + "}");
    // The match is built directly, without parse(), so these tests depend only on how pick()
    // chooses between instances.
    return AppMatcher::pick(AppMatch{"a", std::nullopt}).pid;
  }
};

// The stack lists the frontmost window first. In the first scene window 10 puts pid 1 in front,
// yet the active pid 2 is picked. In the second both are active and only pid 2 has a window, but
// pid 1 comes first in "apps" and wins.
TEST_F(PickTest, TheActiveInstanceWinsWhateverTheWindowOrder) {
  EXPECT_EQ(pickIn(R"({"pid": 1, "bundleId": "a", "windows": [{"id": 10}]},
                     {"pid": 2, "bundleId": "a", "active": true, "windows": [{"id": 20}]})",
                   R"(, "windowStack": [10, 30, 20])"),
            2);
  // Of several active ones, the first in the system's order.
  EXPECT_EQ(pickIn(R"({"pid": 1, "bundleId": "a", "active": true},
                     {"pid": 2, "bundleId": "a", "active": true, "windows": [{"id": 20}]})"),
            1);
}

TEST_F(PickTest, OtherwiseTheOwnerOfTheFrontmostNormalWindow) {
  struct Case {
    const char* name;
    std::string apps;
    std::string extra;
    std::int32_t expected;
  };
  // No instance is marked active, so the window order decides. With [10, 20, 21, 22, 30, 11], pid
  // 1 holds places 0 and 5 and pid 2 places 1 to 3: ranking by last place or by number of windows
  // would pick 2, the first place picks 1. Without a window that counts, the first instance in
  // "apps" is taken. The failing window list reuses the scene where only pid 2 has a window, and
  // the answer changes from 2 to 1.
  const Case cases[] = {
      {"second in front", R"({"pid": 1, "bundleId": "a", "windows": [{"id": 10}, {"id": 11}]},
          {"pid": 2, "bundleId": "a", "windows": [{"id": 20}]})",
       R"(, "windowStack": [30, 20, 10, 11])", 2},
      {"first in front", R"({"pid": 1, "bundleId": "a", "windows": [{"id": 10}]},
          {"pid": 2, "bundleId": "a", "windows": [{"id": 20}]})",
       R"(, "windowStack": [10, 20, 30])", 1},
      // The rank is the first place of the pid in the order, not its last or its count.
      {"first place decides", R"({"pid": 1, "bundleId": "a", "windows": [{"id": 10}, {"id": 11},
           {"id": 12}]},
          {"pid": 2, "bundleId": "a", "windows": [{"id": 20}, {"id": 21}, {"id": 22}]})",
       R"(, "windowStack": [20, 10, 11, 12, 30, 21, 22])", 2},
      {"first place decides, the other way", R"({"pid": 1, "bundleId": "a", "windows": [{"id": 10},
           {"id": 11}]},
          {"pid": 2, "bundleId": "a", "windows": [{"id": 20}, {"id": 21}, {"id": 22}]})",
       R"(, "windowStack": [10, 20, 21, 22, 30, 11])", 1},
      {"only the second has a window", R"({"pid": 1, "bundleId": "a"},
          {"pid": 2, "bundleId": "a", "windows": [{"id": 20}]})",
       "", 2},
      {"neither has a window", R"({"pid": 1, "bundleId": "a"}, {"pid": 2, "bundleId": "a"})", "",
       1},
      // Windows off screen or above layer 0 do not count.
      {"no normal window", R"({"pid": 1, "bundleId": "a"},
          {"pid": 2, "bundleId": "a", "windows": [{"id": 20, "layer": 3}, {"id": 21,
           "onScreen": false}]})",
       "", 1},
      {"a window without a layer", R"({"pid": 1, "bundleId": "a"},
          {"pid": 2, "bundleId": "a", "windows": [{"id": 20, "layer": null}]})",
       "", 1},
      {"window list fails", R"({"pid": 1, "bundleId": "a"},
          {"pid": 2, "bundleId": "a", "windows": [{"id": 20}]})",
       R"(, "system": {"windowListFails": true})", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pickIn(c.apps, c.extra), c.expected);
  }
}

}  // namespace
}  // namespace drivane
