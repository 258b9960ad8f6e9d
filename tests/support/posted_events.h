// Posted events of the simulated desktop's log, one short line each, so that a test can state
// the expected sequence literally:
//
//   "session 5 button 0 state 0 at 60,40"           a mouse event (type code 5: moved)
//   "pid 7 10 key 36 flags 0x100000"                 a key event to process 7
//   "pid 7 10 key 0 flags 0x0 unit 97"               a text keystroke carrying "a"
//   "pid 7 22 wheels -2,3,0 units 1 at 60,40"        a scroll-wheel event
#pragma once

#include <string>
#include <vector>

#include "common/json.h"
#include "platform/sim/sim_platform.h"

namespace drivane::testing {

std::string describePosted(const json::Value& event);
// Every posted event so far, described.
std::vector<std::string> posted(platform::sim::SimPlatform& sim);
// What the actions changed: posted events, performed actions and attribute writes other than
// the "AXManualAccessibility" request that every look at an application makes.
std::vector<json::Value> changes(platform::sim::SimPlatform& sim);

}  // namespace drivane::testing
