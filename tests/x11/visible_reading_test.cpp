// Reading real applications the way the user sees them, on the private desktop of
// scripts/desktop.sh: applications that start while a request waits for them, pages and rows
// that are not shown, a stopped application, a cancel in the middle of a read. Every test checks
// that the applications it read are still running at its end: reading must never hurt one.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "ax/ax.h"
#include "ax/ax_tree.h"
#include "ax/ax_windows.h"
#include "common/json.h"
#include "common/runtime.h"
#include "desktops/desktop_session.h"
#include "launch/entry.h"
#include "platform/ax_names.h"
#include "platform/ax_value.h"
#include "platform/platform_factory.h"
#include "support/child_process.h"
#include "x11/real_desktop.h"

// After gtest, whose names X11's macros (None) would replace.
#include <gio/gio.h>

#include "platform/x11/x_display.h"

#include <X11/Xatom.h>

namespace drivane {
namespace {

using platform::Element;
using testing::eventually;
using testing::text;
using testing::valueAt;
using Clock = std::chrono::steady_clock;

// Dialogs start, pages switch and windows get their titles in up to this long.
constexpr std::chrono::seconds kSettle{10};

// Whether the process runs (stopped counts): not gone, not a zombie.
bool alive(std::int32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto end = line.rfind(')');
  if (end == std::string::npos || end + 2 >= line.size()) return false;
  const char state = line[end + 2];
  return state != 'Z' && state != 'X';
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs its function when it goes away.
class AtEnd {
 public:
  explicit AtEnd(std::function<void()> run) : run_(std::move(run)) {}
  ~AtEnd() { run_(); }
  AtEnd(const AtEnd&) = delete;
  AtEnd& operator=(const AtEnd&) = delete;

 private:
  std::function<void()> run_;
};

// A GTK dialog of this test's own, ended (continued first if stopped) when it goes away.
class Dialog {
 public:
  explicit Dialog(std::vector<std::string> args) {
    testing::ChildOptions options;
    options.program = "/usr/bin/zenity";
    options.args = std::move(args);
    child_ = std::make_unique<testing::ChildProcess>(options);
  }
  ~Dialog() {
    child_->kill(SIGCONT);
    child_->kill(SIGTERM);
    child_->wait(5);
  }
  std::int32_t pid() const { return child_->pid(); }
  void signal(int number) { child_->kill(number); }
  std::string selector() const { return R"({"path":"/usr/bin/zenity"})"; }

 private:
  std::unique_ptr<testing::ChildProcess> child_;
};

// The helper serving the real desktop over pipes.
class Helper {
 public:
  Helper() : child_(testing::ChildProcess::serve({{"DRIVANE_DESKTOP", "x11"}})) {}
  json::Value request(const std::string& line, double timeoutSeconds = 30) {
    return testing::requestOn(child_, line, timeoutSeconds);
  }
  testing::ChildProcess& child() { return child_; }

 private:
  testing::ChildProcess child_;
};

bool ok(const json::Value& reply) {
  const json::Value* value = reply.isObject() ? reply.find("ok") : nullptr;
  return value != nullptr && *value == json::Value(true);
}

const json::Value& result(const json::Value& reply) {
  static const json::Value none;
  const json::Value* value = reply.isObject() ? reply.find("result") : nullptr;
  return value != nullptr ? *value : none;
}

// The length of the list at `key` (0 when there is none).
std::size_t count(const json::Value& object, std::string_view key) {
  const json::Value* value = object.isObject() ? object.find(key) : nullptr;
  return value != nullptr && value->isArray() ? value->asArray().size() : 0;
}

class VisibleReading : public testing::RealDesktopFixture {
 protected:
  VisibleReading() : RealDesktopFixture({"gtk3-widget-factory"}) {}
  void TearDown() override {
    RealDesktopFixture::TearDown();
    for (const auto& [name, pid] : apps_) EXPECT_TRUE(alive(pid)) << name << " has gone";
  }

  platform::Accessibility& ax() { return desktop().accessibility(); }
  AXTreeResult walk(std::int32_t pid, int maxNodes = 300) {
    std::optional<AXWin> win = firstWindow(pid);
    EXPECT_TRUE(win) << "no window of " << pid;
    return win ? AXTree::walk(*win, 1.0, maxNodes) : AXTreeResult{};
  }
  // The first node of a walk with this role and name.
  static const json::Value* find(const AXTreeResult& tree, const std::string& role,
                                 const std::string& name) {
    for (const json::Value& node : tree.nodes) {
      if (node.find("role")->asString() == role && node.find("name")->asString() == name)
        return &node;
    }
    return nullptr;
  }
  static bool hasState(const json::Value& node, const std::string& state) {
    for (const json::Value& s : node.find("states")->asArray()) {
      if (s.asString() == state) return true;
    }
    return false;
  }
  // Presses the factory's page switcher.
  void showPage(const std::string& page) {
    AXTreeResult tree = walk(factory());
    const json::Value* button = find(tree, "radio", page);
    ASSERT_NE(button, nullptr) << "no switcher for " << page;
    ASSERT_EQ(
        ax().performAction(tree.refs.at(button->find("ref")->asString()), platform::kAXPressAction),
        platform::kAXSuccess);
    ASSERT_TRUE(eventually(
        [&] {
          AXTreeResult now = walk(factory());
          const json::Value* shown = find(now, "radio", page);
          return shown != nullptr && hasState(*shown, "checked");
        },
        kSettle));
  }
};

// Given an application that is not running, launching it waits for it to start, register with
// the accessibility bus and show its window: the reply names that window, and it can be read.
TEST_F(VisibleReading, LaunchAnApplicationThatIsNotRunning) {
  Helper helper;
  const std::string app = R"({"mac":"gtk3-icon-browser"})";
  json::Value before =
      helper.request(R"({"id":1,"op":"status","apps":[{"key":"b","app":)" + app + "}]}");
  ASSERT_EQ(count(result(before), "apps"), 1u);
  ASSERT_EQ(valueAt(result(before).find("apps")->asArray()[0], "running"), json::Value(false))
      << "the icon browser already runs";

  json::Value launched = helper.request(R"({"id":2,"op":"launch","app":)" + app + "}", 40);
  ASSERT_TRUE(ok(launched)) << text(launched, "message");
  const json::Value pidValue = valueAt(result(launched), "pid");
  ASSERT_TRUE(pidValue.isNumber());
  const auto pid = static_cast<std::int32_t>(pidValue.asInt());
  const json::Value windowId = valueAt(result(launched), "windowId");
  json::Value snap = helper.request(R"({"id":3,"op":"snapshot","image":false,"app":)" + app + "}");
  EXPECT_TRUE(ok(snap)) << text(snap, "message");
  EXPECT_EQ(valueAt(result(snap), "windowId"), json::Value(windowId));
  EXPECT_GT(count(result(snap), "nodes"), 0u);
  EXPECT_TRUE(alive(pid));
  ::kill(pid, SIGTERM);
  if (!eventually([&] { return !alive(pid); }, std::chrono::seconds(5))) ::kill(pid, SIGKILL);
}

// Given refs to a check box and an entry of Page 1, once Page 2 is shown they are dead elements:
// their reads fail as a gone element's do, actions and settings on them are refused, a host's
// click and text by those refs are refused as refs to elements gone from the window, and Page 1
// is as it was. A visible element's window is the window the walk started from.
TEST_F(VisibleReading, ElementsOfAPageNoLongerShownAreDead) {
  // The host's snapshot of Page 1, through the serving program.
  Helper helper;
  const std::string app = R"("app":{"mac":"gtk3-widget-factory"})";
  json::Value hostPage1 =
      result(helper.request(R"({"id":1,"op":"snapshot","image":false,)" + app + "}"));
  std::optional<json::Value> hostCheck = testing::findNode(hostPage1, "checkbox", "checkbutton");
  std::optional<json::Value> hostEntry;
  for (const json::Value& node : hostPage1.find("nodes")->asArray()) {
    if (text(node, "role") == "textfield" && text(node, "value") == "entry") hostEntry = node;
  }
  ASSERT_TRUE(hostCheck && hostEntry);

  AXTreeResult page1 = walk(factory());
  const json::Value* checkNode = find(page1, "checkbox", "checkbutton");
  ASSERT_NE(checkNode, nullptr);
  const Element check = page1.refs.at(checkNode->find("ref")->asString());
  std::optional<Element> entry;
  for (const json::Value& node : page1.nodes) {
    const json::Value* value = node.find("value");
    if (node.find("role")->asString() == "textfield" && value != nullptr &&
        value->asString() == "entry") {
      entry = page1.refs.at(node.find("ref")->asString());
    }
  }
  ASSERT_TRUE(entry);
  platform::AXResult top = ax().copyAttributeValue(check, platform::kAXWindowAttribute);
  ASSERT_EQ(top.error, platform::kAXSuccess);
  const Element* topElement = top.value ? top.value->template get<Element>() : nullptr;
  ASSERT_NE(topElement, nullptr);
  EXPECT_TRUE(*topElement == firstWindow(factory())->element);
  const std::string checkValue = AX::string(check, platform::kAXValueAttribute);

  showPage("Page 2");
  // Page 1 comes back however the test ends: the desktop is shared by the whole run.
  std::optional<AtEnd> backToPage1(std::in_place, [&] { showPage("Page 1"); });
  AXTreeResult page2 = walk(factory());
  EXPECT_EQ(find(page2, "checkbox", "checkbutton"), nullptr) << "Page 1 is still listed";
  next();
  EXPECT_EQ(ax().copyMultipleAttributeValues(check, {platform::kAXRoleAttribute}).error,
            platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(ax().copyAttributeValue(*entry, platform::kAXWindowAttribute).error,
            platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(ax().copyActionNames(check).error, platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(ax().performAction(check, platform::kAXPressAction),
            platform::kAXErrorInvalidUIElement);
  EXPECT_EQ(ax().setAttributeValue(*entry, platform::kAXValueAttribute, std::string("hidden")),
            platform::kAXErrorInvalidUIElement);
  const std::string shot = R"("snapshotId":")" + text(hostPage1, "snapshotId") + R"(")";
  struct Refused {
    std::string line;
    std::string ref;
  };
  const Refused refused[] = {
      {R"({"id":2,"op":"click",)" + app + "," + shot + R"(,"ref":")" + text(*hostCheck, "ref") +
           R"("})",
       text(*hostCheck, "ref")},
      {R"({"id":3,"op":"type",)" + app + "," + shot + R"(,"ref":")" + text(*hostEntry, "ref") +
           R"(","text":"hidden"})",
       text(*hostEntry, "ref")},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.line);
    json::Value reply = helper.request(c.line);
    EXPECT_EQ(text(reply, "code"), "stale_snapshot");
    EXPECT_EQ(text(reply, "message"), "The element of ref " + c.ref +
                                          " is no longer in the window: call app_snapshot again.");
  }

  backToPage1.reset();
  next();
  EXPECT_EQ(AX::string(check, platform::kAXValueAttribute), checkValue);
  EXPECT_EQ(AX::string(*entry, platform::kAXValueAttribute), "entry");
}

