#include "server/wire.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/runtime.h"
#include "server/write_all.h"

namespace drivane {

void WireOutput::setFd(int fd) {
  std::lock_guard guard(lock_);
  fd_ = fd;
}

void WireOutput::writeValue(const json::Value& value) {
  const bool spare = !spareClaimed_.exchange(true, std::memory_order_acquire);
  struct Unclaim {
    std::atomic<bool>* claimed;
    ~Unclaim() {
      if (claimed != nullptr) claimed->store(false, std::memory_order_release);
    }
  } unclaim{spare ? &spareClaimed_ : nullptr};
  std::optional<json::Line> own;
  json::Line& line = spare ? spare_ : own.emplace();
  if (!line.assign(value)) return;
  {
    // One write of every piece, the LF included: the host wakes once per reply, and no other
    // line can come between the pieces.
    std::lock_guard guard(lock_);
    writeAll(fd_, line.pieces(), &written_);
  }
  line.trim();
}

void WireOutput::closeForExit(std::chrono::milliseconds stall) {
  // A host that no longer reads could keep a write blocked forever; one that reads slowly
  // still gets the whole line.
  using Clock = std::chrono::steady_clock;
  constexpr auto kLook = std::chrono::milliseconds(20);
  std::uint64_t seen = written_.load(std::memory_order_relaxed);
  Clock::time_point moved = Clock::now();
  while (!lock_.try_lock_for(kLook)) {
    const std::uint64_t now = written_.load(std::memory_order_relaxed);
    if (now != seen) {
      seen = now;
      moved = Clock::now();
    } else if (Clock::now() - moved >= stall) {
      return;
    }
  }
}

namespace Wire {

void write(json::Object object) {
  try {
    Runtime::current().component<WireOutput>().writeValue(json::Value(std::move(object)));
  } catch (...) {
    // Out of memory while building the line: the request goes without a reply.
  }
}

// Reply objects are built by moves: a braced list would copy every entry, the whole result
// (and its image text) included.
void reply(const json::Value& id, json::Object result) {
  try {
    json::Object object;
    object.reserve(3);
    object.emplace_back("id", id);
    object.emplace_back("ok", true);
    object.emplace_back("result", json::Value(std::move(result)));
    write(std::move(object));
  } catch (...) {
  }
}

void replyError(const json::Value& id, const HelperError& error) {
  try {
    json::Object object;
    object.reserve(4);
    object.emplace_back("id", id);
    object.emplace_back("ok", false);
    object.emplace_back("code", error.code());
    object.emplace_back("message", error.message());
    write(std::move(object));
  } catch (...) {
  }
}

}  // namespace Wire
}  // namespace drivane
