// Given the program's environment, createPlatform picks the scene and the side files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "platform/platform_factory.h"
#include "platform/sim/sim_platform.h"

namespace drivane::platform {
namespace {

// Builds platforms through createPlatform from hand-made environment maps and checks what each
// choice leads to: the built-in demo or a scene file, a control file, an event log, or a refused
// backend. tempPath puts the process id into the file names, so test processes running side by
// side do not share files. The tests that touch the disk write or clear their files first, build
// the platform, then read it through the Platform interfaces and remove the files at the end.
std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "/factory_" + std::to_string(::getpid()) + "_" + name;
}

TEST(PlatformFactory, WithoutASceneItServesTheBuiltInDemo) {
  auto platform = createPlatform({});
  auto apps = platform->workspace().runningApplications();
  ASSERT_FALSE(apps.empty());
  EXPECT_EQ(apps[0].bundleIdentifier, "com.example.TextEdit");
  EXPECT_TRUE(apps[0].active);
  // The real clock: time passes by itself.
  double before = platform->clock().now();
  platform->clock().sleepFor(0.002);
  EXPECT_GT(platform->clock().now(), before);
}

TEST(PlatformFactory, TheSceneVariableNamesTheFile) {
  std::string path = tempPath("scene.json");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before createPlatform reads it.
  std::ofstream(path) << R"({"apps": [{"pid": 9, "bundleId": "com.example.Only"}]})";
  auto platform = createPlatform({{kSceneVariable, path}});
  auto apps = platform->workspace().runningApplications();
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].pid, 9);
  std::remove(path.c_str());
}

TEST(PlatformFactory, AMissingOrBadSceneFileIsNamedInTheError) {
  std::string missing = tempPath("missing.json");
  try {
    createPlatform({{kSceneVariable, missing}});
    FAIL() << "no error";
  } catch (const SceneError& error) {
    EXPECT_EQ(std::string(error.what()), missing + ": cannot read the scene file");
  }
  std::string bad = tempPath("bad.json");
  std::ofstream(bad) << "{\n  \"apps\": [\n    {\"pid\": 1,}\n  ]\n}\n";
  try {
    createPlatform({{kSceneVariable, bad}});
    FAIL() << "no error";
  } catch (const SceneError& error) {
    EXPECT_EQ(std::string(error.what()), bad + ":3:15: Missing a name for object member.");
  }
  std::remove(bad.c_str());
}

TEST(PlatformFactory, ControlAndEventFilesComeFromTheEnvironment) {
  std::string control = tempPath("control.jsonl");
  std::string events = tempPath("events.jsonl");
  // A leftover control file or log of the same name would shift the line numbers, and the check
  // below reads the first line of the log.
  std::remove(control.c_str());
  std::remove(events.c_str());
  auto platform =
      createPlatform({{sim::kControlVariable, control}, {sim::kEventsVariable, events}});
  // The line is written after the platform is built and ends in a newline: lines present at the
  // start are passed over, and an unfinished one waits.
  std::ofstream(control) << R"([{"op": "replace", "path": "/system/idleSeconds", "value": 1.5}])"
                         << "\n";
  platform->beginRequest();
  EXPECT_EQ(platform->input().secondsSinceLastInput(), 1.5);
  std::ifstream log(events);
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  // rfind from position 0 tests for a prefix. The time that follows is left out, since this
  // desktop runs on the real clock.
  EXPECT_EQ(line.rfind(R"({"kind":"patch","source":"control","line":1,)", 0), 0u) << line;
  std::remove(control.c_str());
  std::remove(events.c_str());
}

