// One behaviour suite over every desktop backend: the same requests against the simulated
// desktop (a scene modelled on gtk3-widget-factory) and against the real X11 and GNOME Wayland
// desktops with the real application, through the real program over pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include "desktops/desktop_session.h"
#include "snapshot/png_helpers.h"

namespace drivane::testing {
namespace {

constexpr const char* kFactory = R"({"mac":"gtk3-widget-factory"})";

class Behaviour : public ::testing::TestWithParam<DesktopParam> {
 protected:
  void SetUp() override {
    std::string reason = unavailable(GetParam());
    if (!reason.empty()) GTEST_SKIP() << reason;
    session_.emplace(GetParam());
  }
  DesktopSession& session() { return *session_; }

  json::Value snapshot(const std::string& extra = "") {
    return session().result(std::string(R"({"id":1,"op":"snapshot","app":)") + kFactory + extra +
                            "}");
  }

 private:
  std::optional<DesktopSession> session_;
};

TEST_P(Behaviour, HelloTellsWhatTheDesktopIs) {
  json::Value hello = session().result(R"({"id":1,"op":"hello"})");
  EXPECT_EQ(text(hello, "os"), GetParam().os);
  EXPECT_EQ(text(hello, "display"), GetParam().display);
  EXPECT_EQ(text(hello, "version"), "1.0.0");
  const json::Value* locked = field(hello, "locked");
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(*locked, json::Value(false));
  const json::Value* permissions = field(hello, "permissions");
  ASSERT_NE(permissions, nullptr);
  EXPECT_EQ(valueAt(*permissions, "accessibility"), json::Value(true));
  EXPECT_EQ(valueAt(*permissions, "screenRecording"), json::Value(true));
}

// Given the widget factory's window, a snapshot lists its controls with frames inside the image,
// and the image is the window's own pixels at the reported size.
TEST_P(Behaviour, SnapshotOfTheWindowWithItsImage) {
  json::Value snap = snapshot();
  EXPECT_EQ(text(snap, "title"), "gtk3-widget-factory");
  std::optional<json::Value> check = findNode(snap, "checkbox", "checkbutton");
  ASSERT_TRUE(check) << "no check button in the snapshot";
  EXPECT_TRUE(findNode(snap, "textfield")) << "no entry in the snapshot";
  EXPECT_TRUE(findNode(snap, "radio", "Page 1")) << "no page switcher in the snapshot";

  const std::int64_t width = integer(snap, "imageWidth");
  const std::int64_t height = integer(snap, "imageHeight");
  const json::Value* frame = field(*check, "frame");
  ASSERT_NE(frame, nullptr);
  const auto& f = frame->asArray();
  EXPECT_GE(f[0].asInt(), 0);
  EXPECT_LE(f[0].asInt() + f[2].asInt(), width);
  EXPECT_LE(f[1].asInt() + f[3].asInt(), height);

  auto bytes = decodeBase64(text(snap, "imageBase64"));
  ASSERT_TRUE(bytes);
  std::optional<platform::Image> image = decodePng(*bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);
  // Real pixels, not a blank: a window shows several colours.
  std::set<std::uint32_t> colours;
  for (int y = 0; y < image->height; y += 7) {
    for (int x = 0; x < image->width; x += 7) {
      Rgba c = pixelAt(*image, x, y);
      colours.insert(static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 |
                     c.b);
    }
  }
  EXPECT_GE(colours.size(), 3u);
}

TEST_P(Behaviour, SnapshotWithoutImageKeepsItsSize) {
  json::Value snap = snapshot(R"(,"image":false,"maxEdge":640)");
  EXPECT_EQ(field(snap, "imageBase64"), nullptr);
  EXPECT_EQ(integer(snap, "imageWidth"), 640);
}

// A cancel that comes while nothing runs takes nothing from the next request: its snapshot reads
// the whole window (a desktop told to stop waiting for the running request waits again for the
// next one).
TEST_P(Behaviour, ACancelBetweenRequestsLeavesTheNextOneWhole) {
  EXPECT_EQ(session().request(R"({"id":"c","op":"cancel"})"),
            *json::parse(R"({"id":"c","ok":true,"result":{}})"));
  json::Value snap = snapshot(R"(,"image":false)");
  EXPECT_TRUE(findNode(snap, "checkbox", "checkbutton")) << "the snapshot lost its nodes";
}

// Acting: every request names the factory; `snap` is the snapshot the refs come from.
class Acting : public Behaviour {
 protected:
  // The factory in front first, as an agent brings its target forward: another test may have
  // launched an application over it, and input aimed at a covered point is refused.
  void SetUp() override {
    Behaviour::SetUp();
    if (IsSkipped()) return;
    json::Value front =
        session().result(std::string(R"({"id":1,"op":"launch","app":)") + kFactory + "}", 40);
    ASSERT_NE(field(front, "pid"), nullptr);
  }

