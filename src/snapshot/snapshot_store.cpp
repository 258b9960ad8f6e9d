#include "snapshot/snapshot_store.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ax/ax_windows.h"
#include "common/helper_error.h"
#include "common/runtime.h"

namespace drivane {
namespace {

// A size change up to this many points is rounding noise, not a resize.
constexpr double kResizeTolerance = 1.0;

HelperError stale(const char* message) {
  return fail("stale_snapshot", message);
}

}  // namespace

std::string SnapshotStore::nextId() {
  return "s" + std::to_string(++counter_);
}

void SnapshotStore::store(Snap snap) {
  // Copied before `snap` is moved away, because order_ needs the id too.
  std::string id = snap.id;
  byId_.insert_or_assign(id, std::make_shared<const Snap>(std::move(snap)));
  order_.push_back(std::move(id));
  // With s1 to s8 held, storing s9 makes nine entries and drops s1.
  while (order_.size() > kCapacity) {
    byId_.erase(order_.front());
    order_.pop_front();
  }
}

FreshSnap SnapshotStore::fresh(const std::optional<std::string>& id, std::int32_t pid) const {
  auto found = id ? byId_.find(*id) : byId_.end();
  if (found == byId_.end() || found->second->pid != pid) {
    throw stale("Unknown or expired snapshot: call app_snapshot again.");
  }
  const Snap& snap = *found->second;

  std::vector<AXWin> windows = AXWindows::list(pid);
  auto window = std::find_if(windows.begin(), windows.end(),
                             [&](const AXWin& w) { return w.id == snap.windowId; });
  if (window == windows.end()) {
    throw stale("The window of this snapshot is gone: call app_snapshot again.");
  }
  // Comes before the size check, so a minimized window is reported as minimized, not as resized.
  AXWin current = AXWindows::usable(std::move(*window));

  // Only sizes are compared, so a window that merely moved stays fresh. From a width of 800, 801
  // passes and 801.5 throws.
  if (std::fabs(current.frame.size.width - snap.size.width) > kResizeTolerance ||
      std::fabs(current.frame.size.height - snap.size.height) > kResizeTolerance) {
    throw stale("The window was resized since the snapshot: call app_snapshot again.");
  }
  // Sharing ownership keeps the Snap alive for the caller even if a later store() evicts it.
  return FreshSnap{found->second, std::move(current)};
}

namespace Snapshots {
namespace {
SnapshotStore& theStore() {
  return Runtime::current().component<SnapshotStore>();
}
}  // namespace

std::string nextId() {
  return theStore().nextId();
}
void store(Snap snap) {
  theStore().store(std::move(snap));
}
FreshSnap fresh(const std::optional<std::string>& id, std::int32_t pid) {
  return theStore().fresh(id, pid);
}

}  // namespace Snapshots
}  // namespace drivane
