// Opening an application through a real desktop's workspace and waiting for its answer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/workspace.h"

namespace drivane::testing {

// Opens the entry at `path` and waits up to 15 s for the answer: the started application's pid;
// 0 when no answer came, or (with a test failure naming the error) when it came without one.
std::int32_t openedApplication(platform::Workspace& workspace, const std::string& path,
                               const platform::OpenConfiguration& config);

}  // namespace drivane::testing
