// The user's idle time on GNOME: mutter's idle monitor (org.gnome.Mutter.IdleMonitor), the time
// since the last input event of any device, the remote desktop's included.
//
// Thread safety: any thread; a reading blocks for at most `kLimit`.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/wayland/bus_connection.h"

namespace drivane::platform::wayland {

class IdleMonitor {
 public:
  static constexpr std::chrono::milliseconds kLimit{1000};

  explicit IdleMonitor(BusConnection& bus) : bus_(bus) {}

  // Milliseconds since the last input (GetIdletime of the core monitor); none when mutter does
  // not answer.
  std::optional<std::uint64_t> idleMilliseconds();

 private:
  BusConnection& bus_;
};

}  // namespace drivane::platform::wayland
