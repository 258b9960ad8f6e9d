// The X11 backend on the real private desktop of scripts/desktop.sh: pictures that follow what
// the application shows (after an action, with its pop-up menus) and input that reaches only the
// application it is meant for. Every test puts back what it changed: the desktop is shared by
// the whole run.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "ax/ax.h"
#include "ax/ax_tree.h"
#include "ax/ax_windows.h"
#include "common/helper_error.h"
#include "common/runtime.h"
#include "desktops/desktop_session.h"
#include "input/input.h"
#include "input/keys.h"
#include "launch/entry.h"
#include "platform/ax_names.h"
#include "platform/platform_factory.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/x_display.h"
#include "support/child_process.h"
#include "support/error_of.h"
#include "x11/real_desktop.h"

// After gtest, whose names X11's macros (None) would replace.
#include <X11/keysym.h>

namespace drivane {
namespace {

using platform::Element;
using platform::Number;
using testing::errorOf;
using testing::eventually;

class RealDesktopReach : public testing::RealDesktopFixture {
 protected:
  // The widget factory's first entry, its window brought forward and the entry focused, as a
  // user typing into it would have it; none when the factory has no entry.
  std::optional<Element> focusFactoryEntry() {
    std::optional<Element> entry = find(factory(), "textfield", "");
    if (!entry) return entry;
    platform::Accessibility& ax = desktop().accessibility();
    AXWin win = window(factory());
    ax.setAttributeValue(win.element, platform::kAXMainAttribute, Number::boolean(true));
    ax.setAttributeValue(*entry, platform::kAXFocusedAttribute, Number::boolean(true));
    return entry;
  }

  // An open pop-up of the process (a viewable window the window manager does not manage), read
  // afresh from the server.
  static std::optional<platform::x11::XTopLevel> openPopup(platform::x11::X11Windows& windows,
                                                           std::int32_t pid) {
    windows.forget();
    std::optional<platform::x11::XTopLevel> popup;
    for (const auto& top : windows.topLevels()) {
      if (!top.managed && top.viewable && top.pid == pid) popup = top;
    }
    return popup;
  }

  // Where a pop-up lies over a window, whether the window's picture holds the pop-up's own
  // pixels there (every third pixel of each third row compared, at least 50 of them).
  void expectPictureHoldsPopup(const AXWin& win, const platform::x11::XTopLevel& popup) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the pop-up draws itself
    platform::SharedImage picture = capture(win.id);
    platform::SharedImage own = capture(static_cast<std::uint32_t>(popup.client));
    ASSERT_TRUE(picture && own);
    const int dx = static_cast<int>(popup.bounds.origin.x - win.frame.origin.x);
    const int dy = static_cast<int>(popup.bounds.origin.y - win.frame.origin.y);
    int same = 0, compared = 0;
    for (int y = 0; y < own->height && y + dy < picture->height; y += 3) {
      for (int x = 0; x < own->width && x + dx < picture->width; x += 3) {
        if (x + dx < 0 || y + dy < 0) continue;
        const std::size_t a = (static_cast<std::size_t>(y) * own->width + x) * 4;
        const std::size_t b = (static_cast<std::size_t>(y + dy) * picture->width + x + dx) * 4;
        ++compared;
        same += own->pixels[a] == picture->pixels[b] &&
                own->pixels[a + 1] == picture->pixels[b + 1] &&
                own->pixels[a + 2] == picture->pixels[b + 2];
      }
    }
    ASSERT_GT(compared, 50);
    EXPECT_EQ(same, compared) << "the picture does not show the pop-up";
  }

