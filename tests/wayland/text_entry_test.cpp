// Text through the serving program on GNOME Wayland: an entry focused by a click at its frame
// takes a text of characters from several scripts (typed where the focus is, no ref) exactly.
#include <gtest/gtest.h>

#include "desktops/desktop_session.h"
#include "wayland/gnome_session.h"

namespace drivane::testing {
namespace {

TEST(WaylandTextEntry, ATextOfSeveralScriptsArrivesExactly) {
  if (!onGnomeSession()) GTEST_SKIP() << kNoGnomeSession;
  DesktopSession session(
      DesktopParam{"wayland", {{"DRIVANE_DESKTOP", "wayland"}}, "linux", "wayland"});
  const std::string app = R"({"mac":"gtk3-widget-factory"})";
  session.result(R"({"id":1,"op":"launch","app":)" + app + "}", 40);
  // Other tests' injected input counts as the user's: the core waits for quiet.
  ASSERT_TRUE(eventually(
      [&] {
        json::Value idle = session.result(R"({"id":2,"op":"idle"})");
        const json::Value* seconds = field(idle, "seconds");
        return seconds != nullptr && seconds->asDouble() > 3.2;
      },
      std::chrono::seconds(8)));
  json::Value snap =
      session.result(R"({"id":3,"op":"snapshot","app":)" + app + R"(,"image":false})");
  std::optional<json::Value> entry;
  for (const json::Value& node : field(snap, "nodes")->asArray()) {
    if (!entry && text(node, "role") == "textfield" && text(node, "value") == "entry" &&
        !hasState(node, "disabled")) {
      entry = node;
    }
  }
  ASSERT_TRUE(entry);
  const auto& f = field(*entry, "frame")->asArray();
  const std::string x = std::to_string(static_cast<double>(f[0].asInt() + f[2].asInt() / 2));
  const std::string y = std::to_string(static_cast<double>(f[1].asInt() + f[3].asInt() / 2));
  session.result(R"({"id":4,"op":"click","app":)" + app + R"(,"snapshotId":")" +
                 text(snap, "snapshotId") + R"(","x":)" + x + R"(,"y":)" + y + "}");
  session.result(R"({"id":5,"op":"key","app":)" + app + R"(,"key":"a","modifiers":["ctrl"]})");
  const std::string typed = "Grüße – 日本";
  session.result(R"({"id":6,"op":"type","app":)" + app + R"(,"text":")" + typed + "\"}");
  EXPECT_TRUE(eventually([&] {
    json::Value after =
        session.result(R"({"id":7,"op":"snapshot","app":)" + app + R"(,"image":false})");
    for (const json::Value& node : field(after, "nodes")->asArray()) {
      if (valueAt(node, "frame") == valueAt(*entry, "frame") && text(node, "value") == typed)
        return true;
    }
    return false;
  }));
  // The entry as it was, for the tests that follow.
  session.result(R"({"id":8,"op":"key","app":)" + app + R"(,"key":"a","modifiers":["ctrl"]})");
  session.result(R"({"id":9,"op":"type","app":)" + app + R"(,"text":"entry"})");
}

}  // namespace
}  // namespace drivane::testing
