// The operation table: from a request's "op" to the handler that builds its result.
#pragma once

#include <string>

#include "common/args.h"
#include "common/json.h"

namespace drivane::Ops {

// Runs the operation named `op` (exact, case-sensitive) and returns its result object. Throws
// "bad_request" / "Unknown op: " + op for any other name, the empty name included, and lets the
// handler's own failures through unchanged.
json::Object dispatch(const std::string& op, const Args& args);

}  // namespace drivane::Ops
