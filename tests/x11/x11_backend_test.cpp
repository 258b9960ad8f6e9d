// The X11 backend against the real private desktop of scripts/desktop.sh (gtk3-widget-factory
// and mousepad under openbox): the platform's answers, read and acted on through the core.
// Every test puts back what it changed, since the desktop is shared by the whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "ax/ax.h"
#include "ax/ax_tree.h"
#include "ax/ax_windows.h"
#include "common/runtime.h"
#include "input/input.h"
#include "launch/entry.h"
#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/dbus_batch.h"
#include "platform/ax_names.h"
#include "platform/platform_factory.h"
#include "platform/x11/x11_window_server.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/x_display.h"
#include "support/child_process.h"
#include "x11/real_desktop.h"

// After gtest, whose names X11's macros (None) would replace.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace drivane {
namespace {

using platform::Element;
using platform::Number;

using testing::Captured;
using testing::captureOf;
using testing::eventually;

class RealDesktop : public testing::RealDesktopFixture {};

// Given the widget factory, its window comes from the window manager with its number, frame and
// owner, and the window list agrees.
TEST_F(RealDesktop, WindowsFromTheWindowManager) {
  AXWin win = window(factory());
  EXPECT_NE(win.id, 0u);
  EXPECT_EQ(win.title, "gtk3-widget-factory");
  EXPECT_FALSE(win.minimized);
  auto list = desktop().windowServer().onScreenWindows();
  ASSERT_TRUE(list);
  bool listed = false;
  for (const auto& entry : *list) {
    if (entry.number != win.id) continue;
    listed = true;
    EXPECT_EQ(entry.ownerPid, factory());
    const Number* layer = entry.layer ? entry.layer->get<Number>() : nullptr;
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(*layer, Number::integer(0));
    ASSERT_TRUE(entry.bounds);
    EXPECT_EQ(*entry.bounds, win.frame);
  }
  EXPECT_TRUE(listed);
}

// A batch on the second connection answers each call in its place: a reply for the calls that
// succeed, none for an error or a missing peer, whatever the order the replies come in.
TEST_F(RealDesktop, ABatchAnswersEachCallInItsPlace) {
  platform::atspi::AtspiBus bus(std::nullopt, std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  const std::string daemon = "org.freedesktop.DBus";
  const std::string registry = "org.a11y.atspi.Registry";
  std::vector<platform::atspi::DBusReply> replies = bus.batch({
      {registry, "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", "GetChildren", {}},
      {registry,
       "/org/a11y/atspi/accessible/root",
       "org.a11y.atspi.Accessible",
       "NoSuchMethod",
       {}},
      {daemon, "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner", {registry}},
      {":1.99999", "/nowhere", "org.a11y.atspi.Accessible", "GetRole", {}},
      {daemon,
       "/org/freedesktop/DBus",
       "org.freedesktop.DBus",
       "NameHasOwner",
       {std::string("org.example.Nobody")}},
  });
  ASSERT_EQ(replies.size(), 5u);
  std::optional<std::vector<std::string>> applications = replies[0].paths();
  ASSERT_TRUE(applications);
  EXPECT_GE(applications->size(), 2u);  // the widget factory and mousepad at least
  EXPECT_EQ(replies[1].get(), nullptr);
  std::optional<std::string> owner = replies[2].string();
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->rfind(":", 0), 0u) << *owner;
  EXPECT_EQ(replies[3].get(), nullptr);
  EXPECT_TRUE(replies[4].is("b"));
  EXPECT_FALSE(replies[4].string()) << "a reader of another signature reads nothing";
}

// A batch sent in parts answers each call in its place across the parts; one that is stopped
// counts the calls it never sent as unanswered.
TEST_F(RealDesktop, ABatchInPartsAnswersEachCallInItsPlace) {
  platform::atspi::DBusBatch batch(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  const std::string daemon = "org.freedesktop.DBus";
  auto ownerOf = [&](const std::string& name) {
    return platform::atspi::DBusCall{
        daemon, "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner", {name}};
  };
  // Every third name has no owner: an error, no reply. 70 calls: parts of 32, 32 and 6.
  std::vector<platform::atspi::DBusCall> calls;
  for (int i = 0; i < 70; ++i) calls.push_back(ownerOf(i % 3 == 2 ? "org.example.Nobody" : daemon));
  std::vector<std::size_t> late;
  std::vector<platform::atspi::DBusReply> replies = batch.callAll(calls, 3000, nullptr, &late, 32);
  ASSERT_EQ(replies.size(), calls.size());
  EXPECT_TRUE(late.empty());
  for (std::size_t i = 0; i < replies.size(); ++i) {
    if (i % 3 == 2) {
      EXPECT_EQ(replies[i].get(), nullptr) << i;
    } else {
      EXPECT_EQ(replies[i].string(), daemon) << i;
    }
  }

  const std::atomic<bool> stopped{true};
  late.clear();
  replies =
      batch.callAll({ownerOf(daemon), ownerOf(daemon), ownerOf(daemon)}, 3000, &stopped, &late, 1);
  std::sort(late.begin(), late.end());
  EXPECT_EQ(late, (std::vector<std::size_t>{0, 1, 2}));
}

// The window list is kept from one request to the next while nothing changes; what another
// program changes in the meantime is in the next request's list.
TEST_F(RealDesktop, TheNextRequestSeesWhatAnotherProgramChanged) {
  AXWin pad = window(mousepad());
  auto titleOf = [&](std::uint32_t id) {
    auto list = desktop().windowServer().onScreenWindows();
    if (list) {
      for (const auto& entry : *list) {
        if (entry.number == id) return entry.name.value_or("");
      }
    }
    return std::string("<not listed>");
  };
  const std::string before = titleOf(pad.id);
  ASSERT_NE(before, "<not listed>");
  platform::x11::XDisplay other("");
  auto rename = [&](const std::string& title) {
    XChangeProperty(other.get(), static_cast<Window>(pad.id), other.atom("_NET_WM_NAME"),
                    other.atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XSync(other.get(), False);
  };
  for (const std::string& title : {std::string("Renamed by another program"), before}) {
    SCOPED_TRACE(title);
    rename(title);
    next();
    EXPECT_EQ(titleOf(pad.id), title);
    next();  // nothing changed since: the same answer
    EXPECT_EQ(titleOf(pad.id), title);
  }
}

// Pressing a check button through accessibility toggles it; the next request sees it.
TEST_F(RealDesktop, PressToggles) {
  // (A mixed-state one stays mixed whatever its inner state.)
  std::optional<Element> check = find(factory(), "checkbox", "checkbutton", "0");
  ASSERT_TRUE(check);
  auto value = [&] {
    next();
    return AX::string(*check, platform::kAXValueAttribute);
  };
  const std::string before = value();
  ASSERT_EQ(desktop().accessibility().performAction(*check, platform::kAXPressAction), 0);
  EXPECT_TRUE(eventually([&] { return value() != before; }));
  desktop().accessibility().performAction(*check, platform::kAXPressAction);
  EXPECT_TRUE(eventually([&] { return value() == before; }));
}

// Selected text is settable on an entry and inserts at the caret; the value follows.
TEST_F(RealDesktop, SelectedTextInsertsIntoAnEntry) {
  std::optional<Element> entry = find(factory(), "textfield", "", "entry");
  ASSERT_TRUE(entry);
  platform::Accessibility& ax = desktop().accessibility();
  EXPECT_TRUE(AX::settable(*entry, platform::kAXSelectedTextAttribute));
  ax.setAttributeValue(*entry, platform::kAXFocusedAttribute, Number::boolean(true));
  ASSERT_EQ(ax.setAttributeValue(*entry, platform::kAXSelectedTextAttribute, std::string("Zé")), 0);
  EXPECT_TRUE(eventually([&] {
    next();
    return AX::string(*entry, platform::kAXValueAttribute).find("Zé") != std::string::npos;
  }));
  ax.setAttributeValue(*entry, platform::kAXValueAttribute, std::string("entry"));
}

// Keystrokes reach the focused entry: plain letters, shifted ones, and characters the keyboard
// has no key for, through remapped spare keys.
TEST_F(RealDesktop, TextKeystrokesTypeAnyCharacter) {
  std::optional<Element> entry = find(factory(), "textfield", "", "entry");
  ASSERT_TRUE(entry);
  platform::Accessibility& ax = desktop().accessibility();
  ax.setAttributeValue(*entry, platform::kAXValueAttribute, std::string());
  ax.setAttributeValue(*entry, platform::kAXFocusedAttribute, Number::boolean(true));
  const std::u16string text = u"aB€\U0001F600";
  for (char16_t unit : text) {
    for (auto type : {platform::EventType::KeyDown, platform::EventType::KeyUp}) {
      platform::InputEvent event;
      event.type = type;
      event.keyCode = platform::kVK_ANSI_A;
      event.unicode.assign(1, unit);
      desktop().input().postToProcess(factory(), event);
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
  }
  EXPECT_TRUE(eventually([&] {
    next();
    return AX::string(*entry, platform::kAXValueAttribute) == "aB€\U0001F600";
  })) << AX::string(*entry, platform::kAXValueAttribute);
  ax.setAttributeValue(*entry, platform::kAXValueAttribute, std::string("entry"));
}

// A text with more characters that no key types than there are spare key codes arrives exactly:
// they go onto the spare codes in batches, and the keymap is as it was afterwards.
TEST_F(RealDesktop, ATextOfManyCharactersNoKeyTypesArrivesExactly) {
  std::optional<Element> entry = find(factory(), "textfield", "", "entry");
  ASSERT_TRUE(entry);
  platform::Accessibility& ax = desktop().accessibility();
  ax.setAttributeValue(*entry, platform::kAXValueAttribute, std::string());
  ax.setAttributeValue(*entry, platform::kAXFocusedAttribute, Number::boolean(true));
  platform::x11::XDisplay other("");
  auto keymap = [&] {
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(other.get(), &low, &high);
    KeySym* map =
        XGetKeyboardMapping(other.get(), static_cast<KeyCode>(low), high - low + 1, &perCode);
    std::vector<KeySym> symbols(map, map + (high - low + 1) * perCode);
    XFree(map);
    return symbols;
  };
  // Another program takes one spare key for itself meanwhile: it keeps it.
  int low = 0, high = 0;
  XDisplayKeycodes(other.get(), &low, &high);
  KeyCode taken = 0;
  for (int code = high; code >= low && taken == 0; --code) {
    if (XkbKeycodeToKeysym(other.get(), static_cast<KeyCode>(code), 0, 0) == NoSymbol) {
      taken = static_cast<KeyCode>(code);
    }
  }
  ASSERT_NE(taken, 0);
  auto giveTaken = [&](KeySym symbol) {
    KeySym symbols[2] = {symbol, symbol};
    XChangeKeyboardMapping(other.get(), taken, 2, symbols, 1);
    XSync(other.get(), False);
  };
  giveTaken(XK_F35);
  const std::vector<KeySym> before = keymap();
  // 40 different characters beyond the keyboard (19 spare codes on Xvfb), repeated, between
  // typable ones.
  const std::string text =
      "Ünïcödé àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿ ĀāĂăĄą €£¥ ÀÁÂ x ÀÁ €\U0001F600 ok";
  Input::text(text, factory());
  EXPECT_TRUE(eventually([&] {
    next();
    return AX::string(*entry, platform::kAXValueAttribute) == text;
  })) << AX::string(*entry, platform::kAXValueAttribute);
  EXPECT_EQ(keymap(), before);
  giveTaken(NoSymbol);
  ax.setAttributeValue(*entry, platform::kAXValueAttribute, std::string("entry"));
}

// The program's own input does not count as the user's.
TEST_F(RealDesktop, OwnInputIsNotTheUsers) {
  double before = desktop().input().secondsSinceLastInput();
  platform::InputEvent move;
  move.type = platform::EventType::MouseMoved;
  move.location = {5, 5};
  desktop().input().postToSession(move);
  EXPECT_GE(desktop().input().secondsSinceLastInput(), before);
  ASSERT_TRUE(desktop().input().pointerLocation());
  EXPECT_EQ(*desktop().input().pointerLocation(), (platform::Point{5, 5}));
}

// A covered window keeps its pixels; a minimized one fails with a reason.
TEST_F(RealDesktop, CaptureOfCoveredAndMinimizedWindows) {
  AXWin pad = window(mousepad());
  AXWin widgets = window(factory());
  platform::WindowServer& server = desktop().windowServer();
  auto capture = [&](std::uint32_t id) {
    Captured got = captureOf(server, id);
    // Away from the caller, which reads the window's elements meanwhile.
    EXPECT_NE(got.thread, std::this_thread::get_id());
    return std::make_pair(got.image, got.error);
  };
  // Mousepad comes to the front, over the widget factory.
  ASSERT_EQ(desktop().accessibility().setAttributeValue(pad.element, platform::kAXMainAttribute,
                                                        Number::boolean(true)),
            0);
  auto [covered, coveredError] = capture(widgets.id);
  ASSERT_TRUE(covered) << coveredError->localizedDescription;
  std::set<std::uint8_t> reds;
  const int cx =
      static_cast<int>(pad.frame.origin.x + pad.frame.size.width / 2 - widgets.frame.origin.x);
  const int cy =
      static_cast<int>(pad.frame.origin.y + pad.frame.size.height / 2 - widgets.frame.origin.y);
  for (int y = cy - 50; y < cy + 50; y += 5) {
    for (int x = cx - 50; x < cx + 50; x += 5) {
      reds.insert(covered->pixels[(static_cast<std::size_t>(y) * covered->width + x) * 4]);
    }
  }
  EXPECT_GT(reds.size(), 1u) << "the covered part is blank";

  ASSERT_EQ(desktop().accessibility().setAttributeValue(
                pad.element, platform::kAXMinimizedAttribute, Number::boolean(true)),
            0);
  EXPECT_TRUE(eventually([&] {
    next();
    return AX::boolean(pad.element, platform::kAXMinimizedAttribute) == true;
  }));
  auto [none, minimizedError] = capture(pad.id);
  EXPECT_FALSE(none);
  ASSERT_TRUE(minimizedError);
  EXPECT_NE(minimizedError->localizedDescription.find("minimized"), std::string::npos);
  desktop().accessibility().setAttributeValue(pad.element, platform::kAXMinimizedAttribute,
                                              Number::boolean(false));
  EXPECT_TRUE(eventually([&] {
    next();
    return AX::boolean(pad.element, platform::kAXMinimizedAttribute) == false;
  }));
  desktop().accessibility().setAttributeValue(widgets.element, platform::kAXMainAttribute,
                                              Number::boolean(true));
}

// Captures read through shared memory and over the socket give the same pixels.
TEST_F(RealDesktop, SharedMemoryCaptureMatchesTheSocketsOne) {
  AXWin widgets = window(factory());
  platform::x11::XDisplay display("");
  platform::x11::X11Windows windows(display);
  platform::x11::X11WindowServer shared(display, windows, true);
  platform::x11::X11WindowServer socket(display, windows, false);
  ASSERT_TRUE(shared.sharesMemory());
  ASSERT_FALSE(socket.sharesMemory());
  auto capture = [&](platform::x11::X11WindowServer& server) {
    return captureOf(server, widgets.id).image;
  };
  // Twice each way: the segment is used again for the second capture.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    platform::SharedImage a = capture(shared);
    platform::SharedImage b = capture(socket);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    EXPECT_EQ(a->width, static_cast<int>(widgets.frame.size.width));
    // The page may animate between the two captures (a spinner): all but a thousandth of the
    // pixels agree.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a->pixels.size(); i += 4) {
      differing += std::memcmp(&a->pixels[i], &b->pixels[i], 4) != 0 ? 1 : 0;
    }
    EXPECT_LT(differing, a->pixels.size() / 4 / 1000);
  }
}

// The window list is read once and kept until the server reports a change: a title changed
// by another program is seen without starting a new request.
TEST_F(RealDesktop, WindowListFollowsChangesWithinARequest) {
  AXWin pad = window(mousepad());
  auto titleOf = [&](std::uint32_t id) {
    std::string title;
    auto list = desktop().windowServer().onScreenWindows();
    if (!list) return title;
    for (const auto& entry : *list) {
      if (entry.number == id) title = entry.name.value_or("");
    }
    return title;
  };
  const std::string before = titleOf(pad.id);
  ASSERT_FALSE(before.empty());
  platform::x11::XDisplay other("");
  auto setTitle = [&](const std::string& title) {
    XChangeProperty(other.get(), pad.id, other.atom("_NET_WM_NAME"), other.atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XSync(other.get(), False);
  };
  setTitle("Renamed by a test");
  EXPECT_TRUE(eventually([&] { return titleOf(pad.id) == "Renamed by a test"; }));
  setTitle(before);
  EXPECT_TRUE(eventually([&] { return titleOf(pad.id) == before; }));
}

// Secure input follows the focus into and out of a password entry, however often it is asked.
TEST_F(RealDesktop, SecureInputFollowsTheFocusOfAPasswordEntry) {
  testing::ChildOptions options;
  options.program = "/usr/bin/zenity";
  options.args = {"--forms", "--title=Sign in", "--add-entry=Name", "--add-password=Password"};
  testing::ChildProcess dialog(options);
  ASSERT_TRUE(eventually([&] {
    next();
    return !AXWindows::list(dialog.pid()).empty();
  })) << "the dialog did not show";
  AXWin win = window(dialog.pid());
  desktop().accessibility().setAttributeValue(win.element, platform::kAXMainAttribute,
                                              Number::boolean(true));
  std::optional<Element> password;
  std::optional<Element> name;
  AXTreeResult tree = AXTree::walk(win, 1.0, 300);
  for (const json::Value& node : tree.nodes) {
    if (node.find("role")->asString() != "textfield") continue;
    bool secure = false;
    for (const json::Value& state : node.find("states")->asArray()) {
      secure = secure || state.asString() == "secure";
    }
    (secure ? password : name) = tree.refs.at(node.find("ref")->asString());
  }
  ASSERT_TRUE(password && name);
  auto secureInput = [&] {
    next();
    return desktop().keyboard().secureInputEnabled();
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    desktop().accessibility().setAttributeValue(*password, platform::kAXFocusedAttribute,
                                                Number::boolean(true));
    EXPECT_TRUE(eventually(secureInput));
    EXPECT_TRUE(secureInput());
    desktop().accessibility().setAttributeValue(*name, platform::kAXFocusedAttribute,
                                                Number::boolean(true));
    EXPECT_TRUE(eventually([&] { return !secureInput(); }));
    EXPECT_FALSE(secureInput());
  }
  dialog.kill(SIGTERM);
  dialog.wait();
  desktop().accessibility().setAttributeValue(window(factory()).element, platform::kAXMainAttribute,
                                              Number::boolean(true));
}

// Running applications are matched to their desktop entries; installed ones read from them.
TEST_F(RealDesktop, ApplicationsAndTheirDesktopEntries) {
  std::map<std::int32_t, std::string> ids;
  for (const auto& app : desktop().workspace().runningApplications()) {
    if (app.bundleIdentifier) ids[app.pid] = *app.bundleIdentifier;
  }
  EXPECT_EQ(ids[factory()], "gtk3-widget-factory");
  EXPECT_EQ(ids[mousepad()], "org.xfce.mousepad");
  auto bundle =
      desktop().workspace().readBundle("/usr/share/applications/org.xfce.mousepad.desktop");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->bundleIdentifier, "org.xfce.mousepad");
  ASSERT_TRUE(bundle->infoDictionary);
  EXPECT_EQ(*bundle->infoDictionary->at("CFBundleName").get<std::string>(), "Mousepad");
  EXPECT_EQ(desktop().workspace().applicationPathForBundleIdentifier("gtk3-widget-factory"),
            "/usr/share/applications/gtk3-widget-factory.desktop");
}

TEST_F(RealDesktop, SessionFacts) {
  EXPECT_TRUE(desktop().accessibility().isProcessTrusted());
  EXPECT_TRUE(desktop().windowServer().screenCaptureAllowed());
  EXPECT_FALSE(desktop().keyboard().secureInputEnabled());
  auto layout = desktop().keyboard().currentLayout();
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->translate(platform::kVK_ANSI_A).text, u"a");
  EXPECT_EQ(layout->translate(platform::kVK_Return).text, u"\r");
  auto screens = desktop().windowServer().screens();
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(screens[0].frame, (platform::Rect{{0, 0}, {1600, 1000}}));
}

}  // namespace
}  // namespace drivane
