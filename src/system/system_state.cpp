#include "system/system_state.h"

#include <optional>

#include "common/helper_error.h"
#include "common/runtime.h"
#include "platform/ax_value.h"

namespace drivane::SystemState {
namespace {

bool accessibilityTrusted() {
  return thePlatform().accessibility().isProcessTrusted();
}
bool screenCaptureAllowed() {
  return thePlatform().windowServer().screenCaptureAllowed();
}

// Whether `key` holds the boolean `expected`. Plain numbers and other kinds do not count.
bool holdsBoolean(const platform::Dictionary& session, const char* key, bool expected) {
  auto found = session.find(key);
  if (found == session.end()) return false;
  const auto* number = found->second.get<platform::Number>();
  // The expected boolean is compared in its numeric form: false matches a value of 0.0, but only
  // if the number is marked as boolean.
  return number != nullptr && number->isBoolean && number->value == (expected ? 1.0 : 0.0);
}

}  // namespace

json::Object permissions() {
  bool accessibility = accessibilityTrusted();
  bool screenRecording = screenCaptureAllowed();
  return {{"accessibility", accessibility}, {"screenRecording", screenRecording}};
}

json::Object hello() {
  json::Object granted = permissions();
  bool isLocked = locked();
  bool secure = secureInput();
  // What the desktop below is: "mac" and "mac" on macOS (and on the simulated Mac), "linux"
  // and "x11" on an X11 desktop.
  platform::SystemIdentity system = thePlatform().windowServer().systemIdentity();
  return {{"os", std::move(system.os)},
          {"version", "1.0.0"},
          {"display", std::move(system.display)},
          {"permissions", std::move(granted)},
          {"locked", isLocked},
          {"secureInput", secure}};
}

// Counts as unlocked only when session entries exist, neither key below says otherwise and the
// main display is awake.
bool locked() {
  platform::WindowServer& server = thePlatform().windowServer();
  // No session information means no console session to drive.
  std::optional<platform::Value> session = server.sessionDictionary();
  if (!session) return true;
  // Session information of another kind cannot vouch for an unlocked console either.
  const auto* entries = session->get<platform::Dictionary>();
  if (entries == nullptr) return true;
  if (holdsBoolean(*entries, "CGSSessionScreenIsLocked", true)) return true;
  // An absent key does not lock: holdsBoolean returns false for it, so only an explicit false
  // counts as off the console.
  if (holdsBoolean(*entries, "kCGSSessionOnConsoleKey", false)) return true;
  return server.mainDisplayAsleep();
}

bool secureInput() {
  return thePlatform().keyboard().secureInputEnabled();
}

json::Object requestPermissions() {
  thePlatform().accessibility().promptForTrust();
  if (!screenCaptureAllowed()) thePlatform().windowServer().requestScreenCapture();
  // Read again after the requests, so the reply shows the state at this moment; a permission
  // granted later appears only in a later call.
  return permissions();
}

void requireAccessibility() {
  if (!accessibilityTrusted()) {
    // A desktop other than macOS says what its user must enable instead.
    std::string advice = thePlatform().accessibility().trustAdvice();
    if (!advice.empty()) throw fail("permission_accessibility", advice);
    throw fail("permission_accessibility",
               "macOS has not granted Accessibility to « Velmora Drivane ». The user can grant "
               "it in Velmora > Settings > Computer use.");
  }
}

// The snapshot operation calls this only when an image is wanted, so a snapshot without one does
// not need this permission.
void requireScreenRecording() {
  if (!screenCaptureAllowed()) {
    throw fail("permission_screen",
               "macOS has not granted Screen Recording to « Velmora Drivane ». The user can "
               "grant it in Velmora > Settings > Computer use.");
  }
}

// The lock is tested first, so a locked session that also lacks Accessibility reports "locked".
void requireActionable() {
  if (locked()) {
    throw fail("locked", "The session is locked or the screen is asleep: nothing can be driven.");
  }
  requireAccessibility();
}

// Not part of requireActionable(), so code that must not type during secure input has to call it
// as well.
void requireNoSecureInput() {
  if (secureInput()) {
    throw fail("secure_input",
               "A password field has secure input on (macOS): typing is paused. Ask the user to "
               "type it.");
  }
}

}  // namespace drivane::SystemState