TEST(PlatformFactory, TheServingDesktopKeepsNoEventsInMemory) {
  std::string events = tempPath("kept.jsonl");
  std::remove(events.c_str());
  for (const std::string& file : {std::string(), events}) {
    SCOPED_TRACE(file.empty() ? "no event file" : "an event file");
    auto platform = createPlatform({{sim::kEventsVariable, file}});
    auto* desktop = dynamic_cast<sim::SimPlatform*>(platform.get());
    ASSERT_NE(desktop, nullptr);
    const std::int32_t pid = platform->workspace().runningApplications().at(0).pid;
    for (int i = 0; i < 3; ++i) {
      platform->accessibility().performAction(platform->accessibility().applicationElement(pid),
                                              "AXRaise");
    }
    EXPECT_TRUE(desktop->events().empty());
    // Three raises make three events; with none held in memory all three count as dropped, with or
    // without a log file.
    EXPECT_EQ(desktop->droppedEvents(), 3u);
  }
  std::ifstream log(events);
  int lines = 0;
  for (std::string line; std::getline(log, line);) ++lines;
  EXPECT_EQ(lines, 3);  // the file still has every entry
  std::remove(events.c_str());
}

// The backend is chosen by name; one that cannot start is refused with a reason, never served
// half-started.
TEST(PlatformFactory, TheDesktopVariableNamesTheBackend) {
  auto sim = createPlatform({{kDesktopVariable, "sim"}});
  EXPECT_EQ(sim->windowServer().systemIdentity().os, "mac");
  EXPECT_EQ(desktopNames().front(), "sim");

  struct Case {
    std::map<std::string, std::string> environment;
    std::string says;
  };
  const Case cases[] = {
    {{{kDesktopVariable, "gnome"}}, "unknown desktop \"gnome\""},
#if DRIVANE_HAVE_X11
    {{{kDesktopVariable, "x11"}}, "DISPLAY is not set"},
    // On a session that is plainly Wayland the refusal says so.
    {{{kDesktopVariable, "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}},
     "DISPLAY is not set (this is a Wayland session"},
    {{{kDesktopVariable, "x11"}, {"XDG_SESSION_TYPE", "wayland"}},
     "DISPLAY is not set (this is a Wayland session"},
    // A display that does not exist (the socket folder has no such number).
    {{{kDesktopVariable, "x11"}, {"DISPLAY", ":4093"}}, "no X display at \":4093\""},
#else
    // A build without the X11 backend (the sanitizer presets) does not know its name.
    {{{kDesktopVariable, "x11"}, {"DISPLAY", ":0"}},
     "unknown desktop \"x11\" in DRIVANE_DESKTOP (known: sim)"},
#endif
#if DRIVANE_HAVE_WAYLAND
    {{{kDesktopVariable, "wayland"}},
     "the wayland desktop cannot start: WAYLAND_DISPLAY is not set"},
    {{{kDesktopVariable, "wayland"},
      {"WAYLAND_DISPLAY", "wayland-0"},
      {"XDG_RUNTIME_DIR", "/nonexistent"}},
     "the wayland desktop cannot start: there is no session bus"},
#else
    {{{kDesktopVariable, "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
     "unknown desktop \"wayland\""},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    try {
      createPlatform(c.environment);
      ADD_FAILURE() << "served";
    } catch (const DesktopUnavailable& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
}

// With the variable unset, a session that is plainly Wayland is told in one line that the
// simulated desktop is served; any other session, or a named desktop, is told nothing.
TEST(PlatformFactory, AWaylandSessionWithoutTheVariableIsToldWhatIsServed) {
  struct Case {
    std::map<std::string, std::string> environment;
    bool told;
  };
  const Case cases[] = {
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"XDG_SESSION_TYPE", "wayland"}}, true},
      {{{kDesktopVariable, ""}, {"WAYLAND_DISPLAY", "wayland-0"}}, true},
      // Xwayland beside it: X11 applications are reachable; nothing to say.
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, false},
      {{{kDesktopVariable, "sim"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false},
      {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    std::string note = startNote(c.environment);
    SCOPED_TRACE(note);
    EXPECT_EQ(!note.empty(), c.told);
    if (c.told) {
      EXPECT_NE(note.find("serving the simulated desktop"), std::string::npos);
      EXPECT_EQ(note.find('\n'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace drivane::platform