  json::Value act(const std::string& op, const std::string& fields, double timeout = 30) {
    return session().request(std::string(R"({"id":2,"op":")") + op + R"(","app":)" + kFactory +
                                 (fields.empty() ? "" : "," + fields) + "}",
                             timeout);
  }
  // The reply of an action that must succeed: its method.
  std::string method(const json::Value& reply) {
    EXPECT_EQ(text(reply, "code"), "") << text(reply, "message");
    const json::Value* result = field(reply, "result");
    return result != nullptr ? text(*result, "method") : std::string();
  }
  static std::string target(const json::Value& snap, const json::Value& node) {
    return R"("snapshotId":")" + text(snap, "snapshotId") + R"(","ref":")" + text(node, "ref") +
           "\"";
  }
  // The plain entry that reads "entry" (the factory has a disabled one too, and combo entries).
  static std::optional<json::Value> entry(const json::Value& snap) {
    return enabled(snap, "textfield", "", std::string("entry"));
  }
  // The first enabled node with this role and name (and value, when given).
  static std::optional<json::Value> enabled(const json::Value& snap, const std::string& role,
                                            const std::string& name,
                                            const std::optional<std::string>& value = {}) {
    const json::Value* nodes = field(snap, "nodes");
    if (nodes == nullptr || !nodes->isArray()) return std::nullopt;
    for (const json::Value& node : nodes->asArray()) {
      if (text(node, "role") != role || text(node, "name") != name) continue;
      if (hasState(node, "disabled") || hasState(node, "secure")) continue;
      if (value && text(node, "value") != *value) continue;
      return node;
    }
    return std::nullopt;
  }
  static std::optional<json::Value> byRef(const json::Value& snap, const std::string& ref) {
    const json::Value* nodes = field(snap, "nodes");
    if (nodes == nullptr || !nodes->isArray()) return std::nullopt;
    for (const json::Value& node : nodes->asArray()) {
      if (text(node, "ref") == ref) return node;
    }
    return std::nullopt;
  }
  // Takes `count` characters back off the focused entry.
  void backspace(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(method(act("key", R"("key":"backspace")")), "ax");
    }
  }
  // Empties the entry (focused) with backspaces and types its old text back, as the desktop is
  // shared by the whole run.
  void restore(const std::string& ref, const std::string& before) {
    json::Value snap = snapshot(R"(,"image":false)");
    std::optional<json::Value> node = byRef(snap, ref);
    ASSERT_TRUE(node);
    const std::string now = text(*node, "value");
    // Characters, not bytes: one backspace each.
    backspace(static_cast<std::size_t>(
        std::count_if(now.begin(), now.end(), [](char c) { return (c & 0xC0) != 0x80; })));
    EXPECT_EQ(method(act("type", target(snap, *node) + R"(,"text":")" + before + "\"")), "ax");
    std::optional<json::Value> restored = byRef(snapshot(R"(,"image":false)"), ref);
    ASSERT_TRUE(restored);
    EXPECT_EQ(text(*restored, "value"), before);
  }
  static bool endsWith(const std::string& value, const std::string& end) {
    return value.size() >= end.size() &&
           value.compare(value.size() - end.size(), end.size(), end) == 0;
  }
};

// The program's own input (the wheel events of a scroll) does not count as the user's: the idle
// time read after it has not gone back. (How long the desktop has been idle before the test
// depends on when the run started it, so only the order of the two readings is checked.)
TEST_P(Acting, IdleTimeIsNotTheProgramsOwnInput) {
  auto idle = [&] {
    json::Value reply = session().result(R"({"id":1,"op":"idle"})");
    const json::Value* seconds = field(reply, "seconds");
    EXPECT_NE(seconds, nullptr);
    return seconds != nullptr ? seconds->asDouble() : -1.0;
  };
  const double before = idle();
  EXPECT_GE(before, 0.0);
  EXPECT_EQ(method(act("scroll", R"("dy":3)")), "ax");
  EXPECT_EQ(method(act("scroll", R"("dy":-3)")), "ax");
  EXPECT_GE(idle(), before);
}

