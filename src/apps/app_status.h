// The "status" operation: for a list of applications the host labels with keys of its own,
// whether each runs and which windows it has; and whether the session is locked and secure
// keyboard input is on.
#pragma once

#include "common/args.h"
#include "common/json.h"

namespace drivane::AppStatus {

// {"apps": [...], "locked": bool, "secureInput": bool}. Never fails: elements without a string
// "key" are skipped, selectors that do not parse are answered as unsupported, and without the
// Accessibility permission the window lists stay empty.
json::Object status(const Args& args);

}  // namespace drivane::AppStatus
