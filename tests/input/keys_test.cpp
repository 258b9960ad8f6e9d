// Key names, single characters through the keyboard layout, modifiers, and the refused
// shortcuts.
#include "input/keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/helper_error.h"
#include "platform/forwarding_platform.h"
#include "support/error_of.h"
#include "support/shortcut_keyboard.h"
#include "support/sim_fixture.h"

namespace drivane {
namespace {

using testing::SimTest;

using testing::errorOf;

HelperError unknownKey(const std::string& key) {
  return fail("bad_request",
              "Unknown key « " + key + " »: use a name (enter, tab, escape…) or one character.");
}

class KeysTest : public SimTest {
 protected:
  void SetUp() override { load("{}"); }  // the US layout
};

TEST_F(KeysTest, NamedKeysGiveTheirCodesInAnyLetterCase) {
  // The macOS virtual key codes of the ANSI keyboard, written out here as numbers.
  const std::pair<const char*, int> kNamed[] = {
      {"enter", 36},     {"return", 36},  {"tab", 48},    {"space", 49}, {"backspace", 51},
      {"escape", 53},    {"delete", 117}, {"home", 115},  {"end", 119},  {"pageup", 116},
      {"pagedown", 121}, {"left", 123},   {"right", 124}, {"down", 125}, {"up", 126},
      {"f1", 122},       {"f2", 120},     {"f3", 99},     {"f4", 118},   {"f5", 96},
      {"f6", 97},        {"f7", 98},      {"f8", 100},    {"f9", 101},   {"f10", 109},
      {"f11", 103},      {"f12", 111},
  };
  for (const auto& [name, code] : kNamed) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Keys::code(name), code);
  }
  EXPECT_EQ(Keys::code("Enter"), 36);
  EXPECT_EQ(Keys::code("ENTER"), 36);
  EXPECT_EQ(Keys::code("F5"), 96);
}

TEST_F(KeysTest, OneCharacterIsTheKeyThatTypesItWithoutModifiers) {
  EXPECT_EQ(Keys::code("a"), 0);
  EXPECT_EQ(Keys::code("A"), 0);  // Shift alone decides the case: the flags, not the code
  EXPECT_EQ(Keys::code("q"), 12);
  EXPECT_EQ(Keys::code("3"), 20);
  EXPECT_EQ(Keys::code("`"), 50);
  EXPECT_EQ(Keys::code(" "), 49);
}

TEST_F(KeysTest, AnythingElseIsAnUnknownKeyQuotedAsGiven) {
  // Two characters, nothing, a character the US layout types only with Shift, an emoji.
  for (std::string key : {"ab", "", "!", "Ab", "\U0001F600", "F13"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(errorOf([&] { Keys::code(key); }), unknownKey(key));
  }
}

TEST_F(KeysTest, WithoutALayoutOnlyNamesWork) {
  load(R"({"system": {"keyboardLayout": "none"}})");
  EXPECT_EQ(errorOf([] { Keys::code("a"); }), unknownKey("a"));
  EXPECT_EQ(Keys::code("tab"), 48);
}

TEST_F(KeysTest, TheSearchTakesTheFirstCodeAndComparesCanonically) {
  // Codes 5 and 9 both type "x"; code 7 fails to translate though its text would match "y";
  // code 20 types "e" and a combining acute accent, which is the same text as "é".
  load(R"({"system": {"keyboardLayout": {"9": "x", "5": "x", "7": null, "8": "y",
                                          "20": "e\u0301", "30": "\u00c9"}}})");
  EXPECT_EQ(Keys::code("x"), 5);
  EXPECT_EQ(Keys::code("X"), 5);
  EXPECT_EQ(Keys::code("y"), 8);
  EXPECT_EQ(Keys::code("\u00e9"), 20);
  EXPECT_EQ(Keys::code("\u00c9"), 20);  // both sides lower-cased: the capital finds "é" first
}

TEST_F(KeysTest, AKeyIsExactlyOneCharacterHoweverManyCodePointsItHas) {
  // Keys that type one character of several code points, and one that types two characters.
  load(R"({"system": {"keyboardLayout": {"20": "e\u0301", "21": "\ud83d\udc4d\ud83c\udffd",
                                          "40": "ab"}}})");
  EXPECT_EQ(Keys::code("e\u0301"), 20);
  EXPECT_EQ(Keys::code("\U0001F44D\U0001F3FD"), 21);  // a thumb with a skin tone
  EXPECT_EQ(errorOf([] { Keys::code("ab"); }), unknownKey("ab"));
  EXPECT_EQ(errorOf([] { Keys::code("AB"); }), unknownKey("AB"));
}

TEST(KeysFlags, OrTheMasksOfKnownNamesAndRefuseMetaAndUnknownOnes) {
  EXPECT_EQ(Keys::flags({}), 0u);
  EXPECT_EQ(Keys::flags({"cmd", "shift"}), 0x120000u);
  EXPECT_EQ(Keys::flags({"ctrl", "alt", "ctrl"}), 0xC0000u);
  const HelperError meta = fail("bad_request", "The meta key leaves the app: refused.");
  EXPECT_EQ(errorOf([] { Keys::flags({"cmd", "meta"}); }), meta);
  EXPECT_EQ(errorOf([] { Keys::flags({"Cmd"}); }),
            fail("bad_request", "Unknown modifier « Cmd »."));
  // The first offending name decides.
  EXPECT_EQ(errorOf([] {
              Keys::flags({"fn", "meta"});
            }),
            fail("bad_request", "Unknown modifier « fn »."));
  EXPECT_EQ(errorOf([] { Keys::flags({"meta", "fn"}); }), meta);
}

