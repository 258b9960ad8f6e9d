/*
 * Checks how a start of the program picks its mode from the argument list and the environment
 * markers, and that the environment is read into a map without loss. The mode choice takes both
 * inputs as plain values, so its table never touches the real process environment. The reading
 * test does set real variables and removes them again at its end.
 */
#include "launch/entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace drivane {
namespace {

TEST(EntryTest, ModeFromArgumentsAndMarkers) {
  using Entry::Mode;
  // The word after the program name must equal "serve" exactly, so another case, leading dashes or
  // a trailing blank give usage. Further arguments are ignored.
  struct Case {
    std::vector<std::string> arguments;
    Entry::Environment environment;
    Mode expected;
  } cases[] = {
      {{"drivane"}, {}, Mode::usage},
      {{}, {}, Mode::usage},
      {{"drivane", "Serve"}, {}, Mode::usage},
      {{"drivane", "--serve"}, {}, Mode::usage},
      {{"drivane", "serve "}, {}, Mode::usage},
      {{"drivane", "run", "serve"}, {{"VELMORA_DRIVANE_INHERIT", "1"}}, Mode::usage},
      {{"drivane", "serve"}, {}, Mode::launcher},
      {{"drivane", "serve", "extra"}, {}, Mode::launcher},
      {{"drivane", "serve"}, {{"VELMORA_DRIVANE_INHERIT", "1"}}, Mode::inherit},
      // Inherit wins over the child marker.
      {{"drivane", "serve"},
       {{"VELMORA_DRIVANE_INHERIT", "1"}, {"VELMORA_DRIVANE_CHILD", "1"}},
       Mode::inherit},
      {{"drivane", "serve"}, {{"VELMORA_DRIVANE_CHILD", "1"}}, Mode::child},
      // A marker is on only for exactly "1".
      {{"drivane", "serve"}, {{"VELMORA_DRIVANE_INHERIT", "true"}}, Mode::launcher},
      {{"drivane", "serve"},
       {{"VELMORA_DRIVANE_INHERIT", "0"}, {"VELMORA_DRIVANE_CHILD", "1"}},
       Mode::child},
      {{"drivane", "serve"}, {{"VELMORA_DRIVANE_CHILD", ""}}, Mode::launcher},
      {{"drivane", "serve"}, {{"VELMORA_DRIVANE_CHILD", "1 "}}, Mode::launcher},
      {{"drivane", "serve"}, {{"velmora_drivane_child", "1"}}, Mode::launcher},
  };
  for (const auto& c : cases) {
    std::string trace;
    // Brackets make the trailing blank of [serve ] visible in a failure message.
    for (const auto& a : c.arguments) trace += "[" + a + "]";
    for (const auto& [k, v] : c.environment) trace += " " + k + "=" + v;
    SCOPED_TRACE(trace);
    EXPECT_EQ(Entry::chooseMode(c.arguments, c.environment), c.expected);
  }
}

TEST(EntryTest, EnvironmentIsReadWhole) {
  // The value has an equals sign of its own: splitting at the last one would give the name
  // "DRIVANE_ENTRY_TEST=a".
  setenv("DRIVANE_ENTRY_TEST", "a=b", 1);
  setenv("DRIVANE_ENTRY_EMPTY", "", 1);
  const auto environment = Entry::readEnvironment();
  EXPECT_EQ(environment.at("DRIVANE_ENTRY_TEST"), "a=b");
  // A variable set to nothing must still be in the map, since at() throws for a missing key.
  EXPECT_EQ(environment.at("DRIVANE_ENTRY_EMPTY"), "");
  unsetenv("DRIVANE_ENTRY_TEST");
  unsetenv("DRIVANE_ENTRY_EMPTY");
}

}  // namespace
}  // namespace drivane
