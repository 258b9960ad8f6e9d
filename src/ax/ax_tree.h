// The walk of one window's accessibility tree into flat node records with short references.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ax/ax_win.h"
#include "common/json.h"
#include "platform/element.h"

namespace drivane {

struct AXTreeResult {
  json::Array nodes;                              // node records, in pre-order
  std::map<std::string, platform::Element> refs;  // "e1"... to element, one per node
};

namespace AXTree {

// Never fails. `scale` is image pixels per point; `maxNodes` <= 0 gives no nodes.
AXTreeResult walk(const AXWin& window, double scale, std::int64_t maxNodes);

}  // namespace AXTree
}  // namespace drivane
