/*
 * Asks mutter over the session bus for the idle time and turns a failed call into no value,
 * dropping the error text.
 */
#include "platform/wayland/idle_monitor.h"

#include <string>

namespace drivane::platform::wayland {

std::optional<std::uint64_t> IdleMonitor::idleMilliseconds() {
  std::string error;
  VariantPtr reply = bus_.call("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                               "org.gnome.Mutter.IdleMonitor", "GetIdletime", nullptr,
                               G_VARIANT_TYPE("(t)"), kLimit, error);
  if (!reply) return std::nullopt;
  guint64 idle = 0;
  // The format t writes 64 bits, so the target must be a guint64.
  g_variant_get(reply.get(), "(t)", &idle);
  return idle;
}

}  // namespace drivane::platform::wayland
