// What the tests of the private GNOME Wayland session of scripts/gnome-desktop.sh share: whether
// the run is inside it, the applications it started, the window list of the session's
// extension read with plain GDBus, and waiting for an application to answer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/desktop_apps.h"
#include "support/eventually.h"

namespace drivane::testing {

// Whether the run is inside the private GNOME session (DRIVANE_TEST_DESKTOP=wayland).
bool onGnomeSession();
inline constexpr const char* kNoGnomeSession =
    "no private GNOME session: scripts/test.sh runs these tests inside scripts/gnome-desktop.sh";

struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
// One window as the session's extension lists it.
struct ListedWindow {
  std::uint64_t id = 0;
  std::int32_t pid = 0;
  std::string title;
  Box frame;
  Box buffer;
  bool focus = false;
};
// The windows front to back; empty when the extension does not answer.
std::vector<ListedWindow> listedWindows();
// The first listed window of `pid`.
std::optional<ListedWindow> windowOf(std::int32_t pid);
// Brings the window forward with the focus (the extension's Activate).
bool activate(std::uint64_t id);

}  // namespace drivane::testing