// Given a snapshot taken on Page 1, once Page 2 is shown every action on a ref of Page 1 is
// refused as stale through the helper program, by any path: nothing is pressed, typed or scrolled
// in the page that is not shown, and Page 1 is as it was.
TEST_F(VisibleReading, ActionsOnRefsOfAPageNoLongerShownAreRefused) {
  Helper helper;
  const std::string app = R"("app":{"mac":"gtk3-widget-factory"})";
  json::Value snap = helper.request(R"({"id":1,"op":"snapshot","image":false,)" + app + "}");
  ASSERT_TRUE(ok(snap)) << text(snap, "message");
  std::string check;
  std::string entry;
  for (const json::Value& node : result(snap).find("nodes")->asArray()) {
    const std::string role = text(node, "role");
    if (check.empty() && role == "checkbox" && text(node, "name") == "checkbutton") {
      check = text(node, "ref");
    }
    if (entry.empty() && role == "textfield" && text(node, "value") == "entry") {
      entry = text(node, "ref");
    }
  }
  ASSERT_FALSE(check.empty());
  ASSERT_FALSE(entry.empty());
  AXTreeResult before = walk(factory());
  const json::Value* checkNode = find(before, "checkbox", "checkbutton");
  ASSERT_NE(checkNode, nullptr);
  const std::string checkValue = text(*checkNode, "value");

  showPage("Page 2");
  std::optional<AtEnd> backToPage1(std::in_place, [&] { showPage("Page 1"); });
  const std::string on =
      "," + app + R"(,"snapshotId":")" + text(result(snap), "snapshotId") + R"(","ref":")";
  struct Case {
    std::string ref;
    std::string request;  // after the ref
  };
  const Case kCases[] = {
      {check, R"(","op":"click")"},
      {check, R"(","op":"click","count":2)"},
      {check, R"(","op":"click","button":"right")"},
      {entry, R"(","op":"type","text":"hidden")"},
      {entry, R"(","op":"key","key":"a")"},
      {entry, R"(","op":"scroll")"},
      {entry, R"(","op":"scroll","dy":2)"},
  };
  int id = 2;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.request);
    json::Value reply =
        helper.request(R"({"id":)" + std::to_string(id++) + on + c.ref + c.request + "}");
    EXPECT_EQ(text(reply, "code"), "stale_snapshot");
    EXPECT_EQ(text(reply, "message"), "The element of ref " + c.ref +
                                          " is no longer in the window: call app_snapshot again.");
  }

  backToPage1.reset();
  AXTreeResult after = walk(factory());
  const json::Value* checkAfter = find(after, "checkbox", "checkbutton");
  ASSERT_NE(checkAfter, nullptr);
  EXPECT_EQ(text(*checkAfter, "value"), checkValue);
  bool entryKept = false;
  for (const json::Value& node : after.nodes) {
    entryKept |= text(node, "role") == "textfield" && text(node, "value") == "entry";
  }
  EXPECT_TRUE(entryKept) << "the entry of Page 1 changed";
}

