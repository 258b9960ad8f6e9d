// Element frames of Qt and Chromium on GNOME Wayland. Neither counts the way GTK 4 does:
// Chromium counts from its whole surface, shadow included; Qt 5 from inside the title bar and
// borders it draws itself. A click by point inside a control's frame, three quarters of the way
// to its far corner (where a frame off by Chromium's 10-point shadow would miss), does what that
// control does, and the application lives on. Each test starts its own application (the session
// script starts only GTK ones).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "desktops/desktop_session.h"
#include "platform/wayland/wayland_window_system.h"
#include "support/child_process.h"
#include "wayland/gnome_session.h"
#include "wayland/session_quiet.h"

namespace drivane::testing {
namespace {

namespace fs = std::filesystem;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::wayland::ShellWindow;
using platform::wayland::WaylandWindowSystem;

// The windows measured on GNOME 43: frame and buffer as the shell lists them, and the size of
// the accessible window its toolkit reports.
struct OriginCase {
  const char* toolkit;
  Rect frame;
  Rect buffer;
  std::optional<Size> reported;
  Point origin;
};

TEST(ElementOrigin, EachToolkitCountsFromItsOwnCorner) {
  const Rect gtk3Frame{{26, 9}, {1400, 760}}, gtk3Buffer{{0, 0}, {1452, 812}};
  const Rect chromeFrame{{959, 203}, {780, 577}}, chromeBuffer{{949, 193}, {800, 600}};
  const Rect qtFrame{{253, 203}, {706, 533}};
  const OriginCase cases[] = {
      {"gtk", gtk3Frame, gtk3Buffer, Size{1452, 812}, {0, 0}},
      {"GTK 3.24.38", gtk3Frame, gtk3Buffer, std::nullopt, {0, 0}},
      {"GTK 4.8.3", gtk3Frame, gtk3Buffer, std::nullopt, {26, 9}},
      {"GTK", gtk3Frame, gtk3Buffer, std::nullopt, {26, 9}},
      {"Chromium 1.0", chromeFrame, chromeBuffer, Size{800, 600}, {949, 193}},
      // Qt's title bar of 30 and borders of 3 lie inside its surface.
      {"Qt 5.15.8", qtFrame, qtFrame, Size{700, 500}, {256, 233}},
      // Decorated by the compositor, or unknown: the frame.
      {"Qt 5.15.8", qtFrame, qtFrame, Size{706, 533}, {253, 203}},
      {"Qt 5.15.8", qtFrame, qtFrame, std::nullopt, {253, 203}},
      {"Qt 5.15.8", qtFrame, qtFrame, Size{900, 500}, {253, 203}},
      {"", chromeFrame, chromeBuffer, Size{800, 600}, {959, 203}},
  };
  for (const OriginCase& c : cases) {
    ShellWindow window;
    window.frame = c.frame;
    window.buffer = c.buffer;
    EXPECT_EQ(WaylandWindowSystem::originIn(window, c.toolkit, c.reported), c.origin) << c.toolkit;
  }
}

struct ForeignApp {
  const char* label;
  const char* program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  const char* app;  // the application selector
  const char* role;
  const char* name;
  // Whether a snapshot shows that the control named `name` was clicked.
  bool (*landed)(const json::Value& snapshot, const std::string& name);
  bool noSandboxAsRoot = false;  // Chromium refuses to run as root with its sandbox
};

void PrintTo(const ForeignApp& app, std::ostream* out) {
  *out << app.label;
}

bool checked(const json::Value& snapshot, const std::string& name) {
  std::optional<json::Value> node = findNode(snapshot, "checkbox", name);
  return node && (text(*node, "value") == "1" || hasState(*node, "checked"));
}

// The form's page says what it would send.
bool sent(const json::Value& snapshot, const std::string&) {
  const json::Value* nodes = field(snapshot, "nodes");
  if (nodes == nullptr || !nodes->isArray()) return false;
  for (const json::Value& node : nodes->asArray()) {
    if (text(node, "name").rfind("Sent for", 0) == 0) return true;
  }
  return false;
}

class ForeignToolkit : public ::testing::TestWithParam<ForeignApp> {
 protected:
  void SetUp() override {
    if (!onGnomeSession()) GTEST_SKIP() << kNoGnomeSession;
    // A folder of its own: Chromium's throwaway profile and the desktop entry that names its
    // window class.
    std::string pattern = (fs::temp_directory_path() / "drivane-toolkit-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    fs::create_directories(home_ / "applications");
    std::ofstream(home_ / "applications" / "drivane-form.desktop")
        << "[Desktop Entry]\nType=Application\nName=Form\nStartupWMClass=DrivaneForm\n"
           "Exec=chromium\n";
  }
  void TearDown() override {
    if (!home_.empty()) {
      std::error_code ignored;
      fs::remove_all(home_, ignored);
    }
  }

  fs::path home_;
};

TEST_P(ForeignToolkit, AClickInAControlsFrameLandsOnIt) {
  const ForeignApp& param = GetParam();
  ChildOptions options;
  options.program = param.program;
  options.args = param.args;
  for (std::string& arg : options.args) {
    if (arg.rfind("@home@", 0) == 0) arg = home_.string() + arg.substr(6);
  }
  if (param.noSandboxAsRoot && geteuid() == 0)
    options.args.insert(options.args.begin(), "--no-sandbox");
  options.env = param.env;
  options.env.emplace("XDG_CONFIG_HOME", (home_ / "config").string());
  options.env.emplace("XDG_CACHE_HOME", (home_ / "cache").string());
  ChildProcess child(options);
  ASSERT_TRUE(child.started());

  DesktopSession session({"wayland",
                          {{"DRIVANE_DESKTOP", "wayland"}, {"XDG_DATA_HOME", home_.string()}},
                          "linux",
                          "wayland"});
  const std::string app = param.app;
  auto snapshot = [&] {
    return session.result(R"({"id":2,"op":"snapshot","app":)" + app + R"(,"image":false})", 30);
  };
  // Until its window is up the snapshot fails; Chromium then switches its accessibility on.
  std::optional<json::Value> control;
  json::Value before;
  ASSERT_TRUE(eventually(
      [&] {
        before =
            session.request(R"({"id":2,"op":"snapshot","app":)" + app + R"(,"image":false})", 30);
        control = findNode(valueAt(before, "result"), param.role, param.name);
        return control.has_value();
      },
      std::chrono::seconds(30)))
      << "no " << param.role << " \"" << param.name << "\" listed";
  ASSERT_TRUE(sessionWentQuiet(session)) << "the session did not go quiet";
  before = snapshot();
  control = findNode(before, param.role, param.name);
  ASSERT_TRUE(control);
  ASSERT_FALSE(param.landed(before, param.name));
  const auto& f = field(*control, "frame")->asArray();
  const double x = f[0].asDouble() + 0.75 * f[2].asDouble();
  const double y = f[1].asDouble() + 0.75 * f[3].asDouble();
  json::Value clicked = session.request(
      R"({"id":3,"op":"click","app":)" + app + R"(,"snapshotId":")" + text(before, "snapshotId") +
      R"(","x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}");
  EXPECT_EQ(text(valueAt(clicked, "result"), "method"), "pointer") << text(clicked, "message");
  EXPECT_TRUE(
      eventually([&] { return param.landed(snapshot(), param.name); }, std::chrono::seconds(3)))
      << "the click at " << x << "," << y << " did not land on "
      << json::serialize(*control).value_or("");
  EXPECT_FALSE(child.hasEnded()) << param.label << " ended";
  child.kill(SIGTERM);
  child.wait(10);
}

INSTANTIATE_TEST_SUITE_P(
    Toolkits, ForeignToolkit,
    ::testing::Values(
        // As a user's desktop starts it: Qt 5.15 takes its Wayland plugin by itself in a Wayland
        // session, and registers once the accessibility bus says it is enabled.
        ForeignApp{"qt5",
                   "/usr/bin/featherpad",
                   {},
                   {},
                   R"({"mac":"featherpad"})",
                   "checkbox",
                   "Match Case (F5)",
                   checked},
        // As the X11 desktop script starts it, on Wayland: nothing leaves the machine.
        ForeignApp{
            "chromium",
            "/usr/bin/chromium",
            {"--user-data-dir=@home@/profile", "--no-first-run", "--no-default-browser-check",
             "--disable-gpu", "--password-store=basic", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--disable-extensions",
             "--disable-breakpad", "--host-resolver-rules=MAP * ~NOTFOUND", "--class=DrivaneForm",
             "--window-size=800,600", "--ozone-platform=wayland",
             "file://" DRIVANE_SOURCE_DIR "/tests/desktops/form.html"},
            {},
            R"({"mac":"drivane-form"})",
            "button",
            "Send",
            sent,
            true}),
    [](const ::testing::TestParamInfo<ForeignApp>& app) { return std::string(app.param.label); });

}  // namespace
}  // namespace drivane::testing