struct EscapeCase {
  const char* key;
  std::set<std::string> modifiers;
  bool refused;
};

// A desktop whose keyboard says which keys the modifiers press.
class EscapesTest : public SimTest {
 protected:
  void desktop(platform::ShortcutKeys keys) {
    load("{}", [keys](platform::sim::SimPlatform&, std::unique_ptr<platform::Platform> sim) {
      auto forwarding = std::make_unique<platform::ForwardingPlatform>(std::move(sim));
      forwarding->replaceKeyboard<testing::ShortcutKeyboard>(keys);
      return std::unique_ptr<platform::Platform>(std::move(forwarding));
    });
  }

  static void expectRefusals(const std::vector<EscapeCase>& cases) {
    const HelperError refused =
        fail("bad_request",
             "This shortcut leaves the app (switch app, quit, lock, screenshot): refused.");
    for (const EscapeCase& c : cases) {
      std::string label = c.key;
      for (const auto& m : c.modifiers) label += "+" + m;
      SCOPED_TRACE(label);
      auto error = errorOf([&] { Keys::refuseEscapes(c.key, c.modifiers); });
      if (c.refused) {
        EXPECT_EQ(error, refused);
      } else {
        EXPECT_EQ(error, std::nullopt);
      }
    }
  }
};

TEST_F(EscapesTest, MacShortcutsThatLeaveTheAppAreRefused) {
  desktop(platform::ShortcutKeys::Mac);
  expectRefusals({
      // Command list.
      {"tab", {"cmd"}, true},
      {"space", {"cmd"}, true},
      {"q", {"cmd"}, true},
      {"Q", {"cmd"}, true},
      {"h", {"cmd"}, true},
      {"m", {"cmd"}, true},
      {"`", {"cmd"}, true},
      {"escape", {"cmd"}, true},
      {"ESCAPE", {"cmd"}, true},
      {"\x1b", {"cmd"}, true},  // the Escape character posts the Escape key
      {"\t", {"cmd"}, true},
      {" ", {"cmd"}, true},
      {"\x1b", {"cmd", "alt"}, true},
      {"k", {"cmd"}, false},
      {"q", {"ctrl"}, false},
      {"tab", {"alt"}, false},
      {"q", {"Cmd"}, false},  // names are matched exactly; the caller lower-cases them
      // Command-Control list.
      {"f", {"cmd", "ctrl"}, true},
      {"q", {"cmd", "ctrl"}, true},
      {"f", {"cmd"}, false},
      {"f", {"ctrl"}, false},
      // Command-Option-Escape.
      {"escape", {"cmd", "alt"}, true},
      {"escape", {"alt"}, false},
      // Command-Shift list.
      {"3", {"cmd", "shift"}, true},
      {"4", {"cmd", "shift"}, true},
      {"5", {"cmd", "shift"}, true},
      {"q", {"cmd", "shift"}, true},
      {"3", {"cmd"}, false},
      {"6", {"cmd", "shift"}, false},
      {"3", {"shift"}, false},
      // Unknown names play no part.
      {"q", {"meta"}, false},
      {"q", {"cmd", "meta"}, true},
      // Linux desktops' own escapes are no Mac shortcuts.
      {"f1", {"ctrl", "alt"}, false},
      {"l", {"ctrl", "alt"}, false},
  });
}

// On X11, Command and Control both press Control: the desktop's own escapes are refused by the
// keys they press, and Mac-only shortcuts are let through.
TEST_F(EscapesTest, X11ShortcutsThatLeaveTheAppAreRefused) {
  desktop(platform::ShortcutKeys::X11);
  expectRefusals({
      // Switching windows and applications, the window menu and run dialog, closing.
      {"tab", {"alt"}, true},
      {"tab", {"alt", "shift"}, true},
      {"\t", {"alt"}, true},
      {"`", {"alt"}, true},
      {"escape", {"alt"}, true},
      {"f1", {"alt"}, true},
      {"f2", {"alt"}, true},
      {"F4", {"alt"}, true},
      {"f3", {"alt"}, false},
      {"tab", {"shift"}, false},
      // Quitting the application.
      {"q", {"ctrl"}, true},
      {"q", {"cmd"}, true},
      {"q", {"alt"}, false},
      // Locking, ending the session, the X server's exit, workspaces.
      {"l", {"ctrl", "alt"}, true},
      {"l", {"cmd", "alt"}, true},
      {"l", {"ctrl"}, false},
      {"delete", {"ctrl", "alt"}, true},
      {"backspace", {"cmd", "alt"}, true},
      {"left", {"ctrl", "alt"}, true},
      {"down", {"ctrl", "alt", "shift"}, true},
      {"tab", {"ctrl", "alt"}, true},
      {"escape", {"ctrl", "alt"}, true},
      {"backspace", {"ctrl"}, false},
      // Virtual terminals: Control-Alt-F1 to F12.
      {"f1", {"ctrl", "alt"}, true},
      {"F7", {"cmd", "alt"}, true},
      {"f12", {"ctrl", "alt"}, true},
      {"f1", {"ctrl"}, false},
      {"f", {"ctrl", "alt"}, false},
      // Mac-only shortcuts press harmless keys here.
      {"h", {"cmd"}, false},
      {"space", {"cmd"}, false},
      {"3", {"cmd", "shift"}, false},
      {"tab", {"cmd"}, false},
  });
}

}  // namespace
}  // namespace drivane