// Given a check button, a click on its ref presses it: the next snapshot shows its state changed;
// a second click puts it back.
TEST_P(Acting, ClickByRefChangesTheStateSeenInTheNextSnapshot) {
  json::Value snap = snapshot(R"(,"image":false)");
  // (A mixed-state one stays mixed whatever its inner state.)
  std::optional<json::Value> check = enabled(snap, "checkbox", "checkbutton", std::string("0"));
  ASSERT_TRUE(check);
  const bool before = hasState(*check, "checked");
  const std::string ref = text(*check, "ref");

  EXPECT_EQ(method(act("click", target(snap, *check))), "ax");
  json::Value after = snapshot(R"(,"image":false)");
  std::optional<json::Value> clicked = byRef(after, ref);
  ASSERT_TRUE(clicked);
  EXPECT_EQ(text(*clicked, "name"), "checkbutton");
  EXPECT_EQ(hasState(*clicked, "checked"), !before);

  EXPECT_EQ(method(act("click", target(after, *clicked))), "ax");
  std::optional<json::Value> back = byRef(snapshot(R"(,"image":false)"), ref);
  ASSERT_TRUE(back);
  EXPECT_EQ(hasState(*back, "checked"), before);
}

// Given a check button clicked by ref, the picture of the snapshot that follows at once shows
// its new state, every time: the pixels inside its frame change with each click. (Ten clicks put
// it back as it was.)
TEST_P(Acting, ThePictureRightAfterAClickShowsTheNewState) {
  json::Value snap = snapshot();
  // An unchecked one: a mixed-state check button stays mixed when clicked.
  std::optional<json::Value> check = enabled(snap, "checkbox", "checkbutton", std::string("0"));
  ASSERT_TRUE(check);
  const std::string ref = text(*check, "ref");
  const json::Value* frame = field(*check, "frame");
  ASSERT_NE(frame, nullptr);
  const auto& f = frame->asArray();
  auto picture = [](const json::Value& snapshot) {
    auto bytes = decodeBase64(text(snapshot, "imageBase64"));
    return bytes ? decodePng(*bytes) : std::nullopt;
  };
  std::optional<platform::Image> before = picture(snap);
  ASSERT_TRUE(before);
  int shown = 0;
  for (int i = 0; i < 10; ++i) {
    std::optional<json::Value> node = byRef(snap, ref);
    ASSERT_TRUE(node);
    EXPECT_EQ(method(act("click", target(snap, *node))), "ax");
    snap = snapshot();
    std::optional<platform::Image> after = picture(snap);
    ASSERT_TRUE(after);
    bool changed = false;
    for (std::int64_t y = f[1].asInt(); y < f[1].asInt() + f[3].asInt() && !changed; ++y) {
      for (std::int64_t x = f[0].asInt(); x < f[0].asInt() + f[2].asInt() && !changed; ++x) {
        Rgba a = pixelAt(*before, static_cast<int>(x), static_cast<int>(y));
        Rgba b = pixelAt(*after, static_cast<int>(x), static_cast<int>(y));
        changed = a.r != b.r || a.g != b.g || a.b != b.b;
      }
    }
    shown += changed ? 1 : 0;
    before = std::move(after);
  }
  EXPECT_EQ(shown, 10);
}

// Text typed into the entry's ref goes in as its selected text; the entry shows it. (A GTK entry
// selects all its text when it takes the focus, as a Mac text field does, so the text may
// replace the old one.)
TEST_P(Acting, TypeIntoAnEntry) {
  json::Value snap = snapshot(R"(,"image":false)");
  std::optional<json::Value> entryNode = entry(snap);
  ASSERT_TRUE(entryNode);
  const std::string before = text(*entryNode, "value");
  const std::string ref = text(*entryNode, "ref");
  EXPECT_EQ(method(act("type", target(snap, *entryNode) + R"(,"text":"Hé")")), "ax");
  std::optional<json::Value> typed = byRef(snapshot(R"(,"image":false)"), ref);
  ASSERT_TRUE(typed);
  const std::string value = text(*typed, "value");
  EXPECT_TRUE(value == "Hé" || value == before + "Hé") << value;
  EXPECT_TRUE(hasState(*typed, "focused"));
  restore(ref, before);
}

