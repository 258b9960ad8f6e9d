// The "snapshot" operation: one window's flattened tree and image, stored under a new id.
#pragma once

#include "common/args.h"
#include "common/json.h"

namespace drivane::SnapshotOp {

// Reads "app", "window", "maxEdge", "maxNodes" and "image". Returns {"snapshotId", "windowId",
// "title", "nodes", "imageWidth", "imageHeight"} and, unless "image" is false, "imageBase64".
// The snapshot is stored before the image is taken, so a failed capture still uses an id.
json::Object run(const Args& args);

}  // namespace drivane::SnapshotOp
