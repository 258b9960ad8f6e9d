// The few most recent snapshots, and the check that one still describes its window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ax/ax_win.h"
#include "platform/element.h"
#include "platform/geometry.h"

namespace drivane {

// One stored snapshot.
struct Snap {
  std::string id;        // "s1", "s2"...
  std::int32_t pid = 0;  // the instance that was snapshotted
  std::uint32_t windowId = 0;
  platform::Element window;
  platform::Size size;  // the window's size in points when it was taken
  double scale = 1.0;   // image pixels per point, for the image and the node frames
  std::map<std::string, platform::Element> refs;  // node reference to element
};

// A snapshot that passed the freshness checks, with its window as it is now. The snapshot is
// shared with the store, not copied: its reference table can hold hundreds of entries.
struct FreshSnap {
  std::shared_ptr<const Snap> snap;
  AXWin window;  // current frame: callers place points relative to it
};

// Process-wide store (a runtime component). Holds the last kCapacity snapshots of all apps
// together; ids are never reused within a run, also across evictions. Touched only by
// operations, which run one at a time, so it has no lock.
class SnapshotStore {
 public:
  static constexpr std::size_t kCapacity = 8;

  // "s" and the count of ids handed out so far, this one included.
  std::string nextId();
  // Keeps `snap`, evicting the oldest beyond the capacity. Never fails.
  void store(Snap snap);
  // The snapshot `id` if it still describes pid's window: same process, window still listed,
  // not minimized, not resized by more than a point. Throws "stale_snapshot" or the minimized
  // error. Never changes the store.
  FreshSnap fresh(const std::optional<std::string>& id, std::int32_t pid) const;

 private:
  std::int64_t counter_ = 0;
  std::deque<std::string> order_;  // oldest first
  std::map<std::string, std::shared_ptr<const Snap>> byId_;
};

// The installed runtime's store.
namespace Snapshots {

std::string nextId();
void store(Snap snap);
FreshSnap fresh(const std::optional<std::string>& id, std::int32_t pid);

}  // namespace Snapshots
}  // namespace drivane
