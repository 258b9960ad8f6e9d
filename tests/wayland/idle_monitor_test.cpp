// The compositor's idle time: it grows without input and starts again with injected input.
#include "platform/wayland/idle_monitor.h"

#include <gtest/gtest.h>

#include "platform/wayland/remote_input.h"
#include "wayland/gnome_session.h"

namespace drivane::testing {
namespace {

using platform::wayland::BusConnection;
using platform::wayland::IdleMonitor;
using platform::wayland::RemoteInput;

TEST(IdleMonitorTest, IdleTimeStartsAgainWithInjectedInput) {
  if (!onGnomeSession()) GTEST_SKIP() << kNoGnomeSession;
  std::string error;
  std::unique_ptr<BusConnection> bus = BusConnection::open(error);
  ASSERT_TRUE(bus) << error;
  std::unique_ptr<RemoteInput> input = RemoteInput::start(error);
  ASSERT_TRUE(input) << error;
  ASSERT_TRUE(input->wake(error)) << error;
  IdleMonitor idle(*bus);
  // Given a while without input.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  std::optional<std::uint64_t> before = idle.idleMilliseconds();
  ASSERT_TRUE(before);
  EXPECT_GE(*before, 500u);
  // When a Shift tap is injected, the idle time starts again.
  constexpr std::uint16_t kLeftShift = 42;
  ASSERT_TRUE(input->key(kLeftShift, true, error)) << error;
  ASSERT_TRUE(input->key(kLeftShift, false, error)) << error;
  EXPECT_TRUE(eventually([&] { return idle.idleMilliseconds().value_or(*before) < 400; }));
}

}  // namespace
}  // namespace drivane::testing
