// The "running" and "installed" lists: which applications are listed, under which name, in
// which order, and the 600 cap.
#include "apps/app_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forwarding_platform.h"
#include "support/sim_fixture.h"

namespace drivane {
namespace {

using testing::SimTest;

// Each entry as "name | id | path", so that a failure shows the whole list readably.
std::vector<std::string> entries(const json::Object& result) {
  // Each list must hold one member, so a field added beside "apps" fails here even when all the
  // entries are right. The check is non-fatal, and the list is still read out below.
  EXPECT_EQ(result.size(), 1u);
  std::vector<std::string> lines;
  // The object is wrapped in a named value and not in a temporary inside the loop header: before
  // C++23, such a temporary would be destroyed before the first pass, while the loop may still be
  // reading the array inside it.
  const json::Value apps(result);
  for (const json::Value& app : apps.find("apps")->asArray()) {
    // The three members are the name, id and path joined below. Without this count a fourth field
    // would go unnoticed, since the joined line would look the same.
    EXPECT_EQ(app.asObject().size(), 3u);
    lines.push_back(app.find("name")->asString() + " | " + app.find("id")->asString() + " | " +
                    app.find("path")->asString());
  }
  return lines;
}

class AppListsTest : public SimTest {};

// Pids 11 and 12 drop out by policy and 13 for want of an identifier. Pid 14 has neither name nor
// path and comes out with its identifier as name and an empty path. Pid 15 is terminated and still
// listed, unlike in AppMatcher, which passes over terminated instances. Pids 16 and 17 are alike
// and both stay: this list removes no duplicates, while the installed list does.
TEST_F(AppListsTest, RunningListsRegularApplicationsWithAnIdentifierInTheSystemsOrder) {
  load(R"({"apps": [
    {"pid": 10, "bundleId": "com.example.Alpha", "name": "Alpha",
     "bundlePath": "/Applications/Alpha.app"},
    {"pid": 11, "bundleId": "com.example.Agent", "name": "Agent", "policy": "accessory"},
    {"pid": 12, "bundleId": "com.example.Daemon", "name": "Daemon", "policy": "prohibited"},
    {"pid": 13, "name": "No Identifier", "bundlePath": "/Applications/NoId.app"},
    {"pid": 14, "bundleId": "com.example.Bare"},
    {"pid": 15, "bundleId": "com.example.Quit", "name": "Quit", "terminated": true,
     "bundlePath": "/Applications/Quit.app"},
    {"pid": 16, "bundleId": "com.example.Twin", "name": "Twin", "bundlePath": "/Applications/Twin.app"},
    {"pid": 17, "bundleId": "com.example.Twin", "name": "Twin", "bundlePath": "/Applications/Twin.app"}
  ]})");
  EXPECT_EQ(entries(AppLists::running()), (std::vector<std::string>{
                                              "Alpha | com.example.Alpha | /Applications/Alpha.app",
                                              "com.example.Bare | com.example.Bare | ",
                                              "Quit | com.example.Quit | /Applications/Quit.app",
                                              "Twin | com.example.Twin | /Applications/Twin.app",
                                              "Twin | com.example.Twin | /Applications/Twin.app",
                                          }));
}

TEST_F(AppListsTest, RunningWithNothingRunningIsAnEmptyList) {
  load("{}");
  // entries() also demands the "apps" member, so the expected reply is an object with an empty
  // array, not an empty object.
  EXPECT_EQ(entries(AppLists::running()), std::vector<std::string>{});
}

