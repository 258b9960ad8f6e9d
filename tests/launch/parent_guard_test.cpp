#include "launch/parent_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

namespace drivane {
namespace {

namespace fs = std::filesystem;

TEST(ParentGuardTest, HostCheckOverParentAndEnclosingBundle) {
  const std::optional<std::string> host = "/Applications/V.app";
  const std::optional<std::string> none;
  struct Case {
    const char* parent;
    std::optional<std::string> outer;
    bool accepted;
  } cases[] = {
      {"/Applications/V.app/Contents/MacOS/V", host, true},
      {"/Applications/V.app/Contents/MacOS/V Helper", host, true},
      // A bundle nested inside the host is not the host.
      {"/Applications/V.app/Contents/Frameworks/X.app/Contents/MacOS/X", host, false},
      {"/Applications/V.app/Contents/Resources/bin/drivane", host, false},
      // The prefix is a whole folder, not a string prefix of a sibling.
      {"/Applications/V.apps/Contents/MacOS/V", host, false},
      {"/Applications/V.app/Contents/MacOSX/V", host, false},
      {"/Applications/W.app/Contents/MacOS/W", host, false},
      // Inside a bundle, an Electron parent elsewhere is not enough.
      {"/dev/Electron.app/Contents/MacOS/Electron", host, false},
      {"", host, false},
      // Outside any bundle: a development host running under Electron.
      {"/home/dev/node_modules/electron/dist/Electron.app/Contents/MacOS/Electron", none, true},
      {"/Electron.app/Contents/MacOS/Electron", none, true},
      {"/dev/Electron.app/Contents/MacOS/Electron Helper", none, false},
      {"/dev/MyElectron.app/Contents/MacOS/Electron", none, false},
      {"/usr/bin/bash", none, false},
      {"", none, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.parent) + " under " + c.outer.value_or("(none)"));
    EXPECT_EQ(ParentGuard::isVelmoraPath(c.parent, c.outer), c.accepted);
  }
}

TEST(ParentGuardTest, LauncherCheckNeedsTheSameNonEmptyPath) {
  EXPECT_TRUE(ParentGuard::isLauncherPath("/opt/V.app/bin/drivane", "/opt/V.app/bin/drivane"));
  EXPECT_FALSE(ParentGuard::isLauncherPath("/bin/sh", "/opt/V.app/bin/drivane"));
  EXPECT_FALSE(ParentGuard::isLauncherPath("/opt/V.app/bin/drivane2", "/opt/V.app/bin/drivane"));
  // An unreadable parent fails even when the own path could not be read either.
  EXPECT_FALSE(ParentGuard::isLauncherPath("", ""));
}

TEST(ParentGuardTest, EnclosingBundleIsTheNearestAppFolderAboveTheOwnBundle) {
  struct Case {
    const char* ownBundle;
    std::optional<std::string> expected;
  } cases[] = {
      {"/Applications/V.app/Contents/Resources/bin", "/Applications/V.app"},
      {"/Applications/V.app/Contents/Resources/bin/", "/Applications/V.app"},
      // A helper that is itself a bundle inside the host finds the host, not itself.
      {"/Applications/V.app/Contents/Frameworks/X.app", "/Applications/V.app"},
      {"/Applications/V.app/Contents/Frameworks/X.app/Contents/MacOS",
       "/Applications/V.app/Contents/Frameworks/X.app"},
      {"/Foo.app/bin", "/Foo.app"},
      {"/Foo.app", std::nullopt},
      {"/usr/local/bin", std::nullopt},
      {"/srv/app/bin", std::nullopt},
      {"/srv/V.application/bin", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ownBundle);
    EXPECT_EQ(ParentGuard::enclosingAppBundle(c.ownBundle), c.expected);
  }
}

// A temporary folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "parent_guard_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(ParentGuardTest, ResolvedPathFollowsSymbolicLinks) {
  TempDir dir;
  const fs::path real = fs::canonical(dir.path());
  fs::create_directories(real / "V.app/Contents/MacOS");
  fs::create_symlink(real / "V.app", real / "Link.app");
  fs::create_symlink(real / "V.app/Contents/MacOS", real / "bin");

  EXPECT_EQ(ParentGuard::resolvedPath((real / "bin").string()),
            (real / "V.app/Contents/MacOS").string());
  // A file that does not exist (yet) is resolved as far as its folders exist.
  EXPECT_EQ(ParentGuard::resolvedPath((real / "Link.app/Contents/MacOS/V").string()),
            (real / "V.app/Contents/MacOS/V").string());
  EXPECT_EQ(ParentGuard::resolvedPath((real / "V.app/Contents/../Contents/MacOS").string()),
            (real / "V.app/Contents/MacOS").string());
  EXPECT_EQ(ParentGuard::resolvedPath(""), "");
}

TEST(ParentGuardTest, ChecksSeeTheTestRunnerAsNeitherHostNorLauncher) {
  // Given the test program's own parent (ctest or a shell): neither check may pass.
  EXPECT_FALSE(ParentGuard::parentPath().empty());
  EXPECT_FALSE(ParentGuard::childParentIsLauncher());
  EXPECT_FALSE(ParentGuard::launcherParentIsVelmora());
}

}  // namespace
}  // namespace drivane