  // How far apart two pictures of one size are inside `area` (global points) of a window at
  // `origin`: the sum of their channels' differences.
  static double distance(const platform::Image& a, const platform::Image& b, platform::Rect area,
                         platform::Point origin) {
    double sum = 0;
    for (int y = std::max(0, static_cast<int>(area.minY() - origin.y));
         y < static_cast<int>(area.maxY() - origin.y) && y < a.height; ++y) {
      for (int x = std::max(0, static_cast<int>(area.minX() - origin.x));
           x < static_cast<int>(area.maxX() - origin.x) && x < a.width; ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * a.width + x) * 4;
        for (int c = 0; c < 3; ++c) sum += std::abs(a.pixels[at + c] - b.pixels[at + c]);
      }
    }
    return sum;
  }

  // Whether two pictures differ inside `area` (global points) of a window at `origin`.
  static bool differ(const platform::Image& a, const platform::Image& b, platform::Rect area,
                     platform::Point origin) {
    if (a.width != b.width || a.height != b.height) return true;
    for (int y = static_cast<int>(area.minY() - origin.y);
         y < static_cast<int>(area.maxY() - origin.y) && y < a.height; ++y) {
      for (int x = static_cast<int>(area.minX() - origin.x);
           x < static_cast<int>(area.maxX() - origin.x) && x < a.width; ++x) {
        if (x < 0 || y < 0) continue;
        const std::size_t at = (static_cast<std::size_t>(y) * a.width + x) * 4;
        for (int c = 0; c < 3; ++c) {
          if (a.pixels[at + c] != b.pixels[at + c]) return true;
        }
      }
    }
    return false;
  }
};

// Given a check box pressed through accessibility, a capture right after it shows the new
// state, ten times out of ten: the capture waits for the window's repaint.
TEST_F(RealDesktopReach, ThePictureRightAfterAnActionShowsItsEffect) {
  // An unchecked one: a mixed-state check button stays mixed when pressed.
  std::optional<Element> check = find(factory(), "checkbox", "checkbutton", "0");
  ASSERT_TRUE(check);
  AXWin win = window(factory());
  const platform::Rect box{*AX::point(*check, platform::kAXPositionAttribute),
                           *AX::size(*check, platform::kAXSizeAttribute)};
  platform::SharedImage before = capture(win.id);
  ASSERT_TRUE(before);
  int shown = 0;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(desktop().accessibility().performAction(*check, platform::kAXPressAction), 0);
    platform::SharedImage after = capture(win.id);
    ASSERT_TRUE(after);
    if (differ(*before, *after, box, win.frame.origin)) ++shown;
    before = after;
  }
  EXPECT_EQ(shown, 10);  // ten presses: the check box is back as it was
}

