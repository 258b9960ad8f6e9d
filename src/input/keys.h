// Key and modifier names of a "key" request, turned into what the event layer takes: a
// virtual key code and modifier flags. Also the rule that refuses shortcuts which would take
// the user out of the application being driven.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace drivane::Keys {

// The key code of a key name ("enter", "F5", any letter case) or of one character, found
// through the current keyboard layout as the key that types it without modifiers (so "A"
// gives the key of "a"). Throws "bad_request" for anything else, or when there is no layout.
std::uint16_t code(const std::string& key);

// The OR of the masks of "cmd", "ctrl", "alt" and "shift", compared exactly; 0 for none.
// Throws "bad_request" at the first name that is "meta" or unknown.
std::uint64_t flags(const std::vector<std::string>& names);

// Throws "bad_request" when the key with these (lower-cased) modifiers switches or quits
// applications, locks the screen, takes a screenshot, switches virtual terminals or ends the
// session, on the desktop the platform's keyboard says the modifiers press keys of.
void refuseEscapes(const std::string& key, const std::set<std::string>& modifiers);

}  // namespace drivane::Keys
