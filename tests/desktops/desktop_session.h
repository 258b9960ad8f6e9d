// The program serving one desktop over pipes, for the behaviour suite that runs on every backend:
// the simulated desktop with a scene modelled on the private X11 desktop, that real desktop
// when scripts/desktop.sh has started it (DRIVANE_TEST_DESKTOP=1), and the GNOME Wayland one
// when scripts/gnome-desktop.sh has (DRIVANE_TEST_DESKTOP=wayland).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/json.h"
#include "support/child_process.h"

namespace drivane::testing {

struct DesktopParam {
  std::string name;                        // "sim", "x11", "wayland"
  std::map<std::string, std::string> env;  // for the serving program
  std::string os;                          // what "hello" reports
  std::string display;
};

// Test names and messages show the backend's name.
inline void PrintTo(const DesktopParam& desktop, std::ostream* out) {
  *out << desktop.name;
}

// The backends of the suite.
std::vector<DesktopParam> desktops();
// Why a backend cannot run here (empty when it can).
std::string unavailable(const DesktopParam& desktop);

class DesktopSession {
 public:
  explicit DesktopSession(const DesktopParam& desktop);
  // Sends one request and returns its whole reply; a null value (and a test failure) when
  // none came.
  json::Value request(const std::string& line, double timeoutSeconds = 30);
  // The result of a request that must succeed.
  json::Value result(const std::string& line, double timeoutSeconds = 30);
  ChildProcess& child() { return child_; }

 private:
  ChildProcess child_;
};

// Helpers over snapshot replies.
const json::Value* field(const json::Value& object, std::string_view key);
std::string text(const json::Value& object, std::string_view key);
// The value at `key`, null when there is none (a comparison then fails instead of crashing).
json::Value valueAt(const json::Value& object, std::string_view key);
// The integer at `key`; -1 (and a test failure) when there is none, so that a test whose
// request failed fails instead of crashing the whole program.
std::int64_t integer(const json::Value& object, std::string_view key);
// The first node with this role and name (none when there is none).
std::optional<json::Value> findNode(const json::Value& snapshot, const std::string& role,
                                    const std::string& name = "");
bool hasState(const json::Value& node, const std::string& state);

}  // namespace drivane::testing