// Given a check box clicked, pressed through accessibility or by the pointer at its middle, while
// the widget factory's running spinners keep drawing elsewhere in the window: the capture right
// after the click waits until the check box itself has been drawn and has paused. Unchecked, the
// box is drawn at once, and its pixels are those of a capture a second later, ten times out of
// ten. Checked, the theme draws the check mark in over 400 ms (Adwaita's
// `check:checked { transition: 400ms }`), longer than the capture may wait (250 ms): its pixels
// are then at least two thirds of the way from the old picture to the settled one (0.76 to 0.86
// measured), never the first frames of the animation (at most 0.11 of the way when the wait
// ended at the first pause in the window's drawing).
TEST_F(RealDesktopReach, ThePictureRightAfterAClickIsTheSettledOne) {
  std::optional<Element> check = find(factory(), "checkbox", "checkbutton", "0");
  ASSERT_TRUE(check);
  AXWin win = window(factory());
  const platform::Rect box{*AX::point(*check, platform::kAXPositionAttribute),
                           *AX::size(*check, platform::kAXSizeAttribute)};
  const platform::Point middle{box.origin.x + box.size.width / 2,
                               box.origin.y + box.size.height / 2};
  struct Case {
    const char* name;
    std::function<void()> click;
  };
  const Case cases[] = {
      {"pressed through accessibility",
       [&] {
         ASSERT_EQ(desktop().accessibility().performAction(*check, platform::kAXPressAction), 0);
       }},
      {"clicked by the pointer", [&] { Input::click(middle, platform::kCGMouseButtonLeft, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    platform::SharedImage before = capture(win.id);
    ASSERT_TRUE(before);
    int settled = 0;
    for (int i = 0; i < 10; ++i) {  // ten clicks: the check box is back as it was
      c.click();
      platform::SharedImage after = capture(win.id);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      platform::SharedImage later = capture(win.id);
      ASSERT_TRUE(after && later);
      const double left = distance(*after, *later, box, win.frame.origin);
      const double whole = distance(*before, *later, box, win.frame.origin);
      ASSERT_GT(whole, 0) << "click " << i << " changed nothing";
      const bool checked = i % 2 == 0;
      if (checked ? left <= whole / 3 : left == 0) ++settled;
      before = later;
    }
    EXPECT_EQ(settled, 10);
  }
}

// Given mousepad's File menu open, the window's picture shows the menu over the document, as
// the menu's own pixels.
TEST_F(RealDesktopReach, APictureShowsTheApplicationsOpenMenu) {
  std::optional<Element> file = find(mousepad(), "menuitem", "File");
  if (!file) file = find(mousepad(), "menu", "File");
  ASSERT_TRUE(file);
  AXWin win = window(mousepad());
  ASSERT_EQ(desktop().accessibility().performAction(*file, platform::kAXPressAction), 0);
  platform::x11::XDisplay display("");
  platform::x11::X11Windows windows(display);
  std::optional<platform::x11::XTopLevel> menu;
  EXPECT_TRUE(eventually([&] {
    menu = openPopup(windows, mousepad());
    return menu.has_value();
  }));
  if (menu) expectPictureHoldsPopup(win, *menu);
  // Closed again with Escape.
  Input::key(platform::kVK_Escape, 0, mousepad());
  EXPECT_TRUE(eventually([&] { return !openPopup(windows, mousepad()); }));
}

// Given mousepad's context menu open (Shift-F10 in its document), the application still has one
// window; the menu's items are in that window's tree, with frames, and answer it as their window;
// the picture shows the menu.
TEST_F(RealDesktopReach, AnOpenContextMenuBelongsToItsWindow) {
  AXWin before = window(mousepad());
  Input::key(platform::kVK_F10, platform::kCGEventFlagMaskShift, mousepad());
  platform::x11::XDisplay display("");
  platform::x11::X11Windows windows(display);
  std::optional<platform::x11::XTopLevel> menu;
  ASSERT_TRUE(eventually([&] {
    menu = openPopup(windows, mousepad());
    return menu.has_value();
  }));
  std::optional<Element> undo;
  // The menu bar's Edit menu has an Undo too, closed: the one with a frame is the open menu's.
  EXPECT_TRUE(eventually([&] {
    AXTreeResult tree = AXTree::walk(window(mousepad()), 1.0, 300);
    for (const json::Value& node : tree.nodes) {
      if (node.find("name")->asString() == "Undo" && node.find("frame") != nullptr) {
        undo = tree.refs.at(node.find("ref")->asString());
      }
    }
    return undo.has_value();
  }));
  next();
  std::vector<AXWin> listed = AXWindows::list(mousepad());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.front().id, before.id);
  if (undo) {
    std::optional<Element> owner = AX::element(*undo, platform::kAXWindowAttribute);
    ASSERT_TRUE(owner);
    EXPECT_TRUE(*owner == listed.front().element);
    // The item lies inside the menu's window.
    std::optional<platform::Point> at = AX::point(*undo, platform::kAXPositionAttribute);
    ASSERT_TRUE(at);
    EXPECT_GE(at->x, menu->bounds.minX());
    EXPECT_LT(at->y, menu->bounds.maxY());
  }
  expectPictureHoldsPopup(listed.front(), *menu);
  Input::key(platform::kVK_Escape, 0, mousepad());
  EXPECT_TRUE(eventually([&] { return !openPopup(windows, mousepad()); }));
}

// Keys and text go to an application only while its window has the keyboard focus: for a
// process whose window cannot take it (this test has none), they are refused and the
// application that has the focus receives nothing.
TEST_F(RealDesktopReach, KeysAndTextReachOnlyTheApplicationWithTheFocus) {
  std::optional<Element> entry = focusFactoryEntry();
  ASSERT_TRUE(entry);
  next();
  const std::string before = AX::string(*entry, platform::kAXValueAttribute);
  const HelperError elsewhere =
      fail("covered",
           "Another app has the keyboard focus: nothing was typed. Use app_launch to bring this "
           "app to the front.");
  EXPECT_EQ(errorOf([] { Input::text("zz", getpid()); }), elsewhere);
  EXPECT_EQ(errorOf([] { Input::key(platform::kVK_ANSI_A, 0, getpid()); }), elsewhere);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  next();
  EXPECT_EQ(AX::string(*entry, platform::kAXValueAttribute), before);
  EXPECT_TRUE(Input::held().current().keys.empty());
}

// A wheel turns only over a window of the application it is for: over another application's
// window nothing is posted and the pointer stays where it was.
TEST_F(RealDesktopReach, AWheelTurnsOnlyOverTheApplicationsWindow) {
  AXWin pad = window(mousepad());
  desktop().accessibility().setAttributeValue(pad.element, platform::kAXMainAttribute,
                                              Number::boolean(true));
  const platform::Point inside{pad.frame.origin.x + pad.frame.size.width / 2,
                               pad.frame.origin.y + pad.frame.size.height / 2};
  ASSERT_TRUE(eventually([&] {
    return desktop().input().reaches(mousepad(), [&] {
      platform::InputEvent wheel;
      wheel.type = platform::EventType::ScrollWheel;
      wheel.location = inside;
      return wheel;
    }());
  }));
  platform::InputEvent move;
  move.type = platform::EventType::MouseMoved;
  move.location = {3, 3};
  desktop().input().postToSession(move);
  EXPECT_EQ(errorOf([&] { Input::scroll(inside, 0, 1, factory()); }),
            fail("covered", "Another window covers this point: the scroll was not made."));
  EXPECT_EQ(desktop().input().pointerLocation(), (platform::Point{3, 3}));
  EXPECT_EQ(errorOf([&] { Input::scroll(inside, 0, 0, mousepad()); }), std::nullopt);
}

// How many keys the X server has down, read on a connection of its own.
int keysDown(platform::x11::XDisplay& display) {
  char keys[32] = {};
  XQueryKeymap(display.get(), keys);
  int down = 0;
  for (char byte : keys) down += __builtin_popcount(static_cast<unsigned char>(byte));
  return down;
}

// A text key held when everything is released (a cancel, the end of input) or when its text ends
// is released with the key code it was pressed with, a spare code remapped to a character no key
// types.
TEST_F(RealDesktopReach, HeldTextKeysAreReleasedAsPressed) {
  std::optional<Element> entry = focusFactoryEntry();
  ASSERT_TRUE(entry);
  platform::x11::XDisplay display("");
  const std::u16string text = u"\u65e5";
  platform::InputEvents& input = desktop().input();
  input.beginText(text);
  platform::InputEvent down;
  down.type = platform::EventType::KeyDown;
  down.keyCode = platform::kVK_ANSI_A;
  down.unicode = text;
  Input::held().pressKey(platform::kVK_ANSI_A);
  input.postToProcess(factory(), down);
  EXPECT_EQ(keysDown(display), 1);
  Input::releaseAll();
  EXPECT_EQ(keysDown(display), 0);
  input.endText();
  Input::key(platform::kVK_Delete, 0, factory());  // the typed character goes again
  // A text that ends between a down and its up (a failure) releases its key as pressed too.
  input.beginText(text);
  input.postToProcess(factory(), down);
  EXPECT_EQ(keysDown(display), 1);
  input.endText();
  EXPECT_EQ(keysDown(display), 0);
  Input::key(platform::kVK_Delete, 0, factory());
}

// A key held with modifiers when everything is released is released with the modifier keys its
// press held down, though the release of everything held carries no flags.
TEST_F(RealDesktopReach, AKeyHeldWithModifiersIsReleasedWithThem) {
  std::optional<Element> entry = focusFactoryEntry();
  ASSERT_TRUE(entry);
  platform::x11::XDisplay display("");
  // Shift-Control-Right: moves the entry's selection, nothing more.
  platform::InputEvent down;
  down.type = platform::EventType::KeyDown;
  down.keyCode = platform::kVK_RightArrow;
  down.flags = platform::kCGEventFlagMaskShift | platform::kCGEventFlagMaskControl;
  Input::held().pressKey(platform::kVK_RightArrow);
  desktop().input().postToProcess(factory(), down);
  EXPECT_EQ(keysDown(display), 3) << "the key, Control and Shift";
  Input::releaseAll();
  EXPECT_EQ(keysDown(display), 0);
}

// A point is posted in the pixel that holds it: the core checks points half-open against a
// window's frame, so x.5 on the last column stays on it.
TEST_F(RealDesktopReach, APointLandsInThePixelThatHoldsIt) {
  struct Case {
    platform::Point point;
    platform::Point pixel;
  };
  const Case kCases[] = {
      {{100.5, 200.5}, {100, 200}}, {{100.99, 200.01}, {100, 200}}, {{101, 200}, {101, 200}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.point.x);
    platform::InputEvent move;
    move.type = platform::EventType::MouseMoved;
    move.location = c.point;
    desktop().input().postToSession(move);
    EXPECT_EQ(desktop().input().pointerLocation(), c.pixel);
  }
}

// The desktop's escapes are refused on the X server's own keyboard, by every spelling: the key's
// name in any letter case, the character its key types, the control character it types. What
// these spellings resolve to comes from the server's keymap here, not from a fixed layout.
TEST_F(RealDesktopReach, EverySpellingOfAnEscapeIsRefusedOnTheServersKeyboard) {
  const HelperError leaves = fail(
      "bad_request", "This shortcut leaves the app (switch app, quit, lock, screenshot): refused.");
  const std::vector<std::string> kControlAlt = {
      "l",   "L",      "delete", "Delete", "\x7f",  "backspace", "\b",   "tab", "\t",
      "Tab", "escape", "\x1b",   "left",   "right", "up",        "down", "f1",  "F12"};
  struct Case {
    std::set<std::string> modifiers;
    std::vector<std::string> keys;
  };
  const Case kCases[] = {
      {{"alt"}, {"tab", "TAB", "\t", "`", "escape", "Escape", "\x1b", "f1", "F2", "f4"}},
      {{"alt", "shift"}, {"\t", "`", "\x1b"}},
      {{"ctrl"}, {"q", "Q"}},
      {{"cmd"}, {"q", "Q"}},
      {{"ctrl", "alt"}, kControlAlt},
      {{"cmd", "alt"}, kControlAlt},
  };
  for (const Case& c : kCases) {
    for (const std::string& key : c.keys) {
      SCOPED_TRACE(*c.modifiers.begin() + " " + std::to_string(static_cast<unsigned char>(key[0])) +
                   " " + key);
      EXPECT_EQ(errorOf([&] { Keys::refuseEscapes(key, c.modifiers); }), leaves);
    }
  }
  // The same keys with modifiers that leave nothing go ahead, and the control characters are
  // keys of this keyboard (so that the refusals above are not for unknown keys).
  for (const char* key : {"\t", "\x1b", "\b", "\x7f", " "}) {
    EXPECT_EQ(errorOf([&] { Keys::refuseEscapes(key, {"shift"}); }), std::nullopt);
    EXPECT_EQ(errorOf([&] { Keys::code(key); }), std::nullopt);
  }
  EXPECT_EQ(Keys::code("\t"), Keys::code("tab"));
  EXPECT_EQ(Keys::code("\x1b"), Keys::code("escape"));
  EXPECT_EQ(errorOf([] { Keys::refuseEscapes("\t", {"ctrl"}); }), std::nullopt);
}

// A character that no key types and no spare key can take is found before anything is typed.
TEST_F(RealDesktopReach, ALoneSurrogateCannotBeTyped) {
  EXPECT_EQ(desktop().input().untypable(u"ab\u00e9\U0001F600"), std::nullopt);
  EXPECT_EQ(desktop().input().untypable(std::u16string{u'a', 0xD800, u'b'}), 1u);
}

// Given xterm, which has no accessibility at all: its window is still a window, with its title
// and frame, a picture and an empty tree, and keys reach it (here, a shell that writes what it
// reads to a file).
TEST_F(RealDesktopReach, AWindowWithoutAccessibilityIsStillAWindow) {
  if (access("/usr/bin/xterm", X_OK) != 0) GTEST_SKIP() << "xterm is not installed";
  const std::string file = "/tmp/drivane-xterm-" + std::to_string(getpid());
  std::remove(file.c_str());
  testing::ChildOptions options;
  options.program = "/usr/bin/xterm";
  options.args = {"-T", "Plain window", "-geometry", "60x10+40+40",
                  "-e", "sh",           "-c",        "head -n 1 > " + file};
  testing::ChildProcess xterm(options);
  ASSERT_TRUE(xterm.started());
  std::vector<AXWin> windows;
  ASSERT_TRUE(eventually([&] {
    next();
    windows = AXWindows::list(xterm.pid());
    return !windows.empty();
  }));
  const AXWin& win = windows.front();
  EXPECT_EQ(win.title, "Plain window");
  EXPECT_NE(win.id, 0u);
  AXTreeResult tree = AXTree::walk(win, 1.0, 300);
  EXPECT_LE(tree.nodes.size(), 1u);  // the window itself at most
  platform::SharedImage picture = capture(win.id);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, static_cast<int>(win.frame.size.width));
  const platform::Point centre{win.frame.origin.x + win.frame.size.width / 2,
                               win.frame.origin.y + win.frame.size.height / 2};
  EXPECT_EQ(errorOf([&] { Input::scroll(centre, 0, 1, xterm.pid()); }), std::nullopt);
  // xterm reads keys once its terminal is up, a moment after its window is mapped.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Input::text("plain\n", xterm.pid());
  EXPECT_TRUE(eventually([&] {
    std::ifstream in(file);
    std::string line;
    return std::getline(in, line) && line == "plain";
  }));
  std::remove(file.c_str());
}

// Given an xterm, through the serving program as a host drives it: a snapshot gives its picture
// and an empty tree, and a click by image point, a scroll, a text and a key all reach it. The
// terminal reports mouse buttons (mode 1000) to a program that writes everything it reads to a
// file, unchanged (raw mode): a button press is ESC [ M and a space, a wheel turn ESC [ M and a
// backquote or an "a".
TEST_F(RealDesktopReach, AHostDrivesAWindowWithoutAccessibility) {
  if (access("/usr/bin/xterm", X_OK) != 0) GTEST_SKIP() << "xterm is not installed";
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / ("drivane-term-" + std::to_string(getpid()));
  // Removed however the test ends.
  struct RemovedAtEnd {
    fs::path path;
    ~RemovedAtEnd() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removed{home};
  fs::create_directories(home / "applications");
  // A private entry that finds this terminal by its class, not the desktop's own xterm.
  std::ofstream(home / "applications" / "drivane-term.desktop")
      << "[Desktop Entry]\nType=Application\nName=Term\nStartupWMClass=DrivaneTerm\n"
         "Exec=xterm\n";
  const fs::path file = home / "read";
  testing::ChildOptions options;
  options.program = "/usr/bin/xterm";
  options.args = {
      "-class",    "DrivaneTerm",
      "-T",        "Plain terminal",
      "-geometry", "60x10+40+40",
      "-e",        "sh",
      "-c",        "stty raw -echo; printf '\\033[?1000h'; exec cat > " + file.string()};
  testing::ChildProcess xterm(options);
  ASSERT_TRUE(xterm.started());
  auto read = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  auto reached = [&](const std::string& part) {
    return eventually([&] { return read().find(part) != std::string::npos; });
  };
  // Keys are read once the terminal is up and its program has switched the mouse reports on.
  ASSERT_TRUE(eventually([&] { return fs::exists(file); }, std::chrono::seconds(10)));

  testing::DesktopSession helper(
      {"x11", {{"DRIVANE_DESKTOP", "x11"}, {"XDG_DATA_HOME", home.string()}}, "linux", "x11"});
  const std::string app = R"("app":{"mac":"drivane-term"})";
  json::Value snap;
  ASSERT_TRUE(eventually(
      [&] {
        snap = helper.request(R"({"id":1,"op":"snapshot",)" + app + "}");
        return testing::valueAt(snap, "ok") == json::Value(true);
      },
      std::chrono::seconds(10)))
      << testing::text(snap, "message");
  const json::Value shot = testing::valueAt(snap, "result");
  EXPECT_EQ(testing::text(shot, "title"), "Plain terminal");
  const json::Value* nodes = testing::field(shot, "nodes");
  ASSERT_TRUE(nodes != nullptr && nodes->isArray());
  EXPECT_LE(nodes->asArray().size(), 1u);  // the window itself at most
  EXPECT_FALSE(testing::text(shot, "imageBase64").empty());
  const std::int64_t width = testing::integer(shot, "imageWidth");
  const std::int64_t height = testing::integer(shot, "imageHeight");
  ASSERT_GT(width, 0);
  const std::string target = R"("snapshotId":")" + testing::text(shot, "snapshotId") + R"(","x":)" +
                             std::to_string(width / 2) + R"(,"y":)" + std::to_string(height / 2);

  // A pointer click waits for the user to have left the mouse and keyboard for 3 s; on a desktop
  // just started, the server counts its own start as the last input.
  ASSERT_TRUE(eventually(
      [&] {
        json::Value idle = helper.request(R"({"id":9,"op":"idle"})");
        const json::Value seconds = testing::valueAt(testing::valueAt(idle, "result"), "seconds");
        return seconds.isNumber() && seconds.asDouble() > 3.2;
      },
      std::chrono::seconds(10)));
  json::Value click = helper.request(R"({"id":2,"op":"click",)" + app + "," + target + "}");
  EXPECT_EQ(testing::text(testing::valueAt(click, "result"), "method"), "pointer")
      << json::serialize(click).value_or("");
  EXPECT_TRUE(reached("\033[M ")) << "no button press reached the terminal";
  json::Value scroll =
      helper.request(R"({"id":3,"op":"scroll",)" + app + "," + target + R"(,"dy":3})");
  EXPECT_EQ(testing::valueAt(scroll, "ok"), json::Value(true)) << testing::text(scroll, "message");
  EXPECT_TRUE(eventually([&] {
    const std::string got = read();
    return got.find("\033[M`") != std::string::npos || got.find("\033[Ma") != std::string::npos;
  })) << "no wheel turn reached the terminal";
  json::Value typed = helper.request(R"({"id":4,"op":"type",)" + app + R"(,"text":"plain"})");
  EXPECT_EQ(testing::valueAt(typed, "ok"), json::Value(true)) << testing::text(typed, "message");
  EXPECT_TRUE(reached("plain"));
  json::Value key = helper.request(R"({"id":5,"op":"key",)" + app + R"(,"key":"tab"})");
  EXPECT_EQ(testing::valueAt(key, "ok"), json::Value(true)) << testing::text(key, "message");
  EXPECT_TRUE(reached("plain\t"));
  EXPECT_FALSE(xterm.hasEnded()) << "xterm ended";
  xterm.kill(SIGKILL);
  xterm.wait();
}

}  // namespace
}  // namespace drivane