// Bundles of every kind in the five folders, folders that cannot be listed, and names the
// listing must pass over.
constexpr const char* kInstalled = R"({
  "system": {"home": "/Users/kim", "files": ["/Applications/ReadMe.txt"],
             "folders": ["/Applications/Fake.app"],
             "unreadableFolders": ["/System/Applications/Utilities"]},
  "bundles": [
    {"path": "/Applications/Zed.app", "bundleId": "com.example.Zed",
     "info": {"CFBundleName": "Zed", "CFBundleDisplayName": "Zed Editor"}},
    {"path": "/Applications/Plain.app", "bundleId": "com.example.Plain",
     "info": {"CFBundleName": "Plain Name"}},
    {"path": "/Applications/Nameless.app", "bundleId": "com.example.Nameless",
     "info": {"CFBundleExecutable": "Nameless"}},
    {"path": "/Applications/No Info.app", "bundleId": "com.example.NoInfo"},
    {"path": "/Applications/Localized.app", "bundleId": "com.example.Localized",
     "info": {"CFBundleName": "Plain"}, "localizedInfo": {"CFBundleDisplayName": "Localisée"}},
    {"path": "/Applications/Bare Localized.app", "bundleId": "com.example.BareLocalized",
     "info": {"CFBundleDisplayName": "Never used", "CFBundleName": "Never used"},
     "localizedInfo": {"CFBundleGetInfoString": "only this"}},
    {"path": "/Applications/Empty Display.app", "bundleId": "com.example.EmptyDisplay",
     "info": {"CFBundleDisplayName": "", "CFBundleName": "Not used"}},
    {"path": "/Applications/Numeric.app", "bundleId": "com.example.Numeric",
     "info": {"CFBundleDisplayName": 5, "CFBundleName": "Numeric Name"}},
    {"path": "/Applications/Shouting.APP", "bundleId": "com.example.Shouting"},
    {"path": "/Applications/Broken.app", "bundleId": "com.example.Broken", "unreadable": true},
    {"path": "/Applications/Anonymous.app", "info": {"CFBundleName": "Anonymous"}},
    {"path": "/Applications/Games/Chess.app", "bundleId": "com.example.Chess"},
    {"path": "/Applications/Utilities/Disk Tool.app", "bundleId": "com.example.DiskTool",
     "info": {"CFBundleName": "Disk Tool"}},
    {"path": "/Applications/Utilities/Zed Copy.app", "bundleId": "com.example.Zed"},
    {"path": "/System/Applications/Clock.app", "bundleId": "com.example.clock"},
    {"path": "/System/Applications/Clock Two.app", "bundleId": "com.example.Clock"},
    {"path": "/System/Applications/Utilities/Hidden.app", "bundleId": "com.example.Hidden"},
    {"path": "/Users/kim/Applications/Plain.app", "bundleId": "com.example.Plain",
     "info": {"CFBundleName": "Home copy"}},
    {"path": "/Users/kim/Applications/Mine.app", "bundleId": "com.example.Mine"},
    {"path": "/Users/other/Applications/Theirs.app", "bundleId": "com.example.Theirs"}
  ]})";

// Names show the order of choice. Zed has both names and gets the display name; Plain falls back
// to CFBundleName; No Info has neither and gets its file name without ".app". Localized text wins
// over plain, and Bare Localized shows that a localized dictionary without a name still hides the
// plain one, leaving the file name. An empty display name is taken as it is, hence the line
// starting with " | ", while the number 5 is no string and gives way to CFBundleName.
TEST_F(AppListsTest, InstalledListsTheFirstBundleOfEachIdentifierInFolderOrder) {
  // The order is folder by folder: /Applications, its Utilities, /System/Applications, its
  // Utilities, then the home folder. That decides which copy survives: Zed Copy in Utilities and
  // the home copy of Plain come later than the bundles with the same identifiers and are dropped.
  // Theirs is absent because only the folder of the home in the scene, /Users/kim, is searched.
  load(kInstalled);
  // Sub-folders other than the roots, names ending in ".APP", entries that are no bundle,
  // bundles that cannot be opened or have no identifier, a folder that cannot be listed and
  // later copies of an identifier are all passed over; identifiers differing in case are two.
  EXPECT_EQ(entries(AppLists::installed()),
            (std::vector<std::string>{
                "Zed Editor | com.example.Zed | /Applications/Zed.app",
                "Plain Name | com.example.Plain | /Applications/Plain.app",
                "Nameless | com.example.Nameless | /Applications/Nameless.app",
                "No Info | com.example.NoInfo | /Applications/No Info.app",
                "Localisée | com.example.Localized | /Applications/Localized.app",
                "Bare Localized | com.example.BareLocalized | /Applications/Bare Localized.app",
                " | com.example.EmptyDisplay | /Applications/Empty Display.app",
                "Numeric Name | com.example.Numeric | /Applications/Numeric.app",
                "Disk Tool | com.example.DiskTool | /Applications/Utilities/Disk Tool.app",
                "Clock | com.example.clock | /System/Applications/Clock.app",
                "Clock Two | com.example.Clock | /System/Applications/Clock Two.app",
                "Mine | com.example.Mine | /Users/kim/Applications/Mine.app",
            }));
}

