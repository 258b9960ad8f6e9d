// Permissions, session lock, secure input: reported to the host and checked by guards.
#pragma once

#include "common/json.h"

namespace drivane::SystemState {

// {"accessibility": bool, "screenRecording": bool}
json::Object permissions();
// The "hello" result: os, version, display, permissions, locked, secureInput.
json::Object hello();
// True when nothing may be driven: no session, locked, not on console, or display asleep.
bool locked();
bool secureInput();
// Prompts for what is missing, then reports permissions() read afresh.
json::Object requestPermissions();

void requireAccessibility();   // throws "permission_accessibility"
void requireScreenRecording(); // throws "permission_screen"
void requireActionable();      // throws "locked", then "permission_accessibility"
void requireNoSecureInput();   // throws "secure_input"

}  // namespace drivane::SystemState
