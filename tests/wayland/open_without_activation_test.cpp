// Opening an application on GNOME Wayland without activation: the window that had the focus
// keeps it while the new one shows, and the running list names the window that has it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/runtime.h"
#include "launch/entry.h"
#include "platform/platform_factory.h"
#include "platform/workspace.h"
#include "support/opened_application.h"
#include "wayland/gnome_session.h"

namespace drivane::testing {
namespace {

namespace fs = std::filesystem;

class OpenWithoutActivation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onGnomeSession()) GTEST_SKIP() << kNoGnomeSession;
    folder_ = fs::temp_directory_path() / ("drivane-open-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    for (std::int32_t pid : started_) ::kill(pid, SIGTERM);
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // Opens the entry and returns the started process (0 when none came within 15 s).
  std::int32_t open(platform::Workspace& workspace, const fs::path& path, bool activates) {
    std::int32_t pid = openedApplication(workspace, path.string(), {activates, true});
    if (pid != 0) started_.push_back(pid);
    return pid;
  }

  fs::path folder_;
  std::vector<std::int32_t> started_;
};

TEST_F(OpenWithoutActivation, TheFocusStaysWhereItWas) {
  const fs::path path = folder_ / "drivane-quiet.desktop";
  std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=Quiet\n"
                         "Exec=zenity --info --title=drivane-quiet\n";
  Entry::Environment environment = Entry::readEnvironment();
  environment[platform::kDesktopVariable] = "wayland";
  Runtime runtime(platform::createPlatform(environment));
  Runtime::Scope scope(runtime);
  platform::Workspace& workspace = runtime.platform().workspace();

  const std::int32_t editor = desktopApps().at("mousepad");
  std::optional<ListedWindow> editorWindow = windowOf(editor);
  ASSERT_TRUE(editorWindow);
  ASSERT_TRUE(activate(editorWindow->id));
  ASSERT_TRUE(eventually([&] { return windowOf(editor)->focus; }));
  auto activePid = [&] {
    runtime.platform().beginRequest();
    for (const platform::RunningApplication& app : workspace.runningApplications()) {
      if (app.active) return app.pid;
    }
    return 0;
  };
  EXPECT_EQ(activePid(), editor);

  const std::int32_t quiet = open(workspace, path, false);
  ASSERT_GT(quiet, 0);
  ASSERT_TRUE(eventually([&] { return windowOf(quiet).has_value(); }, std::chrono::seconds(10)));
  // The compositor has placed the new window; had it kept the focus, it would have it by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(windowOf(editor)->focus) << "a window opened without activation took the focus";
  EXPECT_FALSE(windowOf(quiet)->focus);
  EXPECT_EQ(activePid(), editor);

  // Asked to activate, the new application's window comes to the front with the focus.
  const std::int32_t shown = open(workspace, path, true);
  ASSERT_GT(shown, 0);
  EXPECT_TRUE(eventually(
      [&] {
        std::optional<ListedWindow> window = windowOf(shown);
        return window && window->focus;
      },
      std::chrono::seconds(10)))
      << "the activated application does not have the focus";
  EXPECT_EQ(activePid(), shown);
}

}  // namespace
}  // namespace drivane::testing
