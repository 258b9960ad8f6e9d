// How the serving program starts on an X11 desktop: it switches accessibility on as a screen
// reader does, makes Chromium expose its page without any flag, and without a session bus says
// so in one line and leaves nothing running.
#include <gtest/gtest.h>

#include <dirent.h>
#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "desktops/desktop_session.h"
#include "launch/entry.h"
#include "support/child_process.h"
#include "x11/real_desktop.h"

namespace drivane::testing {
namespace {

namespace fs = std::filesystem;

// One boolean of the accessibility bus's status on the session bus; none when it cannot be read.
std::optional<bool> a11yStatus(GDBusConnection* session, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.a11y.Status", name), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, nullptr);
  if (reply == nullptr) return std::nullopt;
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  bool value = g_variant_get_boolean(boxed) != FALSE;
  g_variant_unref(boxed);
  g_variant_unref(reply);
  return value;
}

bool setA11yStatus(GDBusConnection* session, const char* name, bool value) {
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", name, g_variant_new_boolean(value)), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

// Starting on the desktop sets the accessibility bus's IsEnabled, which toolkits read when they
// start, and leaves ScreenReaderEnabled (the user's "start my screen reader" setting) alone.
TEST(AccessibilityStart, SwitchesAccessibilityOnLikeAScreenReader) {
  if (!onTestDesktop()) GTEST_SKIP() << "no private X11 desktop";
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(setA11yStatus(session, "IsEnabled", false));
  ASSERT_EQ(a11yStatus(session, "IsEnabled"), false);

  DesktopSession helper({"x11", {{"DRIVANE_DESKTOP", "x11"}}, "linux", "x11"});
  helper.result(R"({"id":1,"op":"hello"})");
  EXPECT_EQ(a11yStatus(session, "IsEnabled"), true);
  EXPECT_EQ(a11yStatus(session, "ScreenReaderEnabled"), false);

  setA11yStatus(session, "IsEnabled", true);  // as the desktop script announced it
  g_object_unref(session);
}

// A Chromium started without --force-renderer-accessibility exposes only its window until an
// assistive technology shows interest; the serving program does, so that a later snapshot shows
// the page's form. The Chromium is one of this test's own, which no earlier test has met, found
// through a private desktop entry. Meeting the Qt application on the way does it no harm.
TEST(AccessibilityStart, ChromiumWithoutAFlagShowsItsForm) {
  if (!onTestDesktop()) GTEST_SKIP() << "no private X11 desktop";
  std::map<std::string, std::int32_t> apps = desktopApps();
  ASSERT_TRUE(apps.count("featherpad")) << "the desktop script starts FeatherPad";
  // A folder of its own: a pid can come again (a test lowers the next pid), and a Chromium of an
  // earlier run may still be tidying its profile.
  std::string pattern = (fs::temp_directory_path() / "drivane-chromium-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path home = pattern;
  fs::create_directories(home / "applications");
  std::ofstream(home / "applications" / "drivane-form.desktop")
      << "[Desktop Entry]\nType=Application\nName=Form\nStartupWMClass=DrivaneForm\n"
         "Exec=chromium\n";
  // As the desktop script starts it: a throwaway profile, nothing leaves the machine.
  ChildOptions browser;
  browser.program = "/usr/bin/chromium";
  browser.args = {"--user-data-dir=" + (home / "profile").string(),
                  "--no-first-run",
                  "--no-default-browser-check",
                  "--disable-gpu",
                  "--password-store=basic",
                  "--disable-background-networking",
                  "--disable-component-update",
                  "--disable-sync",
                  "--disable-extensions",
                  "--disable-breakpad",
                  "--host-resolver-rules=MAP * ~NOTFOUND",
                  "--class=DrivaneForm",
                  "--window-size=800,600"};
  if (geteuid() == 0) browser.args.push_back("--no-sandbox");
  browser.args.push_back("file://" DRIVANE_SOURCE_DIR "/tests/desktops/form.html");
  browser.env = {{"XDG_CONFIG_HOME", (home / "config").string()},
                 {"XDG_CACHE_HOME", (home / "cache").string()}};
  ChildProcess chromium(browser);

  DesktopSession helper(
      {"x11", {{"DRIVANE_DESKTOP", "x11"}, {"XDG_DATA_HOME", home.string()}}, "linux", "x11"});
  // Until its window is up the snapshot fails; then the page can only grow: each snapshot is a
  // complete answer of its moment, and a later one may show more once Chromium has switched its
  // accessibility on.
  bool found = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!found && std::chrono::steady_clock::now() < deadline) {
    json::Value reply = helper.request(
        R"({"id":2,"op":"snapshot","app":{"mac":"drivane-form"},"image":false})", 30);
    json::Value snap = valueAt(reply, "result");
    found = findNode(snap, "button", "Send") && findNode(snap, "textfield") &&
            findNode(snap, "checkbox", "Send me news");
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(found) << "the form's controls never showed";
  EXPECT_FALSE(chromium.hasEnded()) << "Chromium ended";
  EXPECT_TRUE(signalable(apps["featherpad"])) << "FeatherPad ended";
  chromium.kill(SIGTERM);
  chromium.wait(10);
  // Chromium's helper processes may still be removing files of the profile: try a few times.
  std::error_code failed;
  for (int attempt = 0; attempt < 20; ++attempt) {
    failed.clear();
    fs::remove_all(home, failed);
    if (!failed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The pids of bus daemons, launchers and accessibility buses whose environment names this
// display: what D-Bus autolaunch on it would leave behind.
std::vector<pid_t> busProcessesOn(const std::string& display) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::string base = std::string("/proc/") + entry->d_name;
    std::string comm;
    std::getline(std::ifstream(base + "/comm"), comm);
    if (comm != "dbus-launch" && comm != "dbus-daemon" && comm.rfind("at-spi", 0) != 0) continue;
    std::ifstream environ(base + "/environ");
    std::string variable;
    while (std::getline(environ, variable, '\0')) {
      if (variable == "DISPLAY=" + display) found.push_back(pid);
    }
  }
  closedir(proc);
  return found;
}

// With a display and no session bus, the serving program ends with one line that says why,
// and starts no bus of its own (D-Bus autolaunch would leave a bus daemon and an accessibility
// bus running for as long as the display lives).
TEST(AccessibilityStart, WithoutASessionBusOneLineAndNothingLeftRunning) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  // A display of its own, with no accessibility bus announced on it.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ChildOptions xvfb;
  xvfb.program = "/usr/bin/Xvfb";
  xvfb.args = {"-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
               "320x240x24"};
  ChildProcess server(xvfb);
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
  const std::string display = ":" + number;
  fs::path runtime = fs::temp_directory_path() / ("drivane-nobus-" + std::to_string(getpid()));
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);

  ChildOptions options;
  options.args = {"serve"};
  options.env = {{"DRIVANE_DESKTOP", "x11"},
                 {"DISPLAY", display},
                 {"XDG_RUNTIME_DIR", runtime.string()},
                 {"VELMORA_DRIVANE_INHERIT", "1"}};
  options.unsetEnv = {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "VELMORA_DRIVANE_CHILD"};
  ChildProcess helper(options);
  ExitStatus status = helper.wait(30);
  std::string err = helper.stderrText(true);
  std::vector<pid_t> left = busProcessesOn(display);
  for (pid_t pid : left) stopProcess(pid);
  server.kill(SIGTERM);
  server.wait(10);
  fs::remove_all(runtime);

  EXPECT_TRUE(status.exitedWith(Entry::exitNoDesktop)) << status << "\n" << err;
  EXPECT_NE(err.find("no session bus"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(left.empty()) << left.size() << " bus processes left running on " << display;
}

}  // namespace
}  // namespace drivane::testing
