// Refused shortcuts are decided on the keystroke that would be posted, so that no spelling of a
// key gets around them: its name in any letter case, the character it types, or the control
// character it types ("\t", " ", "\u001b"). Proven on the event log: nothing is posted.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "action_fixture.h"
#include "platform/forwarding_platform.h"
#include "support/shortcut_keyboard.h"

namespace drivane {
namespace {

const HelperError kLeaves = fail(
    "bad_request", "This shortcut leaves the app (switch app, quit, lock, screenshot): refused.");

struct Combination {
  std::vector<std::string> modifiers;
  std::vector<std::string> spellings;  // every spelling of the keys refused with them
};

// A form desktop whose keyboard says which keys the modifiers press.
class ShortcutSpellingsTest : public testing::ActionTest {
 protected:
  void desktop(platform::ShortcutKeys keys) {
    load(testing::kFormScene,
         [keys](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
           auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
           forwarding->replaceKeyboard<testing::ShortcutKeyboard>(keys);
           return std::unique_ptr<platform::Platform>(std::move(forwarding));
         });
  }

  // A "key" request built as values, so that control characters need no JSON escapes.
  static Args keyRequest(const std::string& key, const std::vector<std::string>& modifiers) {
    json::Array names(modifiers.begin(), modifiers.end());
    return Args(json::Object{{"app", json::Object{{"mac", "com.example.Form"}}},
                             {"key", key},
                             {"modifiers", std::move(names)}});
  }

  static std::string label(const std::string& key, const std::vector<std::string>& modifiers) {
    std::string text;
    for (const std::string& m : modifiers) text += m + "+";
    for (unsigned char c : key) {
      text += c < 0x20 || c == 0x7f ? "U+" + std::to_string(c) : std::string(1, char(c));
    }
    return text;
  }

  // Every spelling with the combination's modifiers, in capitals too, and with an unknown
  // modifier and "meta" added (the shortcut is reported before the modifiers are checked).
  void expectRefused(const std::vector<Combination>& combinations) {
    for (const Combination& c : combinations) {
      std::vector<std::string> capitals = c.modifiers;
      for (std::string& m : capitals) {
        for (char& ch : m) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
      std::vector<std::string> extra = c.modifiers;
      extra.insert(extra.begin(), "meta");
      extra.push_back("hyper");
      for (const std::vector<std::string>& modifiers : {c.modifiers, capitals, extra}) {
        for (const std::string& key : c.spellings) {
          SCOPED_TRACE(label(key, modifiers));
          sim().clearEvents();
          std::optional<HelperError> error;
          try {
            Ops::dispatch("key", keyRequest(key, modifiers));
          } catch (const HelperError& e) {
            error = e;
          }
          EXPECT_EQ(error, kLeaves);
          EXPECT_EQ(posted(), std::vector<std::string>{});
        }
      }
    }
  }

  // The keystroke that a spelling posts when it is allowed.
  std::vector<std::string> keystroke(const std::string& key,
                                     const std::vector<std::string>& modifiers) {
    sim().clearEvents();
    Ops::dispatch("key", keyRequest(key, modifiers));
    return posted();
  }
};

TEST_F(ShortcutSpellingsTest, EverySpellingOfAMacShortcutIsRefused) {
  desktop(platform::ShortcutKeys::Mac);
  expectRefused({
      {{"cmd"}, {"tab", "TAB", "\t"}},
      {{"cmd"}, {"space", "Space", " "}},
      {{"cmd"}, {"q", "Q", "h", "H", "m", "M", "`"}},
      {{"cmd"}, {"escape", "Escape", "\x1b"}},
      {{"cmd", "ctrl"}, {"q", "Q", "f", "F"}},
      {{"cmd", "alt"}, {"escape", "ESCAPE", "\x1b"}},
      {{"shift", "cmd"}, {"3", "4", "5", "q", "Q"}},
  });
  // The same keys with modifiers that leave nothing are typed as asked.
  EXPECT_EQ(keystroke("\t", {"shift"}),
            (std::vector<std::string>{"pid 10 10 key 48 flags 0x20000",
                                      "pid 10 11 key 48 flags 0x20000"}));
  EXPECT_EQ(keystroke("\x1b", {}),
            (std::vector<std::string>{"pid 10 10 key 53 flags 0x0", "pid 10 11 key 53 flags 0x0"}));
  EXPECT_EQ(keystroke(" ", {"alt"}).front(), "pid 10 10 key 49 flags 0x80000");
}

TEST_F(ShortcutSpellingsTest, EverySpellingOfAnX11ShortcutIsRefused) {
  desktop(platform::ShortcutKeys::X11);
  const std::vector<std::string> kControlAlt = {
      "l",    "L",    "delete", "\x7f", "backspace", "\b",   "tab",  "\t",   "escape", "\x1b",
      "left", "\x1c", "right",  "\x1d", "up",        "\x1e", "down", "\x1f", "f1",     "F12"};
  expectRefused({
      {{"alt"}, {"tab", "Tab", "\t", "`", "escape", "\x1b", "f1", "F2", "f4"}},
      {{"alt", "shift"}, {"\t", "`"}},
      {{"ctrl"}, {"q", "Q"}},
      {{"cmd"}, {"q", "Q"}},
      {{"ctrl", "alt"}, kControlAlt},
      {{"cmd", "alt"}, kControlAlt},
  });
  // Mac-only shortcuts press harmless keys here.
  EXPECT_EQ(keystroke("\t", {"cmd"}).front(), "pid 10 10 key 48 flags 0x100000");
  EXPECT_EQ(keystroke(" ", {"cmd"}).front(), "pid 10 10 key 49 flags 0x100000");
}

}  // namespace
}  // namespace drivane
