#include "platform/atspi/private_bus.h"

namespace drivane::platform::atspi {

GDBusConnection* connectPrivately(const std::string& address, std::string& error) {
  GError* failure = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &failure);
  if (connection == nullptr) {
    error = failure != nullptr && failure->message != nullptr ? failure->message : "unknown error";
    if (failure != nullptr) g_error_free(failure);
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

}  // namespace drivane::platform::atspi
