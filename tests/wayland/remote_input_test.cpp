// Input through the compositor's remote desktop on the session's GTK applications: a click at
// an element's place in the window's stream toggles it, typed text arrives exactly (keys of the
// layout and GTK's Unicode entry). What the applications did is read back through AT-SPI.
#include "platform/wayland/remote_input.h"

#include <gtest/gtest.h>

#include "platform/atspi/mac_keycodes.h"
#include "platform/event_codes.h"
#include "wayland/atspi_reading.h"
#include "wayland/gnome_session.h"

namespace drivane::testing {
namespace {

using platform::wayland::RemoteInput;

class RemoteInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onGnomeSession()) GTEST_SKIP() << kNoGnomeSession;
    std::map<std::string, std::int32_t> apps = desktopApps();
    ASSERT_TRUE(apps.count("gtk3-widget-factory")) << "the session script starts it";
    pid_ = apps["gtk3-widget-factory"];
    std::string error;
    input_ = RemoteInput::start(error);
    ASSERT_TRUE(input_) << error;
    atspi_init();
    app_ = applicationOf(pid_);
    ASSERT_TRUE(app_) << "gtk3-widget-factory is not on the accessibility bus";
    std::optional<ListedWindow> window = windowOf(pid_);
    ASSERT_TRUE(window);
    window_ = *window;
    // The factory in front with the focus, as an agent would bring it, and the input woken for
    // the new focus.
    ASSERT_TRUE(activate(window_.id));
    ASSERT_TRUE(input_->wake(error)) << error;
  }

  void click(AtspiAccessible* element) {
    auto [x, y] = centreOf(element);
    std::string error;
    ASSERT_TRUE(input_->pointerMotion(window_.id, x, y, error)) << error;
    ASSERT_TRUE(input_->button(RemoteInput::kButtonLeft, true, error)) << error;
    ASSERT_TRUE(input_->button(RemoteInput::kButtonLeft, false, error)) << error;
  }

  void press(std::uint16_t virtualKey, bool down) {
    std::optional<std::uint16_t> code = platform::atspi::evdevCode(virtualKey);
    ASSERT_TRUE(code);
    std::string error;
    ASSERT_TRUE(input_->key(*code, down, error)) << error;
  }

  // The factory's empty one-line entry, clicked into.
  Accessible focusedEntry() {
    Accessible entry = findElement(app_.get(), [](AtspiAccessible* element) {
      return atspi_accessible_get_role(element, nullptr) == ATSPI_ROLE_TEXT &&
             hasState(element, ATSPI_STATE_EDITABLE) &&
             !hasState(element, ATSPI_STATE_MULTI_LINE) && textOf(element).empty();
    });
    EXPECT_TRUE(entry);
    if (!entry) return nullptr;
    click(entry.get());
    EXPECT_TRUE(eventually([&] { return hasState(entry.get(), ATSPI_STATE_FOCUSED); }));
    return entry;
  }

  // Empties the focused entry again with Ctrl+A and Delete (backspace), keys by their place.
  void empty(AtspiAccessible* entry) {
    press(kControl, true);
    press(platform::kVK_ANSI_A, true);
    press(platform::kVK_ANSI_A, false);
    press(kControl, false);
    press(platform::kVK_Delete, true);
    press(platform::kVK_Delete, false);
    EXPECT_TRUE(eventually([&] { return textOf(entry).empty(); })) << textOf(entry);
  }

  static constexpr std::uint16_t kControl = 0x3B;
  static constexpr std::uint16_t kShift = 0x38;
  std::int32_t pid_ = 0;
  ListedWindow window_;
  std::unique_ptr<RemoteInput> input_;
  Accessible app_;
};

TEST_F(RemoteInputTest, ClickAtAnElementsPlaceInTheStreamTogglesIt) {
  Accessible check = findElement(app_.get(), [](AtspiAccessible* element) {
    return atspi_accessible_get_role(element, nullptr) == ATSPI_ROLE_CHECK_BOX &&
           nameOf(element) == "checkbutton" && !hasState(element, ATSPI_STATE_INDETERMINATE);
  });
  ASSERT_TRUE(check);
  const bool before = hasState(check.get(), ATSPI_STATE_CHECKED);
  click(check.get());
  EXPECT_TRUE(eventually([&] { return hasState(check.get(), ATSPI_STATE_CHECKED) != before; }));
  // And back, for the next test.
  click(check.get());
  EXPECT_TRUE(eventually([&] { return hasState(check.get(), ATSPI_STATE_CHECKED) == before; }));
}

