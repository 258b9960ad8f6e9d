// The "running" and "installed" operations: the applications an agent can name in an app
// selector, each as {"name", "id", "path"}.
#pragma once

#include "common/json.h"

namespace drivane::AppLists {

// {"apps": [...]}: regular applications with a bundle identifier, in the system's order.
// Never fails.
json::Object running();
// {"apps": [...]}: the application bundles directly inside the application folders, in
// folder order, the first bundle of each identifier only, at most 600. Never fails.
json::Object installed();

}  // namespace drivane::AppLists
