#include "server/wire.h"

#include <string>
#include <utility>

#include "common/runtime.h"
#include "server/write_all.h"

namespace drivane {

void WireOutput::setFd(int fd) {
  std::lock_guard guard(lock_);
  fd_ = fd;
}

void WireOutput::writeLine(const std::string& line) {
  std::lock_guard guard(lock_);
  // Two writes, so that megabytes of reply are never copied just to append the LF.
  if (writeAll(fd_, line)) writeAll(fd_, "\n");
}

void WireOutput::closeForExit(std::chrono::milliseconds timeout) {
  // A host that no longer reads could keep a write blocked forever: give up after `timeout`.
  (void)lock_.try_lock_for(timeout);
}

namespace Wire {

void write(json::Object object) {
  try {
    // Serialise before taking the lock: only the writes are serialised against each other.
    std::optional<std::string> text = json::serialize(json::Value(std::move(object)));
    if (!text) return;
    Runtime::current().component<WireOutput>().writeLine(*text);
  } catch (...) {
    // Out of memory while building the line: the request goes without a reply.
  }
}

void reply(const json::Value& id, json::Object result) {
  write(json::Object{{"id", id}, {"ok", true}, {"result", json::Value(std::move(result))}});
}

void replyError(const json::Value& id, const HelperError& error) {
  write(json::Object{
      {"id", id}, {"ok", false}, {"code", error.code()}, {"message", error.message()}});
}

}  // namespace Wire
}  // namespace drivane