TEST_F(RemoteInputTest, TextArrivesExactlyThroughKeysAndTheUnicodeEntry) {
  Accessible entry = focusedEntry();
  ASSERT_TRUE(entry);
  // The US layout types the letters and the space by key; ü, ß, the dash and the Japanese
  // characters have no key there.
  EXPECT_EQ(input_->textRoute(U'G'), RemoteInput::TextRoute::Key);
  EXPECT_EQ(input_->textRoute(U'日'), RemoteInput::TextRoute::UnicodeEntry);
  EXPECT_EQ(input_->textRoute(0xD800), RemoteInput::TextRoute::None);
  std::string error;
  for (char32_t character : std::u32string(U"Grüße – 日本")) {
    ASSERT_TRUE(input_->typeCharacter(character, error)) << error;
  }
  EXPECT_TRUE(eventually([&] { return textOf(entry.get()) == "Grüße – 日本"; }))
      << textOf(entry.get());
  empty(entry.get());
}

TEST_F(RemoteInputTest, KeyIsReleasedThroughTheSessionThatPressedIt) {
  // Given Shift pressed while the pointer is on the factory (its window's session)...
  Accessible entry = focusedEntry();
  ASSERT_TRUE(entry);
  press(kShift, true);
  // ...when the pointer moves to mousepad's window (another session) and Shift is released
  // there, then a letter typed next is not shifted: the release reached the compositor.
  std::optional<ListedWindow> pad = windowOf(desktopApps()["mousepad"]);
  ASSERT_TRUE(pad);
  std::string error;
  ASSERT_TRUE(input_->pointerMotion(pad->id, 5, 5, error)) << error;
  press(kShift, false);
  ASSERT_TRUE(input_->typeCharacter(U'a', error)) << error;
  EXPECT_TRUE(eventually([&] { return textOf(entry.get()) == "a"; })) << textOf(entry.get());
  empty(entry.get());
}

TEST_F(RemoteInputTest, WheelStepsOverATextViewScrollIt) {
  // Given the factory's text view and its vertical scroll bar at the top.
  Accessible view = findElement(app_.get(), [](AtspiAccessible* element) {
    return atspi_accessible_get_role(element, nullptr) == ATSPI_ROLE_TEXT &&
           hasState(element, ATSPI_STATE_MULTI_LINE);
  });
  ASSERT_TRUE(view);
  Accessible parent(atspi_accessible_get_parent(view.get(), nullptr));
  ASSERT_TRUE(parent);
  Accessible bar = findElement(parent.get(), [](AtspiAccessible* element) {
    return atspi_accessible_get_role(element, nullptr) == ATSPI_ROLE_SCROLL_BAR &&
           hasState(element, ATSPI_STATE_VERTICAL);
  });
  ASSERT_TRUE(bar);
  AtspiValue* value = atspi_accessible_get_value_iface(bar.get());
  ASSERT_NE(value, nullptr);
  auto position = [&] { return atspi_value_get_current_value(value, nullptr); };
  const double top = position();
  // When the wheel turns three steps down over it, and then back up.
  auto [x, y] = centreOf(view.get());
  std::string error;
  ASSERT_TRUE(input_->pointerMotion(window_.id, x, y, error)) << error;
  ASSERT_TRUE(input_->axisSteps(RemoteInput::Axis::Vertical, 3, error)) << error;
  EXPECT_TRUE(eventually([&] { return position() > top; })) << position();
  ASSERT_TRUE(input_->axisSteps(RemoteInput::Axis::Vertical, -3, error)) << error;
  EXPECT_TRUE(eventually([&] { return position() == top; })) << position();
  g_object_unref(value);
}

}  // namespace
}  // namespace drivane::testing
