// Waiting for a real application, which answers in its own time.
#pragma once

#include <chrono>
#include <thread>

namespace drivane::testing {

// Polls `done` until it holds, for up to `limit`.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace drivane::testing
