// The AT-SPI vocabulary mapped onto the platform's accessibility names: roles and subroles from
// the AT-SPI role (with the states and actions that refine it), and action names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drivane::platform::atspi {

// AT-SPI state bits (two 32-bit words on the bus, as one 64-bit set here).
using AtspiStates = std::uint64_t;
bool hasState(AtspiStates states, int state);

struct AXRoleNames {
  const char* role;
  const char* subrole;  // "" when there is none
};

// The accessibility role and subrole of an AT-SPI role. `actions` are the element's plain
// AT-SPI action names (they tell a switch from a toggle button).
AXRoleNames axRole(std::uint32_t atspiRole, AtspiStates states,
                   const std::vector<std::string>& actions);

// Whether elements of this role show their text content as their value.
bool valueIsText(std::uint32_t atspiRole);
// Whether the checked state of this role is its value (1 checked, 0 not, 2 mixed).
bool valueIsChecked(std::uint32_t atspiRole);
// Whether this role is a top-level window of an application.
bool isWindowRole(std::uint32_t atspiRole);

// The states of an element of an application of `toolkit` (its bridge's name, then its version
// when it has one: "gtk", "GTK 4.8.3"), with what the toolkit leaves out: GTK 4 (4.8) reports
// "showing" on its windows only, never on what they hold, and "visible" where it means it.
AtspiStates toolkitStates(const std::string& toolkit, AtspiStates states);

// The accessibility action name of an AT-SPI action name, given the element's role; none for a
// name with no equivalent, which is then listed under its own name.
std::optional<std::string> axAction(const std::string& atspiAction, std::uint32_t atspiRole);

}  // namespace drivane::platform::atspi
