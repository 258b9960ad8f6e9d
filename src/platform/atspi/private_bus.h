// A D-Bus connection of its own to a bus given by address, as every real Linux backend makes
// them: GIO's shared connection would fall back to autolaunch, starting a bus that outlives the
// program.
#pragma once

#include <gio/gio.h>

#include <string>

namespace drivane::platform::atspi {

// Connects to the message bus at `address` and authenticates. The program goes on when the bus
// goes away (the connection's calls then fail). Null, with GIO's reason in `error`, when it
// cannot connect. The caller owns the connection.
GDBusConnection* connectPrivately(const std::string& address, std::string& error);

}  // namespace drivane::platform::atspi
