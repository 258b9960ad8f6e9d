// The backend's window list from GNOME Shell's extension, and what a host is told when the
// extension is switched off: accessibility refused with what to enable, and back when it is on.
#include "platform/wayland/shell_windows.h"

#include "platform/wayland/shell_window_server.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "desktops/desktop_session.h"
#include "wayland/gnome_session.h"

namespace drivane::testing {
namespace {

using platform::wayland::ShellWindow;
using platform::wayland::ShellWindows;

class ShellWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onGnomeSession()) GTEST_SKIP() << kNoGnomeSession;
    windows_.emplace(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  }
  std::optional<ShellWindows> windows_;
};

// Given the session's three applications, the list has a window for each with its pid, title and
// a frame inside its buffer; numbers stay the same from one reading to the next; activating one
// gives it the focus, and only it.
TEST_F(ShellWindowsTest, WindowsWithOwnersFramesAndStableNumbers) {
  ASSERT_TRUE(windows_->available());
  std::optional<std::vector<ShellWindow>> first = windows_->windows();
  ASSERT_TRUE(first);
  for (const auto& [name, pid] : desktopApps()) {
    SCOPED_TRACE(name);
    auto found = std::find_if(first->begin(), first->end(),
                              [&](const ShellWindow& w) { return w.pid == pid; });
    ASSERT_NE(found, first->end());
    EXPECT_FALSE(found->title.empty());
    EXPECT_GT(found->number, 0u);
    EXPECT_GE(found->frame.origin.x, found->buffer.origin.x);
    EXPECT_GE(found->frame.origin.y, found->buffer.origin.y);
    EXPECT_LE(found->frame.maxX(), found->buffer.maxX());
    EXPECT_LE(found->frame.maxY(), found->buffer.maxY());
  }
  windows_->forget();
  std::optional<std::vector<ShellWindow>> second = windows_->windows();
  ASSERT_TRUE(second);
  ASSERT_EQ(second->size(), first->size());
  for (std::size_t i = 0; i < first->size(); ++i) {
    const ShellWindow& before = (*first)[i];
    auto same = std::find_if(second->begin(), second->end(),
                             [&](const ShellWindow& w) { return w.id == before.id; });
    ASSERT_NE(same, second->end());
    EXPECT_EQ(same->number, before.number);
    EXPECT_EQ(windows_->idOf(before.number), before.id);
  }

  const ShellWindow& back = second->back();
  ASSERT_TRUE(windows_->activate(back.number));
  EXPECT_TRUE(eventually([&] {
    windows_->forget();
    std::optional<std::vector<ShellWindow>> now = windows_->windows();
    if (!now) return false;
    int focused = 0;
    bool itHas = false;
    for (const ShellWindow& w : *now) {
      focused += w.focus ? 1 : 0;
      itHas = itHas || (w.focus && w.number == back.number);
    }
    return itHas && focused == 1 && now->front().number == back.number;
  }));
  EXPECT_FALSE(windows_->activate(0));
}

// Given the session's one virtual monitor, the window server reports it as the one screen at
// the origin with its size (the script starts it at 1920 x 1080) and scale 1; "hello" tells the
// Wayland desktop and GNOME Shell's version; the window list leaves out nothing on screen.
TEST_F(ShellWindowsTest, ScreensVersionAndWindowList) {
  platform::wayland::ActionMoment actions;
  platform::wayland::ShellWindowServer server(*windows_, actions,
                                              std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr,
                                              "no captures in this test");
  std::vector<platform::Screen> screens = server.screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].frame, (platform::Rect{{0, 0}, {1920, 1080}}));
  EXPECT_EQ(screens[0].backingScale, 1.0);
  EXPECT_EQ(server.systemIdentity().display, "wayland");
  EXPECT_GE(server.systemVersion().major, 40);
  EXPECT_FALSE(server.mainDisplayAsleep());
  std::optional<std::vector<platform::WindowInfo>> listed = server.onScreenWindows();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), windows_->windows()->size());
}

// Switches the extension off for the test, and on again however it ends.
class ExtensionOff {
 public:
  ExtensionOff() { ok_ = std::system("gnome-extensions disable drivane-windows@drivane.org") == 0; }
  ~ExtensionOff() { std::system("gnome-extensions enable drivane-windows@drivane.org"); }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Given the extension switched off, a snapshot is refused as accessibility is on macOS, with the
// message telling what to install and enable, and "hello" says accessibility is not granted;
// switched on again, the same program serves the snapshot.
TEST_F(ShellWindowsTest, WithoutTheExtensionAccessibilityIsRefusedWithWhatToEnable) {
  DesktopSession session(
      DesktopParam{"wayland", {{"DRIVANE_DESKTOP", "wayland"}}, "linux", "wayland"});
  const std::string snapshot =
      R"({"id":2,"op":"snapshot","app":{"mac":"gtk3-widget-factory"},"image":false})";
  {
    ExtensionOff off;
    ASSERT_TRUE(off.ok());
    ASSERT_TRUE(eventually([&] { return !windows_->available(); }));
    json::Value refused = session.request(snapshot);
    EXPECT_EQ(text(refused, "code"), "permission_accessibility");
    EXPECT_EQ(text(refused, "message"), platform::wayland::kShellWindowsAdvice);
    json::Value hello = session.result(R"({"id":1,"op":"hello"})");
    EXPECT_EQ(valueAt(valueAt(hello, "permissions"), "accessibility"), json::Value(false));
  }
  ASSERT_TRUE(eventually([&] { return windows_->available(); }, std::chrono::seconds(5)));
  json::Value served = session.request(snapshot);
  EXPECT_EQ(valueAt(served, "ok"), json::Value(true)) << text(served, "message");
}

}  // namespace
}  // namespace drivane::testing
