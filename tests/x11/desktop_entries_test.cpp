// Desktop entries on the real X11 desktop, through the serving program: what "installed" lists,
// what "launch" opens, and the order of "running". Each test writes its entries into private
// application folders (XDG_DATA_HOME, and a folder of its own before the system's in
// XDG_DATA_DIRS, which the applications also need for their MIME data and icons).
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ax/ax_windows.h"
#include "common/runtime.h"
#include "desktops/desktop_session.h"
#include "launch/entry.h"
#include "platform/platform_factory.h"
#include "platform/workspace.h"
#include "support/child_process.h"
#include "support/opened_application.h"
#include "x11/real_desktop.h"

namespace drivane::testing {
namespace {

namespace fs = std::filesystem;

std::string commandLine(std::int32_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

// One variable of the process's environment.
std::string environmentOf(std::int32_t pid, const std::string& name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ");
  std::string variable;
  while (std::getline(file, variable, '\0')) {
    if (variable.rfind(name + "=", 0) == 0) return variable.substr(name.size() + 1);
  }
  return {};
}

// Sets environment variables of this process for as long as it lives, then puts them back.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
      const char* before = std::getenv(name.c_str());
      saved_[name] = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class DesktopEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onTestDesktop()) GTEST_SKIP() << kNoTestDesktop;
    root_ = fs::temp_directory_path() /
            ("drivane-entries-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(user() / "applications");
    fs::create_directories(system() / "applications");
  }
  void TearDown() override {
    for (std::int32_t pid : started_) stopProcess(pid);
    if (!root_.empty()) {
      for (std::int32_t pid : marked()) stopProcess(pid);
    }
    if (!root_.empty()) fs::remove_all(root_);
  }

  fs::path user() const { return root_ / "user"; }
  fs::path system() const { return root_ / "system"; }

  // Writes `<folder>/applications/<id>.desktop` with these lines after the group header; "@"
  // in them becomes this test's folder, which marks the processes the entry starts.
  fs::path entry(const fs::path& folder, const std::string& id, std::string lines) {
    for (std::size_t at = lines.find('@'); at != std::string::npos; at = lines.find('@', at)) {
      lines.replace(at, 1, root_.string());
    }
    fs::path path = folder / "applications" / (id + ".desktop");
    std::ofstream(path) << "[Desktop Entry]\n" << lines;
    return path;
  }

  // Processes started from this test's entries that a failed launch did not report.
  std::vector<std::int32_t> marked() const {
    std::vector<std::int32_t> found;
    for (const auto& process : fs::directory_iterator("/proc")) {
      std::int32_t pid = std::atoi(process.path().filename().c_str());
      if (pid > 0 && commandLine(pid).find(root_.string()) != std::string::npos) {
        found.push_back(pid);
      }
    }
    return found;
  }

  // The serving program on the desktop, reading only the private folders.
  ChildProcess serve() {
    return ChildProcess::serve({{"DRIVANE_DESKTOP", "x11"},
                                {"XDG_DATA_HOME", user().string()},
                                {"XDG_DATA_DIRS", system().string() + ":/usr/share"}});
  }

  // The ids of a "running" or "installed" reply, in its order.
  static std::vector<std::string> ids(const json::Value& reply) {
    std::vector<std::string> found;
    const json::Value result = valueAt(reply, "result");
    const json::Value* apps = field(result, "apps");
    if (apps == nullptr || !apps->isArray()) return found;
    for (const json::Value& app : apps->asArray()) found.push_back(text(app, "id"));
    return found;
  }

  // A launch that must succeed; its pid is stopped at the end of the test.
  std::int32_t launch(ChildProcess& helper, const std::string& app) {
    json::Value reply = requestOn(helper, R"({"id":7,"op":"launch","app":)" + app + "}", 40);
    EXPECT_EQ(valueAt(reply, "ok"), json::Value(true))
        << "launch " << app << ": " << text(reply, "message");
    const json::Value result = valueAt(reply, "result");
    const json::Value* pid = field(result, "pid");
    if (pid == nullptr || !pid->isNumber()) return 0;
    std::int32_t launched = static_cast<std::int32_t>(pid->asInt());
    started_.push_back(launched);
    return launched;
  }

