// Waiting for the GNOME session to go quiet before a test's input. The compositor counts every
// client's injected input as the user's, the earlier tests' too: input waits for the quiet the
// core asks for.
#pragma once

#include <chrono>

#include "desktops/desktop_session.h"
#include "support/eventually.h"

namespace drivane::testing {

// Whether the served desktop's idle time passed 3.2 s within 8 s.
inline bool sessionWentQuiet(DesktopSession& session) {
  return eventually(
      [&] {
        json::Value idle = session.result(R"({"id":4,"op":"idle"})");
        const json::Value* seconds = field(idle, "seconds");
        return seconds != nullptr && seconds->asDouble() > 3.2;
      },
      std::chrono::seconds(8));
}

}  // namespace drivane::testing
