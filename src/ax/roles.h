// Short, lower-case role names for node records, whatever toolkit drew the control.
#pragma once

#include <string>
#include <string_view>

namespace drivane::Roles {

// The short role of an element from its "AXRole" and "AXSubrole" ("" when absent). A few
// subroles decide first (tab, switch, search and password fields); then the fixed table;
// else the role without any "AX", lower-cased with the default case mapping.
std::string normalise(std::string_view role, std::string_view subrole);

// Whether a short role accepts typed text: "textfield", "textarea" and "combobox".
bool isTextInput(std::string_view role);

}  // namespace drivane::Roles