  fs::path root_;
  std::vector<std::int32_t> started_;
};

// "installed" lists what a menu shows: entries hidden from menus, deleted ones and a system
// entry that the user's deleted copy replaces are left out, and "launch" agrees with it.
TEST_F(DesktopEntriesTest, InstalledListsWhatMenusShowAndLaunchAgrees) {
  entry(system(), "drivane-shown", "Type=Application\nName=Shown\nExec=zenity --info\n");
  entry(system(), "drivane-menuless",
        "Type=Application\nName=Menuless\nExec=zenity --info\n"
        "NoDisplay=true\n");
  entry(system(), "drivane-removed", "Type=Application\nName=Removed\nExec=zenity --info\n");
  entry(user(), "drivane-removed",
        "Type=Application\nName=Removed\nExec=zenity --info\n"
        "Hidden=true\n");
  entry(system(), "drivane-link", "Type=Link\nName=Link\nURL=file:///\n");
  ChildProcess helper = serve();

  std::vector<std::string> installed = ids(requestOn(helper, R"({"id":1,"op":"installed"})"));
  auto listed = [&](const std::string& id) {
    return std::count(installed.begin(), installed.end(), id);
  };
  EXPECT_EQ(listed("drivane-shown"), 1);
  for (const char* id : {"drivane-menuless", "drivane-removed", "drivane-link"}) {
    EXPECT_EQ(listed(id), 0) << id << " is listed";
  }

  json::Value removed =
      requestOn(helper, R"({"id":2,"op":"launch","app":{"mac":"drivane-removed"}})");
  EXPECT_EQ(text(removed, "code"), "launch_failed");
  EXPECT_EQ(text(removed, "message"), "This app is not installed on this Mac.");
}

// A path to an executable opens the entry whose Exec runs it (with that entry's arguments);
// a path that is neither an entry nor an executable is refused without running anything.
TEST_F(DesktopEntriesTest, AnExecutableOpensItsEntry) {
  entry(system(), "drivane-dialog",
        "Type=Application\nName=Dialog\nExec=zenity --info --text=drivane-entry-test --title=@\n");
  fs::path notes = root_ / "notes.txt";
  std::ofstream(notes) << "not a program\n";
  ChildProcess helper = serve();

  std::int32_t pid = launch(helper, R"({"path":"/usr/bin/zenity"})");
  ASSERT_GT(pid, 0);
  EXPECT_NE(commandLine(pid).find("--text=drivane-entry-test"), std::string::npos)
      << commandLine(pid);

  json::Value refused =
      requestOn(helper, R"({"id":3,"op":"launch","app":{"path":")" + notes.string() + R"("}})");
  EXPECT_EQ(valueAt(refused, "ok"), json::Value(false));
  EXPECT_NE(text(refused, "message").find("not an application's desktop entry"), std::string::npos)
      << text(refused, "message");
}

// Standard output is the reply stream: what a launched application writes there (or to
// standard error) never reaches the host.
TEST_F(DesktopEntriesTest, ALaunchedApplicationWritesNothingIntoTheReplies) {
  entry(system(), "drivane-noisy",
        "Type=Application\nName=Noisy\n"
        "Exec=sh -c \"echo not-a-reply; echo not-an-error >&2; exec zenity --info --title=@\"\n");
  ChildProcess helper = serve();
  launch(helper, R"({"mac":"drivane-noisy"})");
  json::Value hello = requestOn(helper, R"({"id":8,"op":"hello"})");
  EXPECT_EQ(valueAt(hello, "id"), json::Value(8));
  EXPECT_EQ(helper.stderrText().find("not-an-error"), std::string::npos);
}

// An entry started through D-Bus (DBusActivatable=true) answers with the pid of the process
// that the bus started for it.
TEST_F(DesktopEntriesTest, ADBusActivatedEntryAnswersWithItsProcess) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(runtime, nullptr);
  // The private session bus looks for services in the runtime directory too, once told to
  // read its configuration again.
  fs::path services = fs::path(runtime) / "dbus-1" / "services";
  fs::create_directories(services);
  fs::path service = services / "org.gtk.IconBrowser.service";
  std::ofstream(service) << "[D-BUS Service]\nName=org.gtk.IconBrowser\n"
                            "Exec=/usr/bin/gtk3-icon-browser --gapplication-service\n";
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(session, nullptr);
  GVariant* reloaded = g_dbus_connection_call_sync(
      session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ReloadConfig", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reloaded != nullptr) g_variant_unref(reloaded);
  g_object_unref(session);
  fs::path path = entry(system(), "org.gtk.IconBrowser",
                        "Type=Application\nName=Icons\nExec=gtk3-icon-browser\n"
                        "DBusActivatable=true\n");
  ChildProcess helper = serve();

  std::int32_t pid = launch(helper, R"({"path":")" + path.string() + R"("})");
  fs::remove(service);
  ASSERT_GT(pid, 0);
  EXPECT_NE(commandLine(pid).find("gtk3-icon-browser"), std::string::npos) << commandLine(pid);
}

// Opening an entry does what it is asked: a running instance answers unless a new one is asked
// for, the new window comes to the front only when activating, and the application starts on
// the display the platform uses (the launch context), whatever the environment says: here the
// same server under another name.
TEST_F(DesktopEntriesTest, OpeningFollowsItsConfiguration) {
  fs::path path = entry(system(), "drivane-single",
                        "Type=Application\nName=Single\nStartupWMClass=Zenity\n"
                        "Exec=zenity --info --title=@\n");
  ScopedEnvironment folders(
      {{"XDG_DATA_HOME", user().string()}, {"XDG_DATA_DIRS", system().string() + ":/usr/share"}});
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr);
  const std::string screen = std::string(display) + ".0";
  Entry::Environment environment = Entry::readEnvironment();
  environment[platform::kDesktopVariable] = "x11";
  environment["DISPLAY"] = screen;
  Runtime runtime(platform::createPlatform(environment));
  Runtime::Scope scope(runtime);
  platform::Workspace& workspace = runtime.platform().workspace();

