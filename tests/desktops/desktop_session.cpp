/*
 * Lists the desktops of the behaviour suite, decides from the build options and the environment
 * whether each can run, and exchanges JSON lines with the serving program. result() builds on
 * request() and unwraps the reply's "result". The lookup helpers rest on field(), which gives null
 * for anything but an object, so the null value left by a failed request passes through them
 * without a crash.
 */
#include "desktops/desktop_session.h"

#include <cstdlib>

namespace drivane::testing {

std::vector<DesktopParam> desktops() {
  return {
      {"sim",
       {{"DRIVANE_DESKTOP", "sim"},
        {"DRIVANE_SCENE",
         std::string(DRIVANE_SOURCE_DIR) + "/examples/scenes/widget-factory.json"}},
       "mac",
       "mac"},
      {"x11", {{"DRIVANE_DESKTOP", "x11"}}, "linux", "x11"},
      {"wayland", {{"DRIVANE_DESKTOP", "wayland"}}, "linux", "wayland"},
  };
}

std::string unavailable(const DesktopParam& desktop) {
  // Which private desktop the run is inside: "1" the X11 one, "wayland" the GNOME session.
  const char* variable = std::getenv("DRIVANE_TEST_DESKTOP");
  // getenv gives null for an unset variable, from which a std::string must not be built; unset and
  // empty therefore read the same.
  const std::string up = variable != nullptr ? variable : "";
  if (desktop.name == "wayland") {
#if DRIVANE_HAVE_WAYLAND
    if (up != "wayland") {
      return "no private GNOME session: scripts/test.sh runs these tests inside "
             "scripts/gnome-desktop.sh";
    }
    return {};
#else
    (void)up;
    return "built without the GNOME Wayland backend (DRIVANE_WAYLAND=OFF)";
#endif
  }
  // The simulated desktop needs no private session, so it is available in every build.
  if (desktop.name != "x11") return {};
#if DRIVANE_HAVE_X11
  if (up != "1") {
    return "no private X11 desktop: scripts/test.sh runs these tests inside scripts/desktop.sh";
  }
  return {};
#else
  (void)up;
  return "built without the X11 backend (DRIVANE_X11=OFF)";
#endif
}

DesktopSession::DesktopSession(const DesktopParam& desktop)
    : child_(ChildProcess::serve(desktop.env)) {}

json::Value DesktopSession::request(const std::string& line, double timeoutSeconds) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
  // function returns one. A failed write is recorded and the read still runs.
  EXPECT_TRUE(child_.writeLine(line));
  std::optional<std::string> reply = child_.readLine(timeoutSeconds);
  EXPECT_TRUE(reply) << "no reply to " << line << "\n" << child_.stderrText();
  if (!reply) return json::Value();
  std::optional<json::Value> parsed = json::parse(*reply);
  EXPECT_TRUE(parsed && parsed->isObject()) << *reply;
  // Valid JSON that is not an object, such as 5, fails the check above but is still returned.
  return parsed ? *parsed : json::Value();
}

json::Value DesktopSession::result(const std::string& line, double timeoutSeconds) {
  json::Value reply = request(line, timeoutSeconds);
  const json::Value* ok = field(reply, "ok");
  // A reply without "ok" fails just like one where it is false.
  if (ok == nullptr || !(*ok == json::Value(true))) {
    ADD_FAILURE() << "request failed: " << line << "\n  reply: "
                  << (field(reply, "message") ? text(reply, "message") : std::string("none"));
    return json::Value();
  }
  // Returns a copy, since reply ends with this function.
  return valueAt(reply, "result");
}

const json::Value* field(const json::Value& object, std::string_view key) {
  return object.isObject() ? object.find(key) : nullptr;
}

std::string text(const json::Value& object, std::string_view key) {
  const json::Value* value = field(object, key);
  return value != nullptr && value->isString() ? value->asString() : std::string();
}

json::Value valueAt(const json::Value& object, std::string_view key) {
  const json::Value* value = field(object, key);
  return value != nullptr ? *value : json::Value();
}

std::int64_t integer(const json::Value& object, std::string_view key) {
  const json::Value* value = field(object, key);
  // A stored -1 is returned the same way; only the recorded failure tells the two apart.
  if (value != nullptr && value->isNumber()) return value->asInt();
  ADD_FAILURE() << "no number at \"" << key << "\"";
  return -1;
}

std::optional<json::Value> findNode(const json::Value& snapshot, const std::string& role,
                                    const std::string& name) {
  const json::Value* nodes = field(snapshot, "nodes");
  if (nodes == nullptr || !nodes->isArray()) return std::nullopt;
  for (const json::Value& node : nodes->asArray()) {
    // An empty name matches any node of the role, named or not.
    if (text(node, "role") == role && (name.empty() || text(node, "name") == name)) return node;
  }
  return std::nullopt;
}

bool hasState(const json::Value& node, const std::string& state) {
  const json::Value* states = field(node, "states");
  // A missing or non-array "states" reads as having no states.
  if (states == nullptr || !states->isArray()) return false;
  for (const json::Value& s : states->asArray()) {
    if (s.isString() && s.asString() == state) return true;
  }
  return false;
}

}  // namespace drivane::testing