// /Applications/Utilities holds no bundles here either and comes before the folder of B, so
// finding B shows that an empty or absent root does not end the search.
TEST_F(AppListsTest, InstalledWithoutAHomeApplicationsFolderListsTheOtherRoots) {
  load(R"({"system": {"home": "/Users/nobody"}, "bundles": [
    {"path": "/Applications/A.app", "bundleId": "a"},
    {"path": "/System/Applications/Utilities/B.app", "bundleId": "b"}]})");
  EXPECT_EQ(entries(AppLists::installed()),
            (std::vector<std::string>{"A | a | /Applications/A.app",
                                      "B | b | /System/Applications/Utilities/B.app"}));
}

// Counts what the listing asks of the workspace.
class CountingWorkspace : public platform::ForwardingWorkspace {
 public:
  using ForwardingWorkspace::ForwardingWorkspace;
  // Counted on the way in, then answered by the wrapped workspace, so the listing sees the same
  // folders as without the counter.
  platform::ApplicationFolders applicationFolders() override {
    ++folderQuestions;
    return ForwardingWorkspace::applicationFolders();
  }
  // Counts attempts, not successes: the increment comes before the forwarded call, so a bundle
  // that cannot be opened would count too.
  std::optional<platform::Bundle> readBundle(const std::string& path) override {
    ++bundleReads;
    return ForwardingWorkspace::readBundle(path);
  }
  int folderQuestions = 0;
  int bundleReads = 0;
};

// Four folders give 4 x 140 = 560 entries, so the cap falls inside the fifth, after 40 of its
// bundles. The test thus covers both stopping in the middle of a folder and leaving the remaining
// 100 unopened.
TEST_F(AppListsTest, InstalledStopsAddingAt600AndOpensNoBundleAfterThat) {
  // 5 folders of 140 bundles, each with an identifier of its own: 700 in all.
  json::Array bundles;
  // Written in the order in which the listing searches, so that the running number of a bundle is
  // also its place in the result. The scene names no home folder; the last root relies on the
  // simulation's own being /Users/demo.
  const char* roots[] = {"/Applications", "/Applications/Utilities", "/System/Applications",
                         "/System/Applications/Utilities", "/Users/demo/Applications"};
  int n = 0;
  for (const char* root : roots) {
    // i starts again in each folder but n runs on, which keeps all 700 identifiers distinct. With
    // repeated ones, duplicate removal would shorten the list and the cap might never be reached.
    for (int i = 0; i < 140; ++i, ++n) {
      json::Object bundle;
      bundle.emplace_back("path", std::string(root) + "/App" + std::to_string(n) + ".app");
      bundle.emplace_back("bundleId", "com.example.app" + std::to_string(n));
      bundles.push_back(json::Value(std::move(bundle)));
    }
  }
  json::Object scene;
  scene.emplace_back("bundles", std::move(bundles));
  // Points to an object owned by the platform that load installs. It is set inside the callback
  // and may be used only while that platform lives.
  CountingWorkspace* counting = nullptr;
  load(testing::toJson(json::Value(std::move(scene))),
       [&](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
         // The forwarding platform takes ownership of the simulation and passes calls on to it, so
         // replacing the workspace changes that one part and leaves the rest simulated.
         auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
         counting = &forwarding->replaceWorkspace<CountingWorkspace>();
         // Converting here makes the lambda's deduced return type the base pointer and not a
         // pointer to ForwardingPlatform.
         return std::unique_ptr<platform::Platform>(std::move(forwarding));
       });

  std::vector<std::string> listed = entries(AppLists::installed());
  // Fatal, unlike the checks after it, because front() and back() on an empty vector are
  // undefined.
  ASSERT_EQ(listed.size(), 600u);
  EXPECT_EQ(listed.front(), "App0 | com.example.app0 | /Applications/App0.app");
  // App560 is the first bundle of the home folder, so number 599 is its fortieth.
  EXPECT_EQ(listed.back(), "App599 | com.example.app599 | /Users/demo/Applications/App599.app");
  // Every bundle here is readable and unique, so reads equal entries. A 601st read would mean that
  // the cap is tested only after opening a bundle.
  EXPECT_EQ(counting->bundleReads, 600);
}

