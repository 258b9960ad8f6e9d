// The US keyboard layout on an ANSI keyboard: what each virtual key code types when pressed
// alone, as the system's key translation reports it.
#pragma once

#include <vector>

#include "platform/sim/scene_model.h"

namespace drivane::platform::sim {

// One entry per key code 0 to 127.
std::vector<TableLayout::Entry> usAnsiLayout();

}  // namespace drivane::platform::sim
