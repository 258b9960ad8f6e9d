// Element frames on GNOME Wayland, where each toolkit counts from its own origin (GTK 3 from its
// surface, client-side shadow included; GTK 4 from its frame): a click at the centre of a check
// button's frame, by point, toggles that check button, in both widget factories. GTK 4 4.8
// reports its check buttons as not showing: they are listed all the same.
#include <gtest/gtest.h>

#include "desktops/desktop_session.h"
#include "wayland/gnome_session.h"
#include "wayland/session_quiet.h"

namespace drivane::testing {
namespace {

struct Toolkit {
  const char* label;
  const char* app;  // the application selector
};

void PrintTo(const Toolkit& toolkit, std::ostream* out) {
  *out << toolkit.label;
}

class ToolkitCoordinates : public ::testing::TestWithParam<Toolkit> {
 protected:
  void SetUp() override {
    if (!onGnomeSession()) GTEST_SKIP() << kNoGnomeSession;
    session_.emplace(DesktopParam{"wayland", {{"DRIVANE_DESKTOP", "wayland"}}, "linux", "wayland"});
  }

  std::optional<DesktopSession> session_;
};

// The enabled check button "checkbutton" with this value, from a snapshot.
std::optional<json::Value> checkButton(const json::Value& snapshot, const std::string& value) {
  const json::Value* nodes = field(snapshot, "nodes");
  if (nodes == nullptr || !nodes->isArray()) return std::nullopt;
  for (const json::Value& node : nodes->asArray()) {
    if (text(node, "role") == "checkbox" && text(node, "name") == "checkbutton" &&
        text(node, "value") == value && !hasState(node, "disabled")) {
      return node;
    }
  }
  return std::nullopt;
}

// The check button at the same place: GTK 4 adds and drops elements elsewhere in the tree as
// the focus moves, so refs of one snapshot may name other elements in the next.
std::optional<json::Value> checkAt(const json::Value& snapshot, const json::Value& frame) {
  const json::Value* nodes = field(snapshot, "nodes");
  if (nodes == nullptr || !nodes->isArray()) return std::nullopt;
  for (const json::Value& node : nodes->asArray()) {
    if (text(node, "role") == "checkbox" && valueAt(node, "frame") == frame) return node;
  }
  return std::nullopt;
}

TEST_P(ToolkitCoordinates, AClickAtACheckButtonsFrameTogglesIt) {
  DesktopSession& session = *session_;
  const std::string app = GetParam().app;
  // In front, as an agent brings its target forward.
  session.result(R"({"id":1,"op":"launch","app":)" + app + "}", 40);
  auto snapshot = [&] {
    return session.result(R"({"id":2,"op":"snapshot","app":)" + app + R"(,"image":false})");
  };
  ASSERT_TRUE(sessionWentQuiet(session)) << "the session did not go quiet";
  // Then at once: a window that has just started may still be growing.
  json::Value before = snapshot();
  std::optional<json::Value> check = checkButton(before, "0");
  ASSERT_TRUE(check) << "no unchecked check button listed";
  const json::Value place = valueAt(*check, "frame");
  const auto& frame = field(*check, "frame")->asArray();
  auto clickCentre = [&](const json::Value& snap, const json::Value& node) {
    const auto& f = field(node, "frame")->asArray();
    const double x = static_cast<double>(f[0].asInt()) + static_cast<double>(f[2].asInt()) / 2;
    const double y = static_cast<double>(f[1].asInt()) + static_cast<double>(f[3].asInt()) / 2;
    return session.request(R"({"id":3,"op":"click","app":)" + app + R"(,"snapshotId":")" +
                           text(snap, "snapshotId") + R"(","x":)" + std::to_string(x) + R"(,"y":)" +
                           std::to_string(y) + "}");
  };
  ASSERT_GT(frame[2].asInt(), 0);

  json::Value clicked = clickCentre(before, *check);
  EXPECT_EQ(text(valueAt(clicked, "result"), "method"), "pointer") << text(clicked, "message");
  // The toolkit handles the click on its own time.
  std::optional<json::Value> after;
  ASSERT_TRUE(eventually(
      [&] {
        after = checkAt(snapshot(), place);
        return after && text(*after, "value") == "1";
      },
      std::chrono::seconds(3)))
      << "the click did not land on the check button: " << json::serialize(*check).value_or("")
      << " then " << (after ? json::serialize(*after).value_or("") : std::string("none"));

  // And back.
  json::Value again = snapshot();
  std::optional<json::Value> checked = checkAt(again, place);
  ASSERT_TRUE(checked);
  clickCentre(again, *checked);
  EXPECT_TRUE(eventually(
      [&] {
        std::optional<json::Value> back = checkAt(snapshot(), place);
        return back && text(*back, "value") == "0";
      },
      std::chrono::seconds(3)));
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ToolkitCoordinates,
                         ::testing::Values(Toolkit{"gtk3", R"({"mac":"gtk3-widget-factory"})"},
                                           Toolkit{"gtk4", R"({"mac":"org.gtk.WidgetFactory4"})"}),
                         [](const ::testing::TestParamInfo<Toolkit>& toolkit) {
                           return std::string(toolkit.param.label);
                         });

}  // namespace
}  // namespace drivane::testing
