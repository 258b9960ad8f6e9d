#include "server/ops.h"

#include <array>
#include <string_view>

#include "actions/actions.h"
#include "apps/app_lists.h"
#include "apps/app_status.h"
#include "apps/launcher.h"
#include "common/helper_error.h"
#include "input/input.h"
#include "snapshot/snapshot_op.h"
#include "system/system_state.h"

namespace drivane::Ops {
namespace {

using Handler = json::Object (*)(const Args&);

json::Object hello(const Args&) {
  return SystemState::hello();
}

json::Object requestPermissions(const Args&) {
  return SystemState::requestPermissions();
}

json::Object running(const Args&) {
  return AppLists::running();
}

json::Object installed(const Args&) {
  return AppLists::installed();
}

json::Object idle(const Args&) {
  return {{"seconds", Input::secondsSinceUserInput()}};
}

struct Op {
  std::string_view name;
  Handler handler;
};

// Compared in this order. Handlers that take no arguments ignore `args`.
constexpr std::array<Op, 12> kOps{{
    {"hello", &hello},
    {"requestPermissions", &requestPermissions},
    {"status", &AppStatus::status},
    {"running", &running},
    {"installed", &installed},
    {"launch", &Launcher::launch},
    {"snapshot", &SnapshotOp::run},
    {"click", &Actions::click},
    {"type", &Actions::type},
    {"key", &Actions::key},
    {"scroll", &Actions::scroll},
    {"idle", &idle},
}};

}  // namespace

json::Object dispatch(const std::string& op, const Args& args) {
  for (const Op& entry : kOps) {
    if (entry.name == op) return entry.handler(args);
  }
  // Reached once no entry matched, for example with the empty string that Server::handle passes
  // when "op" is absent or not a string.
  throw fail("bad_request", "Unknown op: " + op);
}

}  // namespace drivane::Ops