  auto open = [&](bool activates, bool newInstance) -> std::int32_t {
    std::int32_t pid = openedApplication(workspace, path.string(), {activates, newInstance});
    if (pid != 0) started_.push_back(pid);
    return pid;
  };
  auto listed = [&](std::int32_t pid) -> std::optional<platform::RunningApplication> {
    runtime.platform().beginRequest();
    for (platform::RunningApplication& app : workspace.runningApplications()) {
      if (app.pid == pid && !AXWindows::list(pid).empty()) return app;
    }
    return std::nullopt;
  };
  auto active = [&](std::int32_t pid) {
    std::optional<platform::RunningApplication> app = listed(pid);
    return app && app->active;
  };

  const std::int32_t first = open(true, false);
  ASSERT_GT(first, 0);
  EXPECT_TRUE(eventually([&] { return active(first); }, std::chrono::seconds(10)))
      << "the activated application is not in front";
  EXPECT_EQ(environmentOf(first, "DISPLAY"), screen);
  std::optional<platform::RunningApplication> known = listed(first);
  ASSERT_TRUE(known);
  EXPECT_EQ(known->bundlePath, path.string());

  EXPECT_EQ(open(true, false), first) << "a second instance was started";
  EXPECT_EQ(marked().size(), 1u);

  const std::int32_t second = open(false, true);
  ASSERT_GT(second, 0);
  EXPECT_NE(second, first);
  ASSERT_TRUE(eventually([&] { return listed(second).has_value(); }, std::chrono::seconds(10)));
  // The window manager has placed the new window; had it focused it, it would have by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(active(second)) << "a window opened without activation took the focus";
  EXPECT_TRUE(active(first));
}

// "running" follows the order the processes started, not their pids: a process given a pid
// below the desktop's applications, started after them, comes last.
TEST_F(DesktopEntriesTest, RunningFollowsStartOrder) {
  std::map<std::string, std::int32_t> apps = desktopApps();
  ASSERT_TRUE(apps.count("gtk3-widget-factory") && apps.count("mousepad"));
  std::int32_t lowest = std::min(apps["gtk3-widget-factory"], apps["mousepad"]);
  for (const auto& [name, pid] : apps) lowest = std::min(lowest, pid);
  // The kernel hands out the next free pid after ns_last_pid (writable by root only).
  // Pids below 300 are never handed out again once they have wrapped around.
  if (lowest < 500) GTEST_SKIP() << "the desktop's pids are too low to start one below them";
  entry(system(), "drivane-late", "Type=Application\nName=Late\nExec=zenity --info --title=@\n");
  ChildProcess helper = serve();
  {
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    if (!(last << std::max(300, lowest - 1000) << std::flush)) {
      GTEST_SKIP() << "cannot choose the next pid";
    }
  }
  std::int32_t pid = launch(helper, R"({"path":"/usr/bin/zenity"})");
  ASSERT_GT(pid, 0);
  if (pid > lowest) GTEST_SKIP() << "another process took the pids below the desktop's";

  std::vector<std::string> running = ids(requestOn(helper, R"({"id":4,"op":"running"})"));
  // The desktop's own applications (mousepad and Chromium have entries) come first.
  ASSERT_GE(running.size(), 3u);
  EXPECT_EQ(running.back(), "drivane-late");
}

}  // namespace
}  // namespace drivane::testing