// The tree shows what the picture shows: mixed-state check and radio buttons are active, a
// stopped spinner is not there, and a dialog's title is the one on its window, not the kind of
// dialog its toolkit names it by.
TEST_F(VisibleReading, TheTreeFollowsThePicture) {
  // In front, as a user looking at it has it: what lies under another window is not seen.
  std::optional<AXWin> win = firstWindow(factory());
  ASSERT_TRUE(win);
  ax().setAttributeValue(win->element, platform::kAXMainAttribute, platform::Number::boolean(true));
  ASSERT_TRUE(eventually([&] {
    next();
    return AX::boolean(win->element, platform::kAXMainAttribute) == true;
  }));
  // The factory shows each kind of check and radio button twice, active and greyed out: a mixed
  // one as well as an unchecked and a checked one.
  AXTreeResult tree = walk(factory());
  std::map<std::string, std::pair<int, int>> enabledAndDisabled;  // by role and value
  for (const json::Value& node : tree.nodes) {
    const std::string role = node.find("role")->asString();
    const json::Value* value = node.find("value");
    if ((role != "checkbox" && role != "radio") || value == nullptr ||
        (node.find("name")->asString() != "checkbutton" &&
         node.find("name")->asString() != "radiobutton")) {
      continue;
    }
    auto& [enabled, disabled] = enabledAndDisabled[role + " " + value->asString()];
    ++(hasState(node, "disabled") ? disabled : enabled);
  }
  for (const char* kind :
       {"checkbox 0", "checkbox 1", "checkbox 2", "radio 0", "radio 1", "radio 2"})
    EXPECT_EQ(enabledAndDisabled[kind], std::make_pair(1, 1)) << kind;
  // Beside them, four spinners: two that spin (one of them greyed out) and two stopped, which
  // draw nothing.
  int spinners = 0;
  for (const json::Value& node : tree.nodes) {
    spinners +=
        node.find("role")->asString() == "image" && node.find("name")->asString() == "Spinner";
  }
  EXPECT_EQ(spinners, 2) << "stopped spinners are listed";

  // (GTK names a message dialog by its kind whatever its title; here the title the window
  // manager shows is changed under the toolkit's feet, which leaves the accessible name behind.)
  Dialog dialog({"--question", "--title=Question", "--text=Save the changes?"});
  ASSERT_TRUE(eventually([&] { return firstWindow(dialog.pid()).has_value(); }, kSettle));
  platform::x11::XDisplay display("");
  const std::string title = "Save Changes";
  XChangeProperty(display.get(), static_cast<Window>(firstWindow(dialog.pid())->id),
                  display.atom("_NET_WM_NAME"), display.atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  XSync(display.get(), False);
  EXPECT_TRUE(eventually([&] { return firstWindow(dialog.pid())->title == title; }, kSettle))
      << firstWindow(dialog.pid())->title;
  EXPECT_TRUE(alive(dialog.pid()));
}

// Given a list of 400 rows, the walk lists what the user sees: the rows in view and the dialog's
// buttons, not the hundreds of rows scrolled out of view.
TEST_F(VisibleReading, AListOfManyRowsLeavesRoomForItsButtons) {
  std::vector<std::string> args = {"--list", "--title=Many rows", "--column=Row", "--height=400"};
  for (int row = 1; row <= 400; ++row) args.push_back("row " + std::to_string(row));
  Dialog dialog(args);
  ASSERT_TRUE(eventually([&] { return firstWindow(dialog.pid()).has_value(); }, kSettle));
  AXTreeResult tree;
  ASSERT_TRUE(eventually(
      [&] {
        tree = walk(dialog.pid());
        return find(tree, "button", "OK") != nullptr;
      },
      kSettle))
      << "no OK button among " << tree.nodes.size() << " nodes";
  EXPECT_NE(find(tree, "button", "Cancel"), nullptr);
  for (const json::Value& node : tree.nodes)
    EXPECT_NE(node.find("name")->asString(), "row 400") << "a row out of view is listed";
  EXPECT_LT(tree.nodes.size(), 100u);
  EXPECT_TRUE(alive(dialog.pid()));
}

// Given a stopped application, each request costs at most one wait for it: a snapshot, a
// status and a hello are answered within their bound (one application timeout, 3 s, and their
// own work) instead of one timeout per element; a cancel ends a running read at once, and the
// application, continued, is read whole again.
TEST_F(VisibleReading, AStoppedApplicationCostsOneTimeoutPerRequest) {
  Dialog dialog({"--info", "--title=Stopped", "--text=Stopped for a while"});
  ASSERT_TRUE(eventually([&] { return firstWindow(dialog.pid()).has_value(); }, kSettle));
  Helper helper;
  const std::string app = dialog.selector();
  ASSERT_TRUE(ok(helper.request(R"({"id":1,"op":"snapshot","image":false,"app":)" + app + "}")));

  dialog.signal(SIGSTOP);
  constexpr double kBound = 4.5;  // one timeout of 3 s and the request's own work
  const std::string requests[] = {
      R"({"id":3,"op":"snapshot","app":)" + app + "}",
      R"({"id":4,"op":"status","apps":[{"key":"d","app":)" + app + "}]}",
      R"({"id":5,"op":"hello"})",
  };
  for (const std::string& line : requests) {
    SCOPED_TRACE(line);
    const auto start = Clock::now();
    json::Value reply = helper.request(line, 60);
    EXPECT_TRUE(reply.isObject());
    EXPECT_LT(secondsSince(start), kBound);
  }

  // A cancel ends the snapshot's wait; the reader answers it at once, the snapshot follows with
  // what it had read (no window), and the request queued behind it, which does not ask the
  // application, is answered as soon as the snapshot ends.
  ASSERT_TRUE(helper.child().writeLine(R"({"id":6,"op":"snapshot","app":)" + app + "}"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(helper.child().writeLine(R"({"id":7,"op":"idle"})"));
  const auto cancelled = Clock::now();
  ASSERT_TRUE(helper.child().writeLine(R"({"id":8,"op":"cancel"})"));
  std::map<std::int64_t, json::Value> replies;
  for (int reply = 0; reply < 3; ++reply) {
    std::optional<std::string> line = helper.child().readLine(10);
    ASSERT_TRUE(line) << "reply " << reply << " did not come";
    std::optional<json::Value> parsed = json::parse(*line);
    ASSERT_TRUE(parsed);
    replies[valueAt(*parsed, "id").asInt()] = *parsed;
  }
  EXPECT_LT(secondsSince(cancelled), 1.0);
  EXPECT_EQ(text(replies[6], "code"), "no_window");
  EXPECT_TRUE(ok(replies[7]));
  EXPECT_TRUE(ok(replies[8]));

  dialog.signal(SIGCONT);
  json::Value again = helper.request(R"({"id":9,"op":"snapshot","image":false,"app":)" + app + "}");
  EXPECT_TRUE(ok(again)) << text(again, "message");
  EXPECT_GT(count(result(again), "nodes"), 0u);
  EXPECT_TRUE(alive(dialog.pid()));
}

// Given a Qt 5 application (FeatherPad), its window is read, walked and acted on, and it is still
// running: its bridge ends the application when asked for all properties of an object at once.
// Qt applications join the accessibility bus only when the root window announces it, as a
// desktop session does; the announcement is made here when the desktop has not made it.
TEST_F(VisibleReading, AQtApplicationIsReadAndDrivenAndLives) {
  platform::x11::XDisplay display("");
  if (display.text(display.root(), "AT_SPI_BUS").value_or("").empty()) {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(session);
    ASSERT_NE(reply, nullptr);
    const char* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    XChangeProperty(display.get(), display.root(), display.atom("AT_SPI_BUS"), XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(address),
                    static_cast<int>(std::strlen(address)));
    XSync(display.get(), False);
    g_variant_unref(reply);
  }
  testing::ChildOptions options;
  options.program = "/usr/bin/featherpad";
  options.args = {"--standalone"};
  testing::ChildProcess editor(options);
  ASSERT_TRUE(
      eventually([&] { return firstWindow(editor.pid()).has_value(); }, std::chrono::seconds(20)))
      << (alive(editor.pid()) ? "FeatherPad showed no accessible window" : "FeatherPad ended");
  AXTreeResult tree = walk(editor.pid());
  std::optional<Element> text;
  for (const json::Value& node : tree.nodes) {
    if (node.find("role")->asString() == "textarea" && hasState(node, "focused"))
      text = tree.refs.at(node.find("ref")->asString());
  }
  ASSERT_TRUE(text) << "no focused text area among " << tree.nodes.size() << " nodes";
  EXPECT_GE(tree.nodes.size(), 5u);
  next();
  EXPECT_EQ(ax().setAttributeValue(*text, platform::kAXValueAttribute, std::string("Qt lives")),
            platform::kAXSuccess);
  EXPECT_TRUE(eventually(
      [&] {
        next();
        return AX::string(*text, platform::kAXValueAttribute) == "Qt lives";
      },
      kSettle));
  next();
  AXWindows::list(editor.pid());
  EXPECT_TRUE(alive(editor.pid()));
  editor.kill(SIGKILL);  // no question about the unsaved text
  editor.wait();
}

// Given a Qt 5 application (FeatherPad) of this test's own, found through a private entry by its
// window class, a host reads and drives it through the serving program as an agent would: a
// snapshot with its picture, a click, a text, a key, a scroll and a status, and the
// application still runs after every one of them; the text typed is in the next snapshot.
TEST_F(VisibleReading, AHostDrivesAQtApplicationAndItLives) {
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / ("drivane-qt-" + std::to_string(getpid()));
  fs::create_directories(home / "applications");
  std::ofstream(home / "applications" / "drivane-pad.desktop")
      << "[Desktop Entry]\nType=Application\nName=Pad\nStartupWMClass=drivane-pad\n"
         "Exec=featherpad\n";
  AtEnd removeHome([&] { fs::remove_all(home); });
  testing::ChildOptions options;
  options.program = "/usr/bin/featherpad";
  options.args = {"--standalone", "-name", "drivane-pad"};
  testing::ChildProcess editor(options);
  AtEnd stopEditor([&] {
    editor.kill(SIGKILL);  // no question about the unsaved text
    editor.wait();
  });
  testing::DesktopSession helper(
      {"x11", {{"DRIVANE_DESKTOP", "x11"}, {"XDG_DATA_HOME", home.string()}}, "linux", "x11"});
  const std::string app = R"("app":{"mac":"drivane-pad"})";
  auto textArea = [&](std::string& snapshotId) -> std::optional<json::Value> {
    json::Value reply = helper.request(R"({"id":1,"op":"snapshot",)" + app + "}");
    snapshotId = text(result(reply), "snapshotId");
    return testing::findNode(result(reply), "textarea");
  };
  std::string snapshotId;
  std::optional<json::Value> area;
  ASSERT_TRUE(eventually([&] { return (area = textArea(snapshotId)).has_value(); },
                         std::chrono::seconds(20)))
      << (alive(editor.pid()) ? "FeatherPad showed no text area" : "FeatherPad ended");
  ASSERT_TRUE(alive(editor.pid()));
  // A pointer click waits until the user has left the mouse and keyboard for 3 s (on Xvfb,
  // since the server started).
  ASSERT_TRUE(eventually(
      [&] {
        const json::Value seconds =
            valueAt(result(helper.request(R"({"id":2,"op":"idle"})")), "seconds");
        return seconds.isNumber() && seconds.asDouble() > 3.2;
      },
      kSettle));

  const std::string target =
      R"("snapshotId":")" + snapshotId + R"(","ref":")" + text(*area, "ref") + R"(")";
  const std::string requests[] = {
      R"({"id":3,"op":"click",)" + app + "," + target + "}",
      R"({"id":4,"op":"type",)" + app + "," + target + R"(,"text":"Qt lives"})",
      R"({"id":5,"op":"key",)" + app + R"(,"key":"end"})",
      R"({"id":6,"op":"scroll",)" + app + "," + target + R"(,"dy":3})",
      R"({"id":7,"op":"status","apps":[{"key":"p",)" + app + "}]}",
  };
  for (const std::string& line : requests) {
    SCOPED_TRACE(line);
    json::Value reply = helper.request(line);
    EXPECT_TRUE(ok(reply)) << text(reply, "message");
    EXPECT_TRUE(alive(editor.pid())) << "FeatherPad ended";
  }
  EXPECT_TRUE(eventually(
      [&] {
        area = textArea(snapshotId);
        return area && text(*area, "value").find("Qt lives") != std::string::npos;
      },
      kSettle))
      << "the typed text is not in the snapshot";
  EXPECT_TRUE(alive(editor.pid()));
}

}  // namespace
}  // namespace drivane
