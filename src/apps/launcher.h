// The "launch" operation: makes an application ready to be driven. A running instance gets its
// minimized windows restored and comes to the front; otherwise the system opens the
// application. Either way the operation then waits for a window it can target.
#pragma once

#include "common/args.h"
#include "common/json.h"

namespace drivane::Launcher {

// {"pid": int, "windowId": int}. Throws the guard's and the selector's errors,
// "launch_failed", "no_window" after 10 s without a targetable window, and "cancelled" when a
// cancel arrives during that wait.
json::Object launch(const Args& args);

}  // namespace drivane::Launcher