// Each of the two homes holds one bundle of its own, so the list itself tells whose folder was
// searched: Mine for kim, Theirs for lee.
TEST_F(AppListsTest, TheFoldersAreAskedForOnceAndKept) {
  CountingWorkspace* counting = nullptr;
  load(R"({"system": {"home": "/Users/kim"}, "bundles": [
         {"path": "/Users/kim/Applications/Mine.app", "bundleId": "mine"},
         {"path": "/Users/lee/Applications/Theirs.app", "bundleId": "theirs"}]})",
       [&](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
         auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
         counting = &forwarding->replaceWorkspace<CountingWorkspace>();
         return std::unique_ptr<platform::Platform>(std::move(forwarding));
       });
  const std::vector<std::string> mine{"Mine | mine | /Users/kim/Applications/Mine.app"};
  EXPECT_EQ(entries(AppLists::installed()), mine);
  // Given another home folder later, the folders of the first request stay.
  patch(R"([{"op": "replace", "path": "/system/home", "value": "/Users/lee"}])");
  // Asking for the folders again would now give /Users/lee/Applications and list Theirs. The count
  // below also catches a second question whose answer is ignored.
  EXPECT_EQ(entries(AppLists::installed()), mine);
  EXPECT_EQ(counting->folderQuestions, 1);
}

// A desktop whose applications are desktop entries in two folders, the user's first.
class DesktopEntryFolders : public platform::ForwardingWorkspace {
 public:
  using ForwardingWorkspace::ForwardingWorkspace;
  // Answers by itself without forwarding, so the simulated home folder plays no part. The second
  // member is the ending a name must have to be listed.
  platform::ApplicationFolders applicationFolders() override {
    return {{"/home/kim/.local/share/applications", "/usr/share/applications"}, ".desktop"};
  }
};

// The scene puts the system's Mail before the user's, yet My Mail wins, because folder order
// decides and not scene order. Old.app lies in a searched folder but has the wrong ending. Clock
// has no name of its own and gets its file name with ".desktop" cut off.
TEST_F(AppListsTest, InstalledSearchesTheFoldersAndNamesThePlatformGives) {
  load(R"({"bundles": [
         {"path": "/usr/share/applications/org.example.Mail.desktop", "bundleId": "org.example.Mail",
          "info": {"CFBundleName": "Mail"}},
         {"path": "/usr/share/applications/org.example.Clock.desktop", "bundleId": "org.example.Clock"},
         {"path": "/usr/share/applications/Old.app", "bundleId": "org.example.Old"},
         {"path": "/home/kim/.local/share/applications/org.example.Mail.desktop",
          "bundleId": "org.example.Mail", "info": {"CFBundleName": "My Mail"}}]})",
       [](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
         auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
         forwarding->replaceWorkspace<DesktopEntryFolders>();
         return std::unique_ptr<platform::Platform>(std::move(forwarding));
       });
  EXPECT_EQ(entries(AppLists::installed()),
            (std::vector<std::string>{
                "My Mail | org.example.Mail | "
                "/home/kim/.local/share/applications/org.example.Mail.desktop",
                "org.example.Clock | org.example.Clock | "
                "/usr/share/applications/org.example.Clock.desktop",
            }));
}

}  // namespace
}  // namespace drivane