// A password entry (in a zenity form whose first entry has the focus) is refused before anything
// reaches it.
TEST_P(Acting, APasswordEntryIsRefusedWithNothingTyped) {
  std::optional<ChildProcess> dialog;
  if (GetParam().name != "sim") {
    ChildOptions options;
    options.program = "/usr/bin/zenity";
    options.args = {"--forms", "--title=Sign in", "--add-entry=Name", "--add-password=Password"};
    dialog.emplace(options);
  }
  constexpr const char* kDialog = R"({"path":"/usr/bin/zenity"})";
  // The dialog is there once its window is.
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i) {
    json::Value status = session().result(
        std::string(R"({"id":1,"op":"status","apps":[{"key":"d","app":)") + kDialog + "}]}");
    const json::Value* apps = field(status, "apps");
    ASSERT_TRUE(apps != nullptr && apps->isArray() && !apps->asArray().empty());
    const json::Value* windows = field(apps->asArray()[0], "windows");
    shown = windows != nullptr && windows->isArray() && !windows->asArray().empty();
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(shown) << "the password dialog did not show";

  const std::string snapshotRequest =
      std::string(R"({"id":3,"op":"snapshot","app":)") + kDialog + R"(,"image":false})";
  // A window that has just appeared may still take its size (GNOME places and sizes it after
  // it is shown): the snapshot is the first one of the size of the one before it.
  json::Value snap = session().result(snapshotRequest);
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    json::Value next = session().result(snapshotRequest);
    const bool settled = valueAt(next, "imageWidth") == valueAt(snap, "imageWidth") &&
                         valueAt(next, "imageHeight") == valueAt(snap, "imageHeight");
    snap = std::move(next);
    if (settled) break;
  }
  const json::Value* nodes = field(snap, "nodes");
  ASSERT_TRUE(nodes != nullptr && nodes->isArray());
  std::optional<json::Value> password;
  for (const json::Value& node : nodes->asArray()) {
    if (text(node, "role") == "textfield" && hasState(node, "secure")) password = node;
  }
  ASSERT_TRUE(password) << "no password entry";
  json::Value reply = session().request(std::string(R"({"id":4,"op":"type","app":)") + kDialog +
                                        "," + target(snap, *password) + R"(,"text":"secret"})");
  EXPECT_EQ(text(reply, "code"), "secure_field");
  EXPECT_EQ(text(reply, "message"),
            "This is a password field: Velmora never types credentials. Ask the user to type it.");
  std::optional<json::Value> after =
      byRef(session().result(snapshotRequest), text(*password, "ref"));
  ASSERT_TRUE(after);
  EXPECT_EQ(field(*after, "value"), nullptr) << "a password shows no value";
  EXPECT_EQ(text(*after, "value"), text(*password, "value"));
  if (dialog) {
    dialog->kill(SIGTERM);
    dialog->wait(10);
  }
}

// A key with modifiers reaches the focused entry as one keystroke: Shift-A types "A". A shortcut
// that would leave the application is refused.
TEST_P(Acting, AKeyWithModifiers) {
  json::Value snap = snapshot(R"(,"image":false)");
  std::optional<json::Value> entryNode = entry(snap);
  ASSERT_TRUE(entryNode);
  const std::string before = text(*entryNode, "value");
  const std::string ref = text(*entryNode, "ref");
  EXPECT_EQ(method(act("type", target(snap, *entryNode) + R"(,"text":"k")")), "ax");
  EXPECT_EQ(method(act("key", R"("key":"a","modifiers":["shift"])")), "ax");
  std::optional<json::Value> typed = byRef(snapshot(R"(,"image":false)"), ref);
  ASSERT_TRUE(typed);
  EXPECT_TRUE(endsWith(text(*typed, "value"), "kA")) << text(*typed, "value");
  restore(ref, before);

  json::Value refused = act("key", R"("key":"q","modifiers":["cmd"])");
  EXPECT_EQ(text(refused, "code"), "bad_request");
  // Each desktop's own escapes: switching virtual terminals exists on Linux only, hiding the
  // application (Command-H) on the Mac only.
  const bool x11 = GetParam().os == "linux";
  json::Value terminal = act("key", R"("key":"f1","modifiers":["ctrl","alt"])");
  EXPECT_EQ(text(terminal, "code"), x11 ? "bad_request" : "");
  json::Value hide = act("key", R"("key":"h","modifiers":["cmd"])");
  EXPECT_EQ(text(hide, "code"), x11 ? "" : "bad_request");
}

// A scroll goes to the application, at the centre of its window.
TEST_P(Acting, Scroll) {
  EXPECT_EQ(method(act("scroll", R"("dy":3)")), "ax");
  EXPECT_EQ(method(act("scroll", R"("dy":-3,"dx":1)")), "ax");
  // The window is still there to drive.
  EXPECT_EQ(text(snapshot(R"(,"image":false)"), "title"), "gtk3-widget-factory");
}

// Status names the running factory with its window and an application that is not installed.
TEST_P(Acting, Status) {
  json::Value status = session().result(
      R"({"id":1,"op":"status","apps":[{"key":"factory","app":{"mac":"gtk3-widget-factory"}},)"
      R"({"key":"nothing","app":{"mac":"org.example.NotInstalled"}},{"key":"bad","app":{}}]})");
  const json::Value* apps = field(status, "apps");
  ASSERT_TRUE(apps != nullptr && apps->isArray());
  ASSERT_EQ(apps->asArray().size(), 3u);
  const json::Value& factory = apps->asArray()[0];
  EXPECT_EQ(text(factory, "key"), "factory");
  EXPECT_EQ(valueAt(factory, "running"), json::Value(true));
  const json::Value* windows = field(factory, "windows");
  ASSERT_TRUE(windows != nullptr && windows->isArray());
  ASSERT_FALSE(windows->asArray().empty());
  EXPECT_EQ(text(windows->asArray()[0], "title"), "gtk3-widget-factory");
  EXPECT_EQ(valueAt(windows->asArray()[0], "minimized"), json::Value(false));
  EXPECT_EQ(valueAt(apps->asArray()[1], "running"), json::Value(false));
  EXPECT_EQ(valueAt(apps->asArray()[2], "unsupported"), json::Value(true));
  EXPECT_EQ(valueAt(status, "locked"), json::Value(false));
  EXPECT_EQ(valueAt(status, "secureInput"), json::Value(false));
}

// An installed editor is listed, launched, and its window snapshotted with its image.
TEST_P(Acting, LaunchAnInstalledApplicationAndSnapshotItsWindow) {
  json::Value installed = session().result(R"({"id":1,"op":"installed"})");
  const json::Value* apps = field(installed, "apps");
  ASSERT_TRUE(apps != nullptr && apps->isArray());
  bool listed = false;
  for (const json::Value& app : apps->asArray()) {
    listed = listed || text(app, "id") == "org.xfce.mousepad";
  }
  EXPECT_TRUE(listed) << "mousepad is not among the installed applications";

  json::Value launched =
      session().result(R"({"id":2,"op":"launch","app":{"mac":"org.xfce.mousepad"}})", 40);
  ASSERT_NE(field(launched, "pid"), nullptr);
  EXPECT_GT(integer(launched, "pid"), 0);
  EXPECT_GT(integer(launched, "windowId"), 0);

  json::Value snap =
      session().result(R"({"id":3,"op":"snapshot","app":{"mac":"org.xfce.mousepad"}})");
  EXPECT_NE(text(snap, "title").find("Mousepad"), std::string::npos) << text(snap, "title");
  EXPECT_EQ(integer(snap, "windowId"), integer(launched, "windowId"));
  EXPECT_TRUE(findNode(snap, "textarea")) << "no text area in the editor's snapshot";
  auto bytes = decodeBase64(text(snap, "imageBase64"));
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(decodePng(*bytes));
}

// A cancel in the middle of a long text (typed as keystrokes: a check button takes no selected
// text) stops it at its next character; the program goes on with the next request.
TEST_P(Acting, CancelInTheMiddleOfALongText) {
  json::Value snap = snapshot(R"(,"image":false)");
  std::optional<json::Value> check = enabled(snap, "checkbox", "checkbutton");
  ASSERT_TRUE(check);
  // 400 keystrokes: at least 6.4 s of typing.
  ASSERT_TRUE(session().child().writeLine(std::string(R"({"id":5,"op":"type","app":)") + kFactory +
                                          "," + target(snap, *check) + R"(,"text":")" +
                                          std::string(400, 'x') + "\"}"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto cancelled = std::chrono::steady_clock::now();
  ASSERT_TRUE(session().child().writeLine(R"({"id":6,"op":"cancel"})"));
  // Both replies, in either order: the cancel is answered by the reader as it comes.
  std::set<std::string> replies;
  for (int i = 0; i < 2; ++i) replies.insert(session().child().readLine(10).value_or(""));
  EXPECT_EQ(replies,
            (std::set<std::string>{
                R"({"id":6,"ok":true,"result":{}})",
                R"({"id":5,"ok":false,"code":"cancelled","message":"Stopped by the user."})"}));
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(3));
  EXPECT_EQ(text(snapshot(R"(,"image":false)"), "title"), "gtk3-widget-factory");
}

INSTANTIATE_TEST_SUITE_P(Desktops, Acting, ::testing::ValuesIn(desktops()),
                         [](const ::testing::TestParamInfo<DesktopParam>& desktop) {
                           return desktop.param.name;
                         });

INSTANTIATE_TEST_SUITE_P(Desktops, Behaviour, ::testing::ValuesIn(desktops()),
                         [](const ::testing::TestParamInfo<DesktopParam>& desktop) {
                           return desktop.param.name;
                         });

}  // namespace
}  // namespace drivane::testing
